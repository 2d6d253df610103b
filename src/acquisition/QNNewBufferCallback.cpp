/*
 * Turns one filled buffer into a host handler call on the thread that delivers it. The shared
 * image record is filled first, then the stop flag is read, and only then is the thread marked
 * with the owning stream and the handler run. That mark is what lets CQNStream recognise a call
 * made from inside its own handler.
 */
#include "QNNewBufferCallback.h"

#include "Buffer.h"
#include "DebugTrace.h"
#include "ImageData.h"
#include "ImageFill.h"
#include "Log.h"
#include "PublicTrace.h"

namespace {

// The stream whose handler runs on this thread, or null.
thread_local const void* t_pCallbackStream = nullptr;

// Restores the earlier mark rather than null, so nested marks unwind correctly, also when the
// handler throws.
class CCallbackMark {
 public:
  explicit CCallbackMark(const void* pStream) : m_pPrevious(t_pCallbackStream) { t_pCallbackStream = pStream; }
  ~CCallbackMark() { t_pCallbackStream = m_pPrevious; }

 private:
  const void* m_pPrevious;
};

}  // namespace

CQNNewBufferCallback::CQNNewBufferCallback(void* pUserParam, ICaptureCallbackHandler* pCaptureCallbackHandler,
                                           QNSmartPtr<IImageData> objImageData, const std::string& strDeviceID,
                                           CQNOwnerTokenPtr pDeviceToken)
    : m_pUserParam(pUserParam),
      m_pCaptureCallbackHandler(pCaptureCallbackHandler),
      m_objImageData(objImageData),
      m_strDeviceID(strDeviceID),
      m_pDeviceToken(std::move(pDeviceToken)) {}

// CQNStream registers a local object, so a clone must carry the owner stream too; the image record
// stays shared, not duplicated.
CQNNewBufferCallback::CQNNewBufferCallback(const CQNNewBufferCallback& other)
    : INewBufferCallback(),
      m_pUserParam(other.m_pUserParam),
      m_pCaptureCallbackHandler(other.m_pCaptureCallbackHandler),
      m_objImageData(other.m_objImageData),
      m_strDeviceID(other.m_strDeviceID),
      m_pDeviceToken(other.m_pDeviceToken),
      m_pOwnerStream(other.m_pOwnerStream) {}

INewBufferCallback* CQNNewBufferCallback::Clone() const { return new CQNNewBufferCallback(*this); }

// The null test keeps an unmarked thread from matching a null pStream.
bool CQNNewBufferCallback::IsInCaptureCallback(const void* pStream) {
  return t_pCallbackStream != nullptr && t_pCallbackStream == pStream;
}

void CQNNewBufferCallback::DoOnNewBufferCallback(const GENTL_BUFFER_INFO* pInfo, const bool* pStopped) {
  try {
    QN_LOG_TRACE(m_strDeviceID.c_str(), "[DoOnNewBufferCallback is entered!]");
    if (m_pCaptureCallbackHandler == nullptr || pInfo == nullptr) return;
    auto* pImage = dynamic_cast<CImageData*>(m_objImageData.getPtr());
    if (pImage == nullptr) return;
    // The buffer's private pointer is its CBuffer (the layer's own announcement).
    const auto* pBuffer = pInfo->bUserPointerValid ? static_cast<const CBuffer*>(pInfo->pUserPointer) : nullptr;
    FillImageRecord(*pImage, *pInfo, pBuffer, m_strDeviceID);
    // Refers to the same record, so a host that keeps it sees the next frame overwrite it.
    QNSmartPtr<IImageData> objImage(m_objImageData);
    // Read after the fill, so a stop raised during it still suppresses the handler.
    if (pStopped != nullptr && *pStopped) return;
    CCallbackMark mark(m_pOwnerStream);
    if (m_pDeviceToken) {
      CQNCallScope scope(*m_pDeviceToken, QN_SOURCE_FILE, __LINE__, "CQNNewBufferCallback::DoOnNewBufferCallback");
      m_pCaptureCallbackHandler->OnCaptureCallback(objImage, m_pUserParam);
    } else {
      m_pCaptureCallbackHandler->OnCaptureCallback(objImage, m_pUserParam);
    }
  } catch (...) {
    // A failed fill, such as an empty payload, also ends here: that frame never reaches the
    // handler.
    QN_TRACE_PUBLIC("DoOnNewBufferCallback Exception", "CQNNewBufferCallback::DoOnNewBufferCallback");
  }
}
