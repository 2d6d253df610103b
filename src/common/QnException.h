#pragma once
// The library's internal exception family and the conversion to the public exception.
// Inside the library every failure is a CQnException subclass naming its kind; public
// methods end in QN_CATCH_PUBLIC, which turns whatever was thrown into CNimbraException.
#include <stdexcept>
#include <string>

#include "NimbraException.h"
#include "SourceFile.h"


// Process-wide text mode of what(): 2 adds function and line, anything else gives the
// description alone. Written once per initialisation, read by every what().
void SetExceptionTextMode(int nMode);
int GetExceptionTextMode();

class CQnException : public std::runtime_error {
 public:
  CQnException(const std::string& strDescription, const std::string& strSourceFile, int nLine,
               const std::string& strFunction);
  CQnException(const CQnException&) = default;
  ~CQnException() override = default;

  // "{description}", or "{function:line[N]}{description}" in text mode 2; cut to 1023
  // characters. Valid until the next what() on this object. Not for two threads at once.
  const char* what() const noexcept override;

  const std::string& GetDescription() const { return m_strDescription; }
  const std::string& GetSourceFile() const { return m_strSourceFile; }
  int GetLine() const { return m_nLine; }
  const std::string& GetFunction() const { return m_strFunction; }

 private:
  std::string m_strDescription;
  std::string m_strSourceFile;
  int m_nLine;
  std::string m_strFunction;
  mutable std::string m_strWhat;
};

// Carries a public code: -1, or the producer's own status for a failure of no other kind.
class CUnexpectedError : public CQnException {
 public:
  CUnexpectedError(const std::string& strDescription, const std::string& strSourceFile, int nLine,
                   const std::string& strFunction, int nErrorCode = -1)
      : CQnException(strDescription, strSourceFile, nLine, strFunction), m_nErrorCode(nErrorCode) {}
  int GetErrorCode() const { return m_nErrorCode; }

 private:
  int m_nErrorCode;
};

#define QN_DECLARE_ERROR_KIND(Name)                                                         \
  class Name : public CQnException {                                                        \
   public:                                                                                  \
    Name(const std::string& strDescription, const std::string& strSourceFile, int nLine,    \
         const std::string& strFunction)                                                    \
        : CQnException(strDescription, strSourceFile, nLine, strFunction) {}               \
  }

QN_DECLARE_ERROR_KIND(CNotFoundTLError);        // -2 producer not found
QN_DECLARE_ERROR_KIND(CNotFoundDeviceError);    // -3 device not found
QN_DECLARE_ERROR_KIND(CDeviceOfflineError);     // -4 device offline
QN_DECLARE_ERROR_KIND(CInvalidParameterError);  // -5 invalid parameter
QN_DECLARE_ERROR_KIND(CInvalidHandleError);     // -6 object closed or not open
QN_DECLARE_ERROR_KIND(CInvalidCallError);       // -7 not allowed in the current state
QN_DECLARE_ERROR_KIND(CInvalidAccessError);     // -8 access not allowed
QN_DECLARE_ERROR_KIND(CNeedMoreBufferError);    // -9 buffer too small
QN_DECLARE_ERROR_KIND(CErrorTypeError);         // -10 wrong feature type
QN_DECLARE_ERROR_KIND(COutOfRangeError);        // -11 value out of range
QN_DECLARE_ERROR_KIND(CNotImplementedError);    // -12 not implemented
QN_DECLARE_ERROR_KIND(CNotInitApiError);        // -13 library not initialised
QN_DECLARE_ERROR_KIND(CTimeoutError);           // -14 time-out

#undef QN_DECLARE_ERROR_KIND

// Throws Kind with the description, this source place and the function ("Class::Method").
#define QN_THROW(Kind, strDescription, szFunction) \
  throw Kind((strDescription), QN_SOURCE_FILE, __LINE__, (szFunction))
// Throws CUnexpectedError carrying nCode.
#define QN_THROW_CODE(nCode, strDescription, szFunction) \
  throw CUnexpectedError((strDescription), QN_SOURCE_FILE, __LINE__, (szFunction), (nCode))

// The public boundary: call only inside a catch handler. Rethrows the exception being
// handled as CNimbraException with the code of its kind: internal kinds their code, a
// CNimbraException unchanged, any other standard exception -1 with its text, anything else
// -1 with "{UnKnown Exception}". Writes no log line.
[[noreturn]] void RethrowAsNimbraException();

// Ends the try block of a public method:  try { ... } QN_CATCH_PUBLIC
#define QN_CATCH_PUBLIC \
  catch (...) { RethrowAsNimbraException(); }
