#pragma once
// The adapter a data stream keeps and calls on its capture thread for every filled buffer:
// it fills the stream's one reusable callback record and calls the host's handler with it.
#include <memory>
#include <string>

#include "ICaptureCallbackHandler.h"
#include "IImageData.h"
#include "INewBufferCallback.h"
#include "QNOwnerToken.h"
#include "QNSmartPtr.h"

class CQNNewBufferCallback : public INewBufferCallback {
 public:
  // pDeviceToken: the handler runs as a counted call of the device, so that a device Close
  // from inside the handler is refused (-7) instead of waiting for itself.
  CQNNewBufferCallback(void* pUserParam, ICaptureCallbackHandler* pCaptureCallbackHandler,
                       QNSmartPtr<IImageData> objImageData, const std::string& strDeviceID,
                       CQNOwnerTokenPtr pDeviceToken);
  CQNNewBufferCallback(const CQNNewBufferCallback& other);
  ~CQNNewBufferCallback() override = default;

  INewBufferCallback* Clone() const override;
  // Never throws: every failure, the handler's own included, goes to the trace channel.
  void DoOnNewBufferCallback(const GENTL_BUFFER_INFO* pInfo, const bool* pStopped) override;

  // Whether the calling thread is inside a handler call of this stream (the stream refuses its
  // Close there, and any start or stop while another one is in progress).
  static bool IsInCaptureCallback(const void* pStream);
  void SetOwnerStream(const void* pStream) { m_pOwnerStream = pStream; }

 private:
  void* m_pUserParam;
  ICaptureCallbackHandler* m_pCaptureCallbackHandler;
  QNSmartPtr<IImageData> m_objImageData;
  std::string m_strDeviceID;
  CQNOwnerTokenPtr m_pDeviceToken;
  const void* m_pOwnerStream = nullptr;
};
