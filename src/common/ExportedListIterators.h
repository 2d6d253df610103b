/*
 * Generates the member functions of a list class's two nested iterator types from a single macro,
 * so that the lists sharing it behave alike. Every operation works directly on the one stored
 * element pointer, with no reference to the list and therefore no check against its bounds. The
 * caller must keep positions inside the list, and must drop them once the list moves or frees its
 * elements. The nested classes have to be declared before the macro is expanded. The definitions
 * carry no inline keyword, so expand it once per list, in a source file and not in a shared
 * header.
 */
#pragma once
// Out-of-line members of the exported lists' iterators, shared by the three list classes.
// The iterators are bare element pointers: const_iterator holds the pointer and the
// comparisons, iterator derives from it and hands out modifiable elements.
#include <cstdint>

// The const_cast lets both iterator types share one pointer; const_iterator still hands out const
// elements only. iterator repeats the stepping and offset operators so that their results stay
// iterator: the inherited it + 2 would return a const_iterator. Its difference operator is
// repeated too, because its own operator- with an offset hides the inherited ones. Offsets count
// elements, not bytes: from element 2, += 3 reaches element 5, and the difference is 3. Postfix
// forms return a copy taken before the step. Each line but the last must end in a backslash, and a
// // comment inside would swallow the lines joined after it.
#define VEXA_DEFINE_LIST_ITERATORS(List, Element)                                                 \
  List::const_iterator::const_iterator(const Element* pElement)                                   \
      : m_pElement(const_cast<Element*>(pElement)) {}                                             \
  List::const_iterator::const_iterator(const const_iterator& other)                               \
      : m_pElement(other.m_pElement) {}                                                           \
  List::const_iterator& List::const_iterator::operator=(const const_iterator& other) {            \
    m_pElement = other.m_pElement;                                                                \
    return *this;                                                                                 \
  }                                                                                               \
  const Element& List::const_iterator::operator*() const { return *m_pElement; }                  \
  const Element* List::const_iterator::operator->() const { return m_pElement; }                  \
  const Element& List::const_iterator::operator[](std::int64_t nOffset) const {                   \
    return m_pElement[nOffset];                                                                   \
  }                                                                                               \
  List::const_iterator& List::const_iterator::operator++() {                                      \
    ++m_pElement;                                                                                 \
    return *this;                                                                                 \
  }                                                                                               \
  List::const_iterator List::const_iterator::operator++(int) {                                    \
    const_iterator old(*this);                                                                    \
    ++m_pElement;                                                                                 \
    return old;                                                                                   \
  }                                                                                               \
  List::const_iterator& List::const_iterator::operator--() {                                      \
    --m_pElement;                                                                                 \
    return *this;                                                                                 \
  }                                                                                               \
  List::const_iterator List::const_iterator::operator--(int) {                                    \
    const_iterator old(*this);                                                                    \
    --m_pElement;                                                                                 \
    return old;                                                                                   \
  }                                                                                               \
  List::const_iterator& List::const_iterator::operator+=(std::int64_t nOffset) {                  \
    m_pElement += nOffset;                                                                        \
    return *this;                                                                                 \
  }                                                                                               \
  List::const_iterator& List::const_iterator::operator-=(std::int64_t nOffset) {                  \
    m_pElement -= nOffset;                                                                        \
    return *this;                                                                                 \
  }                                                                                               \
  List::const_iterator List::const_iterator::operator+(std::int64_t nOffset) const {              \
    return const_iterator(m_pElement + nOffset);                                                  \
  }                                                                                               \
  List::const_iterator List::const_iterator::operator-(std::int64_t nOffset) const {              \
    return const_iterator(m_pElement - nOffset);                                                  \
  }                                                                                               \
  std::int64_t List::const_iterator::operator-(const const_iterator& other) const {               \
    return m_pElement - other.m_pElement;                                                         \
  }                                                                                               \
  bool List::const_iterator::operator==(const const_iterator& o) const {                          \
    return m_pElement == o.m_pElement;                                                            \
  }                                                                                               \
  bool List::const_iterator::operator!=(const const_iterator& o) const {                          \
    return m_pElement != o.m_pElement;                                                            \
  }                                                                                               \
  bool List::const_iterator::operator<(const const_iterator& o) const {                           \
    return m_pElement < o.m_pElement;                                                             \
  }                                                                                               \
  bool List::const_iterator::operator>(const const_iterator& o) const {                           \
    return m_pElement > o.m_pElement;                                                             \
  }                                                                                               \
  bool List::const_iterator::operator<=(const const_iterator& o) const {                          \
    return m_pElement <= o.m_pElement;                                                            \
  }                                                                                               \
  bool List::const_iterator::operator>=(const const_iterator& o) const {                          \
    return m_pElement >= o.m_pElement;                                                            \
  }                                                                                               \
                                                                                                  \
  List::iterator::iterator(Element* pElement) : const_iterator(pElement) {}                       \
  List::iterator::iterator(const iterator& other) : const_iterator(other) {}                      \
  List::iterator& List::iterator::operator=(const iterator& other) {                              \
    m_pElement = other.m_pElement;                                                                \
    return *this;                                                                                 \
  }                                                                                               \
  Element& List::iterator::operator*() const { return *m_pElement; }                              \
  Element* List::iterator::operator->() const { return m_pElement; }                              \
  Element& List::iterator::operator[](std::int64_t nOffset) const { return m_pElement[nOffset]; } \
  List::iterator& List::iterator::operator++() {                                                  \
    ++m_pElement;                                                                                 \
    return *this;                                                                                 \
  }                                                                                               \
  List::iterator List::iterator::operator++(int) {                                                \
    iterator old(*this);                                                                          \
    ++m_pElement;                                                                                 \
    return old;                                                                                   \
  }                                                                                               \
  List::iterator& List::iterator::operator--() {                                                  \
    --m_pElement;                                                                                 \
    return *this;                                                                                 \
  }                                                                                               \
  List::iterator List::iterator::operator--(int) {                                                \
    iterator old(*this);                                                                          \
    --m_pElement;                                                                                 \
    return old;                                                                                   \
  }                                                                                               \
  List::iterator& List::iterator::operator+=(std::int64_t nOffset) {                              \
    m_pElement += nOffset;                                                                        \
    return *this;                                                                                 \
  }                                                                                               \
  List::iterator& List::iterator::operator-=(std::int64_t nOffset) {                              \
    m_pElement -= nOffset;                                                                        \
    return *this;                                                                                 \
  }                                                                                               \
  List::iterator List::iterator::operator+(std::int64_t nOffset) const {                          \
    return iterator(m_pElement + nOffset);                                                        \
  }                                                                                               \
  List::iterator List::iterator::operator-(std::int64_t nOffset) const {                          \
    return iterator(m_pElement - nOffset);                                                        \
  }                                                                                               \
  std::int64_t List::iterator::operator-(const const_iterator& other) const {                     \
    return const_iterator::operator-(other);                                                      \
  }                                                                                               \
  List::const_iterator operator+(std::int64_t nOffset, const List::const_iterator& it) {          \
    return it + nOffset;                                                                          \
  }                                                                                               \
  List::iterator operator+(std::int64_t nOffset, const List::iterator& it) { return it + nOffset; }
