#pragma once
// VexaCPP::qnstring_vector: the list of texts of the public interface (feature names,
// enumeration entries).
//
// Every member is compiled into the library and the class has its own allocation operators, so
// the list and its elements are created, grown and freed inside the library. Elements are
// qnstring copies, so each holds its source text only up to the first NUL.
//
// Iterators are bare element pointers (null for an empty list, so begin() == end() exactly when
// the list is empty); anything that adds or removes elements or grows the storage invalidates
// them. iterator derives from const_iterator, which holds the comparisons of both.
//
// Errors: standard exceptions only, never CNimbraException.
//   std::out_of_range  "invalid vector<T> subscript" from at, and from erase, insert, front and
//                      back at a place outside the list.
//   std::length_error  "vector<T> too long" when the list would grow beyond max_size.
//   std::bad_alloc     when memory runs out.
// operator[] makes no range test.
//
// Thread safety: none; a list is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "VexaExport.h"
#include "qnstring.h"

namespace VexaCPP {

class VEXA_API qnstring_vector {
 public:
  class VEXA_API const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = qnstring;
    using difference_type = std::int64_t;
    using pointer = const qnstring*;
    using reference = const qnstring&;

    const_iterator(const qnstring* pElement = nullptr);
    const_iterator(const const_iterator& other);
    const_iterator& operator=(const const_iterator& other);

    const qnstring& operator*() const;
    const qnstring* operator->() const;
    const qnstring& operator[](std::int64_t nOffset) const;
    const_iterator& operator++();
    const_iterator operator++(int);
    const_iterator& operator--();
    const_iterator operator--(int);
    const_iterator& operator+=(std::int64_t nOffset);
    const_iterator& operator-=(std::int64_t nOffset);
    const_iterator operator+(std::int64_t nOffset) const;
    const_iterator operator-(std::int64_t nOffset) const;
    std::int64_t operator-(const const_iterator& other) const;

    bool operator==(const const_iterator& other) const;
    bool operator!=(const const_iterator& other) const;
    bool operator<(const const_iterator& other) const;
    bool operator>(const const_iterator& other) const;
    bool operator<=(const const_iterator& other) const;
    bool operator>=(const const_iterator& other) const;

   protected:
    qnstring* m_pElement;
  };

  class VEXA_API iterator : public const_iterator {
   public:
    using pointer = qnstring*;
    using reference = qnstring&;

    iterator(qnstring* pElement = nullptr);
    iterator(const iterator& other);
    iterator& operator=(const iterator& other);

    qnstring& operator*() const;
    qnstring* operator->() const;
    qnstring& operator[](std::int64_t nOffset) const;
    iterator& operator++();
    iterator operator++(int);
    iterator& operator--();
    iterator operator--(int);
    iterator& operator+=(std::int64_t nOffset);
    iterator& operator-=(std::int64_t nOffset);
    iterator operator+(std::int64_t nOffset) const;
    iterator operator-(std::int64_t nOffset) const;
    std::int64_t operator-(const const_iterator& other) const;
  };

  // Members named as std::vector's do what those do; the notes above and beside them give what
  // differs.
  qnstring_vector();
  qnstring_vector(std::size_t nCount, const qnstring& value);
  qnstring_vector(const qnstring_vector& other);

  virtual ~qnstring_vector();
  virtual qnstring_vector& assign(const qnstring_vector& other);
  virtual void assign(std::size_t nCount, const qnstring& value);
  virtual void clear();
  virtual void erase(std::size_t nIndex);
  virtual iterator erase(iterator position);  // the element that followed, or end()
  virtual qnstring& at(std::size_t nIndex);
  virtual const qnstring& at(std::size_t nIndex) const;
  virtual qnstring& back();
  virtual const qnstring& back() const;
  virtual iterator begin();
  virtual const_iterator begin() const;
  virtual std::size_t capacity() const;
  virtual iterator end();
  virtual const_iterator end() const;
  virtual qnstring& front();
  virtual const qnstring& front() const;
  virtual std::size_t max_size() const;
  virtual std::size_t size() const;
  virtual void insert(std::size_t nIndex, const qnstring& value);
  virtual iterator insert(iterator position, const qnstring& value);  // the inserted element
  virtual bool empty() const;
  virtual void pop_back();  // nothing on an empty list
  virtual void push_back(const qnstring& value);
  virtual void resize(std::size_t nCount, const qnstring& value = qnstring());
  virtual void reserve(std::size_t nCount);

  qnstring_vector& operator=(const qnstring_vector& other);
  qnstring& operator[](std::size_t nIndex);
  const qnstring& operator[](std::size_t nIndex) const;

  static void* operator new(std::size_t nSize);
  static void operator delete(void* p) noexcept;

 private:
  std::vector<qnstring>* m_pElements;
};

VEXA_API qnstring_vector::const_iterator operator+(std::int64_t nOffset,
                                                   const qnstring_vector::const_iterator& it);
VEXA_API qnstring_vector::iterator operator+(std::int64_t nOffset,
                                             const qnstring_vector::iterator& it);

}  // namespace VexaCPP
