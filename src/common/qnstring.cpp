/*
 * Implements a narrow string class on top of std::string, with conversion from and to wide text.
 * The text lives in m_str, while m_pCached holds the pointer that c_str() and the const char*
 * conversion return, so every change to m_str must be followed by Refresh(). Copies and most
 * operations between two strings pass through c_str() and therefore end at the first NUL, although
 * size() counts the whole text. Wide text goes through the platform codec, and a failed conversion
 * throws std::runtime_error.
 */
#include <algorithm>
#include "qnstring.h"

#include <cerrno>
#include <cstdio>
#include <istream>
#include <new>
#include <stdexcept>

#include "platform/TextCodec.h"

namespace VexaCPP {
namespace {

// Lets a null pointer count as empty text wherever narrow text is taken.
const char* OrEmpty(const char* pText) { return pText != nullptr ? pText : ""; }

[[noreturn]] void ThrowConversionError(int nErrorCode) {
  char szText[1024];
  std::snprintf(szText, sizeof(szText), "Unable to convert UTF16 string to UTF8. ErrorCode = %d",
                nErrorCode);
  throw std::runtime_error(szText);
}

// The runtime reports its own limits with its own texts; the string reports them as one.
template <class Operation>
void Grow(Operation&& operation) {
  try {
    operation();
  } catch (const std::length_error&) {
    // Only length_error is replaced; others, such as std::bad_alloc, pass through unchanged.
    throw std::length_error("string too long");
  }
}

// The pointer must be non-null and the text NUL-terminated; assign() checks for null before
// calling.
std::size_t WideLength(const wchar_t* pText) {
  std::size_t n = 0;
  while (pText[n] != L'\0') ++n;
  return n;
}

}  // namespace

// --- qnwchar ---

qnstring::qnwchar::qnwchar(wchar_t* pText) : m_pText(pText) {}
// Copying takes the buffer over and leaves the source null, so exactly one object frees it.
qnstring::qnwchar::qnwchar(qnwchar& other) : m_pText(other.m_pText) { other.m_pText = nullptr; }
qnstring::qnwchar::qnwchar(qnwchar&& other) noexcept : m_pText(other.m_pText) {
  other.m_pText = nullptr;
}
// Matches the new wchar_t[] in w_str(); after a transfer the pointer is null and delete[] does
// nothing.
qnstring::qnwchar::~qnwchar() { delete[] m_pText; }
// The pointer is valid only while this object lives. One taken from a temporary, as in const
// wchar_t* p = s.w_str(), dangles once the statement ends.
qnstring::qnwchar::operator const wchar_t*() const { return m_pText; }

// --- construction ---

std::size_t qnstring::_npos() { return npos; }

// Refreshing even an empty string keeps c_str() from returning null.
qnstring::qnstring() : m_pCached(nullptr) { Refresh(); }
qnstring::qnstring(const char* pText) : m_pCached(nullptr), m_str(OrEmpty(pText)) { Refresh(); }
qnstring::qnstring(std::size_t nCount, char ch) : m_pCached(nullptr) { assign(nCount, ch); }
// Takes the other string's text only up to its first NUL, and points m_pCached at its own buffer
// rather than the other's.
qnstring::qnstring(const qnstring& other) : m_pCached(nullptr), m_str(other.c_str()) { Refresh(); }
// Unlike the narrow constructor, a null pointer throws here, through assign().
qnstring::qnstring(const wchar_t* pText) : m_pCached(nullptr) {
  Refresh();
  assign(pText);
}
qnstring::~qnstring() = default;

// Growth can move the buffer, and short text may be stored inside the std::string object itself,
// so the old pointer cannot be relied on after a change.
void qnstring::Refresh() { m_pCached = m_str.c_str(); }
// A caller that changes the text through this reference must call Refresh() afterwards.
std::string& qnstring::GetInternalString() { return m_str; }
const std::string& qnstring::GetInternalString() const { return m_str; }

// --- changing the text ---

void qnstring::append(std::size_t nCount, char ch) {
  // Subtracting from the limit avoids an overflow that size() + nCount could have. With 5
  // characters held and nCount equal to npos, the right side is npos - 6, so this throws.
  if (nCount > max_size() - m_str.size()) throw std::length_error("string too long");
  Grow([&] { m_str.append(nCount, ch); });
  Refresh();
}

void qnstring::append(const qnstring& other) {
  const std::string strSource(other.c_str());  // other may be this string
  Grow([&] { m_str.append(strSource); });
  Refresh();
}

void qnstring::assign(const wchar_t* pText) {
  if (pText == nullptr) ThrowConversionError(EINVAL);
  std::string strUtf8;
  // Converts into a local string first, so a failure leaves the present text untouched.
  if (!vexa::platform::WideToUtf8(pText, WideLength(pText), strUtf8)) ThrowConversionError(EILSEQ);
  m_str.assign(strUtf8.c_str());
  Refresh();
}

void qnstring::assign(std::size_t nCount, char ch) {
  if (nCount > max_size()) throw std::length_error("string too long");
  Grow([&] { m_str.assign(nCount, ch); });
  Refresh();
}

void qnstring::assign(const qnstring& other) {
  // Besides saving work, this keeps text after an embedded NUL, which copying through c_str()
  // would drop.
  if (&other == this) return;
  m_str.assign(other.c_str());
  Refresh();
}

void qnstring::resize(std::size_t nCount) {
  if (nCount > max_size()) throw std::length_error("string too long");
  // Added characters are NULs: "ab" resized to 4 has size() 4, yet its c_str() still reads as
  // "ab".
  Grow([&] { m_str.resize(nCount); });
  Refresh();
}

void qnstring::swap(qnstring& other) {
  m_str.swap(other.m_str);
  // Both sides need a refresh, since each std::string now holds the other's text.
  Refresh();
  other.Refresh();
}

// --- reading the text ---

int qnstring::compare(const qnstring& other) const { return m_str.compare(other.c_str()); }

// Converts the text up to the first NUL and returns a new buffer owned by the returned object.
qnstring::qnwchar qnstring::w_str() const {
  std::wstring strWide;
  if (!vexa::platform::Utf8ToWide(m_pCached, std::char_traits<char>::length(m_pCached), strWide)) {
    ThrowConversionError(EILSEQ);
  }
  wchar_t* pWide = new wchar_t[strWide.size() + 1];
  // std::wstring::copy writes no terminator, hence the extra element and the explicit NUL.
  strWide.copy(pWide, strWide.size());
  pWide[strWide.size()] = L'\0';
  return qnwchar(pWide);
}

const char* qnstring::c_str() const { return m_pCached; }
bool qnstring::empty() const { return m_str.empty(); }
std::size_t qnstring::size() const { return m_str.size(); }
std::size_t qnstring::length() const { return m_str.size(); }
// One less than npos. It is the limit for the checks in append(), assign() and resize();
// std::string's lower limit is handled by Grow.
std::size_t qnstring::max_size() const { return static_cast<std::size_t>(-2); }

std::size_t qnstring::find(const char* pText, std::size_t nPos, std::size_t nCount) const {
  // The substitute text "" has no characters to read, so the count must drop to 0. The search then
  // matches at nPos if that lies within the text or at its end, and gives npos beyond it.
  if (pText == nullptr) nCount = 0;
  return m_str.find(OrEmpty(pText), nPos, nCount);
}
std::size_t qnstring::find(const char* pText, std::size_t nPos) const {
  return m_str.find(OrEmpty(pText), nPos);
}
std::size_t qnstring::find(const qnstring& other, std::size_t nPos, std::size_t nCount) const {
  // Never read past the other string's own characters.
  return m_str.find(other.m_str.data(), nPos, std::min(nCount, other.m_str.size()));
}
std::size_t qnstring::find(const qnstring& other, std::size_t nPos) const {
  return m_str.find(other.c_str(), nPos);
}
std::size_t qnstring::find(char ch, std::size_t nPos) const { return m_str.find(ch, nPos); }

std::size_t qnstring::find_first_of(const qnstring& other, std::size_t nPos) const {
  return m_str.find_first_of(other.c_str(), nPos);
}
std::size_t qnstring::find_first_not_of(const qnstring& other, std::size_t nPos) const {
  return m_str.find_first_not_of(other.c_str(), nPos);
}

qnstring qnstring::substr(std::size_t nPos, std::size_t nCount) const {
  // nPos equal to the size is allowed and gives an empty string. The result ends at the first NUL
  // within the chosen range.
  if (nPos > m_str.size()) throw std::out_of_range("invalid string position");
  return qnstring(m_str.substr(nPos, nCount).c_str());
}

// --- operators ---

qnstring& qnstring::operator=(const qnstring& other) {
  assign(other);
  return *this;
}
qnstring& qnstring::operator=(const wchar_t* pText) {
  assign(pText);
  return *this;
}
qnstring& qnstring::operator+=(const qnstring& other) {
  append(other);
  return *this;
}
qnstring& qnstring::operator+=(char ch) {
  append(1, ch);
  return *this;
}

bool qnstring::operator==(const qnstring& other) const { return compare(other) == 0; }
bool qnstring::operator!=(const qnstring& other) const { return compare(other) != 0; }
bool qnstring::operator<(const qnstring& other) const { return compare(other) < 0; }
bool qnstring::operator>(const qnstring& other) const { return compare(other) > 0; }
bool qnstring::operator==(const char* pText) const { return m_str.compare(OrEmpty(pText)) == 0; }
bool qnstring::operator!=(const char* pText) const { return !(*this == pText); }

qnstring::operator const char*() const { return m_pCached; }

void* qnstring::operator new(std::size_t nSize) { return ::operator new(nSize); }
// A class-level operator new hides the global placement form, so it is offered again here.
void* qnstring::operator new(std::size_t, void* pWhere) noexcept { return pWhere; }
void* qnstring::operator new[](std::size_t nSize) { return ::operator new[](nSize); }
void qnstring::operator delete(void* p) noexcept { ::operator delete(p); }
// Called only if a constructor throws during placement new; the memory belongs to the caller, so
// nothing is freed.
void qnstring::operator delete(void*, void*) noexcept {}
void qnstring::operator delete[](void* p) noexcept { ::operator delete[](p); }

// --- free functions ---

qnstring operator+(const qnstring& left, const qnstring& right) {
  // Works on a copy, so neither operand changes.
  qnstring result(left);
  result.append(right);
  return result;
}
qnstring operator+(const qnstring& left, const char* pRight) { return left + qnstring(pRight); }
qnstring operator+(const char* pLeft, const qnstring& right) { return qnstring(pLeft) + right; }
bool operator==(const char* pLeft, const qnstring& right) { return right == pLeft; }
bool operator!=(const char* pLeft, const qnstring& right) { return right != pLeft; }

std::istream& getline(std::istream& in, qnstring& str) { return getline(in, str, '\n'); }

std::istream& getline(std::istream& in, qnstring& str, char chDelimiter) {
  std::string strLine;
  std::getline(in, strLine, chDelimiter);
  // str is replaced even when nothing could be read and is then empty; the caller tells this from
  // an empty line by the stream's state. The delimiter is not stored.
  str = qnstring(strLine.c_str());
  return in;
}

}  // namespace VexaCPP
