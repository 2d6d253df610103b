// The public device's remote-device event queue and its offline callbacks.
#include "Device.h"
#include "Log.h"
#include "QNDevice.h"
#include "QNDeviceOfflineCallback.h"
#include "QnException.h"
#include "platform/Thread.h"

// Throws directly instead of through QN_THROW, so that the error carries the file and line handed
// in by the public method and not those of this helper.
void CQNDevice::__CheckOfflineCallbackThread(const char* szFile, int nLine, const char* szFunction,
                                             const void* pPointer, const char* szMessage) {
  __CheckDeviceValid(szFile, nLine, szFunction);
  if (pPointer == nullptr) throw CInvalidParameterError("NULL Pointer", szFile, nLine, szFunction);
  // A zero id is taken as no offline thread and never matches, so registration from ordinary
  // threads passes.
  const std::uint32_t nOfflineThread = m_pDevice->GetOfflineEventThreadId();
  if (nOfflineThread != 0 && nOfflineThread == vexa::platform::CurrentThreadId()) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", szMessage);
    throw CInvalidCallError(szMessage, szFile, nLine, szFunction);
  }
}

void CQNDevice::FlushEvent() {
  QN_DEVICE_CALL("CQNDevice::FlushEvent", [&] {
    m_pDevice->FlushRemoteDeviceEvent();
    QN_LOG_INFO(m_strDeviceID.c_str(), "[FlushEvent success!]");
  });
}

std::uint32_t CQNDevice::GetEventNumInQueue() {
  return QN_DEVICE_CALL("CQNDevice::GetEventNumInQueue", [&] {
    // Narrowed to 32 bits for the interface; the log line casts once more because its format is
    // %d.
    const auto nCount = static_cast<std::uint32_t>(m_pDevice->GetEventNumInQueue());
    QN_LOG_INFO(m_strDeviceID.c_str(), "[GetEventNumInQueue success! uiEventNum:%d]", static_cast<int>(nCount));
    return nCount;
  });
}

void* CQNDevice::RegisterDeviceOfflineCallback(IDeviceOfflineCallbackHandler* pHandler, void* pUserParam) {
  static const char* const kFunction = "CQNDevice::RegisterDeviceOfflineCallback";
  try {
    // Stands in for the frame of __Run, as it makes the same device check and adds two more. It
    // comes before the call scope, so a refused call is never counted in.
    __CheckOfflineCallbackThread(QN_SOURCE_FILE, __LINE__, kFunction, pHandler,
                                 "Can't register offline callback in callback");
    CQNCallScope scope(*m_pToken, QN_SOURCE_FILE, __LINE__, kFunction);
    // This adapter ends with the call; Clone gives a copy that can outlive it. Each copy shares
    // m_pOfflineGate, which is how Close can wait for handlers started through it.
    CQNDeviceOfflineCallback callback(pUserParam, pHandler, m_strDeviceID, m_pOfflineGate);
    void* hCallback = m_pDevice->RegisterDeviceOfflineCallback(&callback);
    QN_LOG_INFO(m_strDeviceID.c_str(), "[RegisterDeviceOfflineCallback success!]");
    return hCallback;
  }
  QN_CATCH_PUBLIC
}

void CQNDevice::UnregisterDeviceOfflineCallback(void* hCallback) {
  static const char* const kFunction = "CQNDevice::UnregisterDeviceOfflineCallback";
  try {
    // The handle takes the place of the handler in the null test, so a null handle ends in -5
    // before the module is asked.
    __CheckOfflineCallbackThread(QN_SOURCE_FILE, __LINE__, kFunction, hCallback,
                                 "Can't unregister offline callback in callback");
    CQNCallScope scope(*m_pToken, QN_SOURCE_FILE, __LINE__, kFunction);
    m_pDevice->UnRegisterDeviceOfflineCallback(hCallback);
    QN_LOG_INFO(m_strDeviceID.c_str(), "[UnregisterDeviceOfflineCallback success!]");
  }
  QN_CATCH_PUBLIC
}
