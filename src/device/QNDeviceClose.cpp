// The public device's close.
#include "Device.h"
#include "PublicTrace.h"
#include "Log.h"
#include "QNDevice.h"
#include "QNFactory.h"
#include "QNFeatureControl.h"
#include "QnException.h"

#include <mutex>

void CQNDevice::Close() {
  try {
    if (!m_pDevice) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[NULL pointer dereferenced!]");
      QN_THROW(CUnexpectedError, "NULL pointer dereferenced", "CQNDevice::Close");
    }
    // A token closed for good: this object's opening is over, even when the module was
    // opened again through another device object.
    if (m_pToken->IsClosedForGood() || !m_pDevice->IsOpen()) {
      __WaitOfflineCallbacks();
      QN_LOG_INFO(m_strDeviceID.c_str(), "[CloseDevice success!]");
      return;
    }
    CQNFactory::GetInstance().__CheckInit(QN_SOURCE_FILE, __LINE__, "CQNDevice::Close");
    // From the event thread, or from a callback fired inside the caller's own call of this
    // device or of one of its streams: the close would free the node map being fired on, or
    // wait for itself.
    auto refuse = [this] {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[Can't close device in event callback]");
      QN_THROW(CInvalidCallError, "Can't close device in event callback", "CQNDevice::Close");
    };
    if (m_pDevice->IsCallerOnEventThread() || m_pToken->IsHeldByThisThread()) refuse();
    // A close running on another thread may be waiting for this callback thread (an offline
    // pass): refused rather than waited for. Any other caller waits for that close's end.
    std::unique_lock<std::mutex> closeLock(m_mtxClose, std::defer_lock);
    if (!closeLock.try_lock()) {
      if (CQNFactory::__IsCallbackThread()) refuse();
      closeLock.lock();
    }
    if (!m_pToken->IsClosedForGood() && m_pDevice->IsOpen()) __CloseDevice();
    closeLock.unlock();
    __WaitOfflineCallbacks();
    QN_LOG_INFO(m_strDeviceID.c_str(), "[CloseDevice success!]");
  }
  QN_CATCH_PUBLIC
}

void CQNDevice::__WaitOfflineCallbacks() {
  // An offline handler that closed this device may still run: the host frees it once the close
  // returns. Not waited for from a handler itself, and never longer than a close's grace.
  const std::shared_ptr<COfflineCallGate> pGate = m_pOfflineGate;
  if (pGate->IsInsideOnThisThread()) return;
  if (!pGate->WaitOthers(CQNOwnerToken::kDefaultCloseGraceMs)) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[an offline callback still runs after the close]");
  }
}

void CQNDevice::__CloseDevice() {
  // Later calls fail with -6; calls in progress on other threads end first.
  m_pToken->BeginClose();
  for (QNSmartPtr<IQNFeatureControl>* pControl : {&m_ptrRemoteControl, &m_ptrLocalControl}) {
    try {
      QNSmartPtr<CQNFeatureControl> ptrControl(*pControl);
      if (!ptrControl.IsNull()) ptrControl->UnregisterAllFeatureCallback();
    } catch (...) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "UnregisterAllFeatureCallback failed");
      QN_TRACE_PUBLIC("UnregisterAllFeatureCallback failed", "CQNDevice::__CloseDevice");
    }
  }
  CQNFactory::GetInstance().__CloseOpenDevice(this);
}

