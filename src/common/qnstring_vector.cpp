/*
 * Implements a list of qnstring over a std::vector that each object allocates and owns through
 * m_pElements. Operations that change the list or check positions mostly go through an
 * ExportedList view, which Ops() creates anew for each call with the fixed size limit. Simple
 * queries, clear() and operator[] use the vector directly. Iterators are built from the element
 * pointers the view returns and are turned back into pointers before they are passed in.
 */
#include "qnstring_vector.h"

#include <new>

#include "ExportedList.h"
#include "ExportedListIterators.h"

namespace VexaCPP {
namespace {

// The largest element count whose storage fits the address range of the original layout.
constexpr std::size_t kMaxSize = 230584300921369395ULL;

// The pointer is dereferenced, so it must not be null. Const methods can call this too, because
// constness of the list covers the pointer member and not the vector behind it.
vexa::detail::ExportedList<qnstring> Ops(std::vector<qnstring>* pElements) {
  return vexa::detail::ExportedList<qnstring>(*pElements, kMaxSize);
}

}  // namespace

// Stands before the methods below, which construct these iterator types and call their
// operator->().
VEXA_DEFINE_LIST_ITERATORS(qnstring_vector, qnstring)

qnstring_vector::qnstring_vector() : m_pElements(new std::vector<qnstring>()) {}

qnstring_vector::qnstring_vector(std::size_t nCount, const qnstring& value)
    : m_pElements(new std::vector<qnstring>()) {
  try {
    Ops(m_pElements).Assign(nCount, value);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the vector must be
    // freed here before the exception goes on.
    delete m_pElements;
    throw;
  }
}

// Copies every element into a separate vector, so later changes to one list do not show in the
// other. Each qnstring is copied only up to its first NUL.
qnstring_vector::qnstring_vector(const qnstring_vector& other)
    : m_pElements(new std::vector<qnstring>(*other.m_pElements)) {}

qnstring_vector::~qnstring_vector() { delete m_pElements; }

qnstring_vector& qnstring_vector::assign(const qnstring_vector& other) {
  // Assigning the vector's contents keeps both owners separate; copying the pointer would make two
  // destructors delete the same vector.
  if (&other != this) *m_pElements = *other.m_pElements;
  return *this;
}

void qnstring_vector::assign(std::size_t nCount, const qnstring& value) {
  Ops(m_pElements).Assign(nCount, value);
}

// The elements are destroyed but the capacity stays, as std::vector::clear() leaves it.
void qnstring_vector::clear() { m_pElements->clear(); }
void qnstring_vector::erase(std::size_t nIndex) { Ops(m_pElements).EraseAt(nIndex); }
qnstring_vector::iterator qnstring_vector::erase(iterator position) {
  // The explicit operator->() call extracts the plain element pointer. Continue from the returned
  // iterator, since erasing from a vector invalidates those at and after the position.
  return iterator(Ops(m_pElements).Erase(position.operator->()));
}

qnstring& qnstring_vector::at(std::size_t nIndex) { return Ops(m_pElements).At(nIndex); }
const qnstring& qnstring_vector::at(std::size_t nIndex) const {
  return Ops(m_pElements).At(nIndex);
}
qnstring& qnstring_vector::back() { return Ops(m_pElements).Back(); }
const qnstring& qnstring_vector::back() const { return Ops(m_pElements).Back(); }
qnstring& qnstring_vector::front() { return Ops(m_pElements).Front(); }
const qnstring& qnstring_vector::front() const { return Ops(m_pElements).Front(); }

qnstring_vector::iterator qnstring_vector::begin() { return iterator(Ops(m_pElements).Begin()); }
qnstring_vector::const_iterator qnstring_vector::begin() const {
  return const_iterator(Ops(m_pElements).Begin());
}
qnstring_vector::iterator qnstring_vector::end() { return iterator(Ops(m_pElements).End()); }
qnstring_vector::const_iterator qnstring_vector::end() const {
  return const_iterator(Ops(m_pElements).End());
}

std::size_t qnstring_vector::capacity() const { return m_pElements->capacity(); }
// Reports the same limit that is handed to the view, not the vector's own max_size().
std::size_t qnstring_vector::max_size() const { return kMaxSize; }
std::size_t qnstring_vector::size() const { return m_pElements->size(); }
bool qnstring_vector::empty() const { return m_pElements->empty(); }

void qnstring_vector::insert(std::size_t nIndex, const qnstring& value) {
  Ops(m_pElements).InsertAt(nIndex, value);
}
qnstring_vector::iterator qnstring_vector::insert(iterator position, const qnstring& value) {
  // Insertion may move the elements to new storage, so iterators and references taken earlier must
  // not be used afterwards; the returned iterator replaces them.
  return iterator(Ops(m_pElements).Insert(position.operator->(), value));
}

void qnstring_vector::pop_back() { Ops(m_pElements).PopBack(); }
void qnstring_vector::push_back(const qnstring& value) { Ops(m_pElements).PushBack(value); }
void qnstring_vector::resize(std::size_t nCount, const qnstring& value) {
  Ops(m_pElements).Resize(nCount, value);
}
// A larger capacity means new storage, which invalidates existing iterators, pointers and
// references to elements.
void qnstring_vector::reserve(std::size_t nCount) { Ops(m_pElements).Reserve(nCount); }

// Forwards to assign(), which handles self-assignment.
qnstring_vector& qnstring_vector::operator=(const qnstring_vector& other) { return assign(other); }
// Uses std::vector's operator[], which promises no range check: nIndex must be below size().
qnstring& qnstring_vector::operator[](std::size_t nIndex) { return (*m_pElements)[nIndex]; }
const qnstring& qnstring_vector::operator[](std::size_t nIndex) const {
  return (*m_pElements)[nIndex];
}

// Allocation and release of the list object itself are both defined here, so they stay a matching
// pair; the vector behind it is allocated separately by the constructors.
void* qnstring_vector::operator new(std::size_t nSize) { return ::operator new(nSize); }
void qnstring_vector::operator delete(void* p) noexcept { ::operator delete(p); }

}  // namespace VexaCPP
