#pragma once
// CNimbraException: the one exception that the methods of the library's public objects throw.
//
// GetErrorCode() gives the public error code:
//   -1 unexpected (also any standard exception and any other failure)   -8 invalid access
//   -2 producer not found                                                -9 buffer too small
//   -3 device not found                                                  -10 wrong feature type
//   -4 device offline                                                    -11 out of range
//   -5 invalid parameter                                                 -12 not implemented
//   -6 invalid handle (object closed or not open)                        -13 library not initialised
//   -7 call not allowed in the current state                             -14 time-out
//   any other value: a producer's own GenTL status, handed on unchanged.
// what() gives the message text, valid as long as the exception lives.
// An exception object is used by one thread at a time.
#include <stdexcept>

#include "VexaExport.h"
#include "qnstring.h"

class VEXA_API CNimbraException : public std::runtime_error {
 public:
  // The message is copied up to its first NUL.
  CNimbraException(int nErrorCode, const VexaCPP::qnstring& strMessage);
  CNimbraException(const CNimbraException& other);
  CNimbraException& operator=(const CNimbraException& other);
  ~CNimbraException() override;

  int GetErrorCode() const;
  const char* what() const noexcept override;

 private:
  int m_nErrorCode;
  VexaCPP::qnstring m_strMessage;
};

// Throws CNimbraException(-1, "Access through NULL pointer"): the use of an empty QNSmartPtr.
[[noreturn]] VEXA_API void ThrowNullPointer();
