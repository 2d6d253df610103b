#include "GenTLErrrorCodeVerifier.h"

#include "DebugTrace.h"
#include "GenTLLib.h"
#include "GenTLText.h"
#include "Log.h"

namespace {

constexpr const char* kIncomplete = "The TL library is not complete";
constexpr const char* kNoDescription = "Failed to get last error description";
constexpr const char* kOwnFunction = "CGenTLErrorCodeVerifier::ThrowExceptionIfFailed";

// "The TL library is not complete", followed by the missing entry point when the calling
// thread has just called one.
std::string IncompleteText() {
  const char* szEntry = TakeMissingGenTLEntry();
  if (szEntry == nullptr) return kIncomplete;
  return std::string(kIncomplete) + ": " + szEntry + " is missing";
}

// The ERROR line and the trace line that name the cause; the exception keeps the plain text.
void ReportIncomplete(const char* szFile, int nLine, const char* szFunction) noexcept {
  try {
    const std::string strText = IncompleteText();
    QN_LOG_ERROR("", "[%s]", strText.c_str());
    CDebugTrace::GetInstance()->Write(FormatTraceMessage(strText, szFile, szFunction, nLine));
  } catch (...) {
  }
}

}  // namespace

std::string GetGenTLLastErrorText(const CGenTLLib* pLib) noexcept {
  try {
    if (pLib == nullptr || !pLib->GCGetLastError) return kNoDescription;
    GC_ERROR nCode = 0;
    std::string strText;
    GC_ERROR nStatus = FetchGenTLText(
        [&](char* pBuffer, size_t* pSize) { return pLib->GCGetLastError(&nCode, pBuffer, pSize); }, strText);
    return nStatus == GC_ERR_SUCCESS ? strText : kNoDescription;
  } catch (...) {
    return kNoDescription;
  }
}

void CGenTLErrorCodeVerifier::ThrowExceptionIfFailed(GC_ERROR nStatus, const CGenTLLib* pLib,
                                                     const char* szFile, int nLine,
                                                     const char* szFunction) {
  switch (nStatus) {
    case GC_ERR_SUCCESS:
      return;
    case GENTL_ENTRY_MISSING:
      ReportIncomplete(szFile, nLine, szFunction);
      throw CUnexpectedError(kIncomplete, szFile, nLine, szFunction, GENTL_ENTRY_MISSING);
    case GC_ERR_ACCESS_DENIED:
      QN_THROW(CInvalidAccessError, "Access denied:" + GetGenTLLastErrorText(pLib), kOwnFunction);
    case GC_ERR_CUSTOM_ID:
      QN_THROW(CDeviceOfflineError, GetGenTLLastErrorText(pLib), kOwnFunction);
    case GC_ERR_TIMEOUT:
      throw CTimeoutError(GetGenTLLastErrorText(pLib), szFile, nLine, szFunction);
    case GC_ERR_INVALID_PARAMETER:
      QN_THROW(CInvalidParameterError, GetGenTLLastErrorText(pLib), kOwnFunction);
    case GC_ERR_NOT_IMPLEMENTED:
      QN_THROW(CNotImplementedError, GetGenTLLastErrorText(pLib), kOwnFunction);
    default:
      throw CUnexpectedError(GetGenTLLastErrorText(pLib), szFile, nLine, szFunction, nStatus);
  }
}

void CGenTLErrorCodeVerifier::TraceIfFailed(GC_ERROR nStatus, const CGenTLLib* pLib,
                                            const char* szFile, int nLine,
                                            const char* szFunction) noexcept {
  if (nStatus == GC_ERR_SUCCESS) return;
  if (nStatus == GENTL_ENTRY_MISSING) {
    ReportIncomplete(szFile, nLine, szFunction);
    return;
  }
  try {
    std::string strText = GetGenTLLastErrorText(pLib);
    CDebugTrace::GetInstance()->Write(FormatTraceMessage(strText, szFile, szFunction, nLine));
  } catch (...) {
    // Tracing must not fail the close or rollback path that called it.
  }
}
