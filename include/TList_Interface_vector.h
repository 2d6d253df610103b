#pragma once
// VexaCPP::TList_Interface_vector: the list of interface records (CQNInterfaceInfo) that
// IQNFactory::GetAllInterfaceInfo fills.
//
// Every member is compiled into the library and the class has its own allocation operators, so
// the list's memory is allocated and freed inside the library. Elements are stored by value;
// each shares its record with the copies it was made from.
//
// Iterators are bare element pointers (null for an empty list, so begin() == end() exactly when
// the list is empty); anything that adds or removes elements or grows the storage invalidates
// them. iterator derives from const_iterator, which holds the comparisons of both. On a const
// iterator, += and -= return a moved copy and leave the iterator itself unchanged.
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

#include "QNInterfaceInfo.h"
#include "VexaExport.h"

namespace VexaCPP {

class VEXA_API TList_Interface_vector {
 public:
  using value_type = CQNInterfaceInfo;

  class VEXA_API const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = CQNInterfaceInfo;
    using difference_type = std::int64_t;
    using pointer = const CQNInterfaceInfo*;
    using reference = const CQNInterfaceInfo&;

    const_iterator(const CQNInterfaceInfo* pElement = nullptr);
    const_iterator(const const_iterator& other);
    const_iterator& operator=(const const_iterator& other);

    const CQNInterfaceInfo& operator*() const;
    const CQNInterfaceInfo* operator->() const;
    const CQNInterfaceInfo& operator[](std::int64_t nOffset) const;
    const_iterator& operator++();
    const_iterator operator++(int);
    const_iterator& operator--();
    const_iterator operator--(int);
    const_iterator& operator+=(std::int64_t nOffset);
    const_iterator& operator-=(std::int64_t nOffset);
    const_iterator operator+=(std::int64_t nOffset) const;
    const_iterator operator-=(std::int64_t nOffset) const;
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
    CQNInterfaceInfo* m_pElement;
  };

  class VEXA_API iterator : public const_iterator {
   public:
    using pointer = CQNInterfaceInfo*;
    using reference = CQNInterfaceInfo&;

    iterator(CQNInterfaceInfo* pElement = nullptr);
    iterator(const iterator& other);
    iterator& operator=(const iterator& other);

    CQNInterfaceInfo& operator*() const;
    CQNInterfaceInfo* operator->() const;
    CQNInterfaceInfo& operator[](std::int64_t nOffset) const;
    iterator& operator++();
    iterator operator++(int);
    iterator& operator--();
    iterator operator--(int);
    iterator& operator+=(std::int64_t nOffset);
    iterator& operator-=(std::int64_t nOffset);
    iterator operator+=(std::int64_t nOffset) const;
    iterator operator-=(std::int64_t nOffset) const;
    iterator operator+(std::int64_t nOffset) const;
    iterator operator-(std::int64_t nOffset) const;
    std::int64_t operator-(const const_iterator& other) const;
  };

  // Members named as std::vector's do what those do; the notes above and beside them give what
  // differs.
  TList_Interface_vector();
  explicit TList_Interface_vector(std::size_t nCount);  // nCount record-less elements
  TList_Interface_vector(const TList_Interface_vector& other);
  TList_Interface_vector& operator=(const TList_Interface_vector& other);

  virtual ~TList_Interface_vector();
  virtual void assign(std::size_t nCount, const CQNInterfaceInfo& value);
  virtual void clear();
  virtual void erase(std::size_t nIndex);
  virtual iterator erase(iterator position);  // the element that followed, or end()
  virtual const CQNInterfaceInfo& at(std::size_t nIndex) const;
  virtual CQNInterfaceInfo& at(std::size_t nIndex);
  virtual const CQNInterfaceInfo& back() const;
  virtual CQNInterfaceInfo& back();
  virtual const_iterator begin() const;
  virtual iterator begin();
  virtual std::size_t capacity() const;
  virtual const_iterator end() const;
  virtual iterator end();
  virtual const CQNInterfaceInfo& front() const;
  virtual CQNInterfaceInfo& front();
  virtual std::size_t max_size() const;
  virtual std::size_t size() const;
  virtual void insert(std::size_t nIndex, const CQNInterfaceInfo& value);
  virtual iterator insert(iterator position, const CQNInterfaceInfo& value);  // the new element
  virtual bool empty() const;
  virtual void pop_back();  // nothing on an empty list
  virtual void push_back(const CQNInterfaceInfo& value);
  virtual void resize(std::size_t nCount, const CQNInterfaceInfo& value = CQNInterfaceInfo());
  virtual void reserve(std::size_t nCount);

  CQNInterfaceInfo& operator[](std::size_t nIndex);
  const CQNInterfaceInfo& operator[](std::size_t nIndex) const;

  static void* operator new(std::size_t nSize);
  static void operator delete(void* p) noexcept;

 private:
  std::vector<CQNInterfaceInfo>* m_pElements;
};

VEXA_API TList_Interface_vector::const_iterator operator+(
    std::int64_t nOffset, const TList_Interface_vector::const_iterator& it);
VEXA_API TList_Interface_vector::iterator operator+(std::int64_t nOffset,
                                                    const TList_Interface_vector::iterator& it);

}  // namespace VexaCPP
