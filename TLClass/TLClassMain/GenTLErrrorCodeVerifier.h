#pragma once
// Turns a failed GenTL status into the internal exception of its kind, or into one trace line
// on paths that must not throw. The text is the producer's own description of its last error.
// No state; every function is thread-safe. Call right after the producer call, in the same
// thread, before any other call to the same producer (GenTL keeps the last error per thread).
#include "GenTLApi.h"
#include "QnException.h"

class CGenTLLib;

class CGenTLErrorCodeVerifier {
 public:
  // Returns when nStatus is 0; otherwise throws:
  //   -1 (missing entry point)      CUnexpectedError(-1) "The TL library is not complete"
  //   GC_ERR_ACCESS_DENIED          CInvalidAccessError  "Access denied:<text>"
  //   GC_ERR_CUSTOM_ID              CDeviceOfflineError  <text>
  //   GC_ERR_TIMEOUT                CTimeoutError        <text>
  //   GC_ERR_INVALID_PARAMETER      CInvalidParameterError <text>
  //   GC_ERR_NOT_IMPLEMENTED        CNotImplementedError <text>
  //   any other                     CUnexpectedError carrying nStatus, <text>
  // For -1 an ERROR line and a trace line name the missing entry point as well, when this
  // thread has just called one ("The TL library is not complete: GCReadPort is missing").
  static void ThrowExceptionIfFailed(GC_ERROR nStatus, const CGenTLLib* pLib, const char* szFile,
                                     int nLine, const char* szFunction);
  // Writes "file(line):'function':text" to the trace channel when nStatus is not 0 (for -1 with
  // the missing entry point, and an ERROR line). Never throws.
  static void TraceIfFailed(GC_ERROR nStatus, const CGenTLLib* pLib, const char* szFile, int nLine,
                            const char* szFunction) noexcept;
};

// The producer's description of its last error in this thread, or
// "Failed to get last error description". Never throws.
std::string GetGenTLLastErrorText(const CGenTLLib* pLib) noexcept;

// Checks a status with the caller's place: GENTL_THROW_IF_FAILED(lib->TLOpen(&h), lib, "CTL::DoOpenTL");
#define GENTL_THROW_IF_FAILED(nStatus, pLib, szFunction) \
  CGenTLErrorCodeVerifier::ThrowExceptionIfFailed((nStatus), (pLib), QN_SOURCE_FILE, __LINE__, (szFunction))
#define GENTL_TRACE_IF_FAILED(nStatus, pLib, szFunction) \
  CGenTLErrorCodeVerifier::TraceIfFailed((nStatus), (pLib), QN_SOURCE_FILE, __LINE__, (szFunction))
