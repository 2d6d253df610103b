#pragma once
// VexaCPP::TList_vector: the list of device records (CQNDeviceInfo) that the device-list updates
// fill.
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

#include "QNDeviceInfo.h"
#include "VexaExport.h"

namespace VexaCPP {

class VEXA_API TList_vector {
 public:
  using value_type = CQNDeviceInfo;

  class VEXA_API const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = CQNDeviceInfo;
    using difference_type = std::int64_t;
    using pointer = const CQNDeviceInfo*;
    using reference = const CQNDeviceInfo&;

    const_iterator(const CQNDeviceInfo* pElement = nullptr);
    const_iterator(const const_iterator& other);
    const_iterator& operator=(const const_iterator& other);

    const CQNDeviceInfo& operator*() const;
    const CQNDeviceInfo* operator->() const;
    const CQNDeviceInfo& operator[](std::int64_t nOffset) const;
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
    CQNDeviceInfo* m_pElement;
  };

  class VEXA_API iterator : public const_iterator {
   public:
    using pointer = CQNDeviceInfo*;
    using reference = CQNDeviceInfo&;

    iterator(CQNDeviceInfo* pElement = nullptr);
    iterator(const iterator& other);
    iterator& operator=(const iterator& other);

    CQNDeviceInfo& operator*() const;
    CQNDeviceInfo* operator->() const;
    CQNDeviceInfo& operator[](std::int64_t nOffset) const;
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
  TList_vector();
  explicit TList_vector(std::size_t nCount);  // nCount record-less elements
  TList_vector(const TList_vector& other);
  TList_vector& operator=(const TList_vector& other);

  virtual ~TList_vector();
  virtual void assign(std::size_t nCount, const CQNDeviceInfo& value);
  virtual void clear();
  virtual void erase(std::size_t nIndex);
  virtual iterator erase(iterator position);  // the element that followed, or end()
  virtual const CQNDeviceInfo& at(std::size_t nIndex) const;
  virtual CQNDeviceInfo& at(std::size_t nIndex);
  virtual const CQNDeviceInfo& back() const;
  virtual CQNDeviceInfo& back();
  virtual const_iterator begin() const;
  virtual iterator begin();
  virtual std::size_t capacity() const;
  virtual const_iterator end() const;
  virtual iterator end();
  virtual const CQNDeviceInfo& front() const;
  virtual CQNDeviceInfo& front();
  virtual std::size_t max_size() const;
  virtual std::size_t size() const;
  virtual void insert(std::size_t nIndex, const CQNDeviceInfo& value);
  virtual iterator insert(iterator position, const CQNDeviceInfo& value);  // the new element
  virtual bool empty() const;
  virtual void pop_back();  // nothing on an empty list
  virtual void push_back(const CQNDeviceInfo& value);
  virtual void resize(std::size_t nCount, const CQNDeviceInfo& value = CQNDeviceInfo());
  virtual void reserve(std::size_t nCount);

  CQNDeviceInfo& operator[](std::size_t nIndex);
  const CQNDeviceInfo& operator[](std::size_t nIndex) const;

  static void* operator new(std::size_t nSize);
  static void operator delete(void* p) noexcept;

 private:
  std::vector<CQNDeviceInfo>* m_pElements;
};

VEXA_API TList_vector::const_iterator operator+(std::int64_t nOffset,
                                                const TList_vector::const_iterator& it);
VEXA_API TList_vector::iterator operator+(std::int64_t nOffset, const TList_vector::iterator& it);

}  // namespace VexaCPP
