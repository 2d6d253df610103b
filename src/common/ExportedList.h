#pragma once
// The one body behind the exported list classes (qnstring_vector, TList_vector,
// TList_Interface_vector): a std::vector owned through a pointer, bare element pointers as
// positions (null for an empty list) and the standard texts of the original lists' errors.
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace vexa::detail {

[[noreturn]] inline void ThrowBadSubscript() {
  throw std::out_of_range("invalid vector<T> subscript");
}
[[noreturn]] inline void ThrowTooLong() { throw std::length_error("vector<T> too long"); }

template <class T>
class ExportedList {
 public:
  explicit ExportedList(std::vector<T>& elements, std::size_t nMaxSize)
      : m_elements(elements), m_nMaxSize(nMaxSize) {}

  T& At(std::size_t nIndex) const {
    if (nIndex >= m_elements.size()) ThrowBadSubscript();
    return m_elements[nIndex];
  }
  T& Front() const { return At(0); }
  T& Back() const {
    if (m_elements.empty()) ThrowBadSubscript();
    return m_elements.back();
  }

  T* Begin() const { return m_elements.empty() ? nullptr : m_elements.data(); }
  T* End() const { return m_elements.empty() ? nullptr : m_elements.data() + m_elements.size(); }

  // Index of a position inside [begin, end] (end only when bAllowEnd).
  std::size_t IndexOf(const T* pPosition, bool bAllowEnd) const {
    const T* pBegin = Begin();
    const T* pEnd = End();
    const bool bInside = pPosition != nullptr && pPosition >= pBegin &&
                         (bAllowEnd ? pPosition <= pEnd : pPosition < pEnd);
    if (bInside) return static_cast<std::size_t>(pPosition - pBegin);
    if (bAllowEnd && pPosition == pEnd) return m_elements.size();  // null end of an empty list
    ThrowBadSubscript();
  }

  void EraseAt(std::size_t nIndex) {
    if (nIndex >= m_elements.size()) ThrowBadSubscript();
    m_elements.erase(m_elements.begin() + static_cast<std::ptrdiff_t>(nIndex));
  }
  T* Erase(const T* pPosition) {
    const std::size_t nIndex = IndexOf(pPosition, false);
    EraseAt(nIndex);
    return nIndex < m_elements.size() ? m_elements.data() + nIndex : End();
  }

  T* InsertAt(std::size_t nIndex, const T& value) {
    if (nIndex > m_elements.size()) ThrowBadSubscript();
    Grow(m_elements.size() + 1, [&] {
      m_elements.insert(m_elements.begin() + static_cast<std::ptrdiff_t>(nIndex), value);
    });
    return m_elements.data() + nIndex;
  }
  T* Insert(const T* pPosition, const T& value) {
    return InsertAt(IndexOf(pPosition, true), value);
  }

  void PushBack(const T& value) {
    Grow(m_elements.size() + 1, [&] { m_elements.push_back(value); });
  }
  void PopBack() {
    if (!m_elements.empty()) m_elements.pop_back();
  }
  void Assign(std::size_t nCount, const T& value) {
    const T copy(value);  // value may be an element of this list
    Grow(nCount, [&] { m_elements.assign(nCount, copy); });
  }
  void Resize(std::size_t nCount, const T& value) {
    const T copy(value);
    Grow(nCount, [&] { m_elements.resize(nCount, copy); });
  }
  void Reserve(std::size_t nCount) {
    Grow(nCount, [&] { m_elements.reserve(nCount); });
  }

 private:
  // Growth beyond the list's own limit, or the runtime's, is "vector<T> too long".
  template <class Operation>
  void Grow(std::size_t nNeeded, Operation&& operation) {
    if (nNeeded > m_nMaxSize) ThrowTooLong();
    try {
      operation();
    } catch (const std::length_error&) {
      ThrowTooLong();
    }
  }

  std::vector<T>& m_elements;
  std::size_t m_nMaxSize;
};

}  // namespace vexa::detail
