#pragma once
// VexaCPP::qnstring: the text type of the whole public interface.
//
// Holds UTF-8 text in a narrow string of the library's own runtime. Every member is compiled into
// the library and the class has its own allocation operators, so a host built with another runtime
// can create, copy and destroy strings while all their memory is allocated and freed inside the
// library.
//
// Copies read their source only up to its first NUL character: a string may hold NUL characters
// itself (see resize), but every copy, assignment, append or comparison source stops there.
// A null C-string argument always counts as the empty string.
//
// Errors: standard exceptions only, never CNimbraException.
//   std::runtime_error  "Unable to convert UTF16 string to UTF8. ErrorCode = <n>" when a wide text
//                       is null or not valid Unicode (assign(const wchar_t*)), or the string is
//                       not valid UTF-8 (w_str); the string keeps its previous text.
//   std::out_of_range   "invalid string position" from substr.
//   std::length_error   "string too long" when a size would exceed max_size or the runtime's limit.
//   std::bad_alloc      when memory runs out.
//
// Thread safety: none; one string is used by one thread at a time, distinct strings are
// independent.
#include <cstddef>
#include <iosfwd>
#include <string>

#include "VexaExport.h"

namespace VexaCPP {

class VEXA_API qnstring {
 public:
  // Owner of a NUL-terminated wide copy of a string (see w_str). Copying moves the array: the
  // source is left empty. The array is valid as long as its qnwchar lives.
  class VEXA_API qnwchar {
   public:
    explicit qnwchar(wchar_t* pText = nullptr);  // takes ownership of an array from the library
    qnwchar(qnwchar& other);                     // takes the array over
    qnwchar(qnwchar&& other) noexcept;
    qnwchar& operator=(const qnwchar&) = delete;
    ~qnwchar();
    operator const wchar_t*() const;

   private:
    wchar_t* m_pText;
  };

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  static std::size_t _npos();

  // Members named as std::string's do what those do, on the stored bytes, with the NUL rule
  // above; the notes beside them give what differs.
  qnstring();
  qnstring(const char* pText);  // text up to its first NUL; null gives the empty string
  qnstring(std::size_t nCount, char ch);
  qnstring(const qnstring& other);
  qnstring(const wchar_t* pText);  // converted to UTF-8; throws as assign(const wchar_t*)

  virtual ~qnstring();
  virtual void append(std::size_t nCount, char ch);
  virtual void append(const qnstring& other);
  virtual void assign(const wchar_t* pText);
  virtual void assign(std::size_t nCount, char ch);
  virtual void assign(const qnstring& other);
  virtual int compare(const qnstring& other) const;
  virtual qnwchar w_str() const;      // wide copy of the text up to its first NUL
  virtual const char* c_str() const;  // never null; valid until the string changes
  virtual bool empty() const;
  virtual std::size_t find(const char* pText, std::size_t nPos, std::size_t nCount) const;
  virtual std::size_t find(const char* pText, std::size_t nPos = 0) const;
  virtual std::size_t find(const qnstring& other, std::size_t nPos, std::size_t nCount) const;
  virtual std::size_t find(const qnstring& other, std::size_t nPos = 0) const;
  virtual std::size_t find(char ch, std::size_t nPos = 0) const;
  virtual std::size_t size() const;
  virtual std::size_t length() const;
  virtual void resize(std::size_t nCount);  // grows with NUL characters
  virtual std::size_t max_size() const;
  virtual qnstring substr(std::size_t nPos = 0, std::size_t nCount = npos) const;
  virtual std::size_t find_first_of(const qnstring& other, std::size_t nPos = 0) const;
  virtual std::size_t find_first_not_of(const qnstring& other, std::size_t nPos = 0) const;
  virtual void swap(qnstring& other);

  qnstring& operator=(const qnstring& other);
  qnstring& operator=(const wchar_t* pText);
  qnstring& operator+=(const qnstring& other);
  qnstring& operator+=(char ch);

  bool operator==(const qnstring& other) const;
  bool operator!=(const qnstring& other) const;
  bool operator<(const qnstring& other) const;
  bool operator>(const qnstring& other) const;
  bool operator==(const char* pText) const;  // the whole string against the text
  bool operator!=(const char* pText) const;

  operator const char*() const;

  static void* operator new(std::size_t nSize);
  static void* operator new(std::size_t nSize, void* pWhere) noexcept;
  static void* operator new[](std::size_t nSize);
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, void* pWhere) noexcept;
  static void operator delete[](void* p) noexcept;

 private:
  friend class qnstringAccess;
  std::string& GetInternalString();
  const std::string& GetInternalString() const;
  void Refresh();

  const char* m_pCached;  // always m_str.c_str()
  std::string m_str;
};

VEXA_API qnstring operator+(const qnstring& left, const qnstring& right);
VEXA_API qnstring operator+(const qnstring& left, const char* pRight);
VEXA_API qnstring operator+(const char* pLeft, const qnstring& right);
VEXA_API bool operator==(const char* pLeft, const qnstring& right);
VEXA_API bool operator!=(const char* pLeft, const qnstring& right);

// Reads one line with std::getline; the stored text ends at its first NUL.
VEXA_API std::istream& getline(std::istream& in, qnstring& str);
VEXA_API std::istream& getline(std::istream& in, qnstring& str, char chDelimiter);

}  // namespace VexaCPP
