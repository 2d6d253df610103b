// The exported record lists TList_vector (devices) and TList_Interface_vector (interfaces):
// one body over the shared list implementation.
#include <new>

#include "ExportedList.h"
#include "ExportedListIterators.h"
#include "TList_Interface_vector.h"
#include "TList_vector.h"

namespace VexaCPP {
namespace {

// 2^59 - 1, the largest element count of the original record lists.
constexpr std::size_t kMaxRecords = 576460752303423487ULL;

// Wraps a list's vector in a short-lived ExportedList for a single operation. The elements stay in
// the vector that the list object owns, so building the wrapper anew for each call loses nothing.
// T is deduced from the pointer, which lets one helper serve both element types. The pointer is
// dereferenced at once and must not be null; the constructors below guarantee that by allocating
// the vector first. A const list can call this too, because constness there covers the pointer and
// not the vector it points to.
template <class T>
vexa::detail::ExportedList<T> Ops(std::vector<T>* pElements) {
  // Passes the vector by reference together with the count limit. The limit is a fixed number, not
  // derived from the element's size, so both lists get the same one, and max_size() reports this
  // constant rather than the vector's own maximum. Keep the two uses on the same constant,
  // otherwise a caller that plans by max_size() would work with a different bound from the one
  // given to the operations.
  return vexa::detail::ExportedList<T>(*pElements, kMaxRecords);
}

}  // namespace

// On a const iterator, += and -= give a moved copy and leave the iterator where it is.
#define VEXA_DEFINE_CONST_MOVES(List)                                                 \
  List::const_iterator List::const_iterator::operator+=(std::int64_t nOffset) const { \
    return const_iterator(m_pElement + nOffset);                                      \
  }                                                                                   \
  List::const_iterator List::const_iterator::operator-=(std::int64_t nOffset) const { \
    return const_iterator(m_pElement - nOffset);                                      \
  }                                                                                   \
  List::iterator List::iterator::operator+=(std::int64_t nOffset) const {             \
    return iterator(m_pElement + nOffset);                                            \
  }                                                                                   \
  List::iterator List::iterator::operator-=(std::int64_t nOffset) const {             \
    return iterator(m_pElement - nOffset);                                            \
  }

// Defines the members of one list class, which owns a heap-allocated vector. Copies are deep:
// after copying a list of 3, clearing the copy leaves the original at 3. The sized constructor
// needs its catch block because the destructor does not run for an object whose constructor
// throws, so the vector would leak. An iterator is built from an element pointer, so growth that
// reallocates the vector invalidates it; after insert or erase, continue with the returned
// iterator. operator[] goes straight to the vector without a range check, so the index must be
// below size(), while at() goes through Ops.
#define VEXA_DEFINE_RECORD_LIST(List, Element)                                                  \
  VEXA_DEFINE_LIST_ITERATORS(List, Element)                                                     \
  VEXA_DEFINE_CONST_MOVES(List)                                                                 \
                                                                                                \
  List::List() : m_pElements(new std::vector<Element>()) {}                                     \
  List::List(std::size_t nCount) : m_pElements(new std::vector<Element>()) {                    \
    try {                                                                                       \
      Ops(m_pElements).Resize(nCount, Element());                                               \
    } catch (...) {                                                                             \
      delete m_pElements;                                                                       \
      throw;                                                                                    \
    }                                                                                           \
  }                                                                                             \
  List::List(const List& other) : m_pElements(new std::vector<Element>(*other.m_pElements)) {}  \
  List& List::operator=(const List& other) {                                                    \
    if (&other != this) *m_pElements = *other.m_pElements;                                      \
    return *this;                                                                               \
  }                                                                                             \
  List::~List() { delete m_pElements; }                                                         \
                                                                                                \
  void List::assign(std::size_t nCount, const Element& value) {                                 \
    Ops(m_pElements).Assign(nCount, value);                                                     \
  }                                                                                             \
  void List::clear() { m_pElements->clear(); }                                                  \
  void List::erase(std::size_t nIndex) { Ops(m_pElements).EraseAt(nIndex); }                    \
  List::iterator List::erase(iterator position) {                                               \
    return iterator(Ops(m_pElements).Erase(position.operator->()));                             \
  }                                                                                             \
  const Element& List::at(std::size_t nIndex) const { return Ops(m_pElements).At(nIndex); }     \
  Element& List::at(std::size_t nIndex) { return Ops(m_pElements).At(nIndex); }                 \
  const Element& List::back() const { return Ops(m_pElements).Back(); }                         \
  Element& List::back() { return Ops(m_pElements).Back(); }                                     \
  List::const_iterator List::begin() const { return const_iterator(Ops(m_pElements).Begin()); } \
  List::iterator List::begin() { return iterator(Ops(m_pElements).Begin()); }                   \
  std::size_t List::capacity() const { return m_pElements->capacity(); }                        \
  List::const_iterator List::end() const { return const_iterator(Ops(m_pElements).End()); }     \
  List::iterator List::end() { return iterator(Ops(m_pElements).End()); }                       \
  const Element& List::front() const { return Ops(m_pElements).Front(); }                       \
  Element& List::front() { return Ops(m_pElements).Front(); }                                   \
  std::size_t List::max_size() const { return kMaxRecords; }                                    \
  std::size_t List::size() const { return m_pElements->size(); }                                \
  void List::insert(std::size_t nIndex, const Element& value) {                                 \
    Ops(m_pElements).InsertAt(nIndex, value);                                                   \
  }                                                                                             \
  List::iterator List::insert(iterator position, const Element& value) {                        \
    return iterator(Ops(m_pElements).Insert(position.operator->(), value));                     \
  }                                                                                             \
  bool List::empty() const { return m_pElements->empty(); }                                     \
  void List::pop_back() { Ops(m_pElements).PopBack(); }                                         \
  void List::push_back(const Element& value) { Ops(m_pElements).PushBack(value); }              \
  void List::resize(std::size_t nCount, const Element& value) {                                 \
    Ops(m_pElements).Resize(nCount, value);                                                     \
  }                                                                                             \
  void List::reserve(std::size_t nCount) { Ops(m_pElements).Reserve(nCount); }                  \
  Element& List::operator[](std::size_t nIndex) { return (*m_pElements)[nIndex]; }              \
  const Element& List::operator[](std::size_t nIndex) const { return (*m_pElements)[nIndex]; }  \
  void* List::operator new(std::size_t nSize) { return ::operator new(nSize); }                 \
  void List::operator delete(void* p) noexcept { ::operator delete(p); }

// Each use expands to a full set of iterator and list definitions, so an edit to the macro changes
// both classes at once. The class header must declare every member the macro defines, with
// matching signatures, or the expansion does not compile. The element type must be copyable and
// have a default constructor, since the sized constructor fills the list with Element(). No
// semicolon follows because the expansion ends with a function body.
// CQNInterface::GetAllDeviceInfo fills the first of these lists, one push_back per device record.
VEXA_DEFINE_RECORD_LIST(TList_vector, CQNDeviceInfo)
VEXA_DEFINE_RECORD_LIST(TList_Interface_vector, CQNInterfaceInfo)

}  // namespace VexaCPP
