// The public device's close.
#include "Device.h"
#include "PublicTrace.h"
#include "Log.h"
#include "QNDevice.h"
#include "QNFactory.h"
#include "QNFeatureControl.h"
#include "QnException.h"

void CQNDevice::Close() {
  try {
    if (!m_pDevice) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[NULL pointer dereferenced!]");
      QN_THROW(CUnexpectedError, "NULL pointer dereferenced", "CQNDevice::Close");
    }
    if (m_pToken->IsClosed() || !m_pDevice->IsOpen()) {
      QN_LOG_INFO(m_strDeviceID.c_str(), "[CloseDevice success!]");
      return;
    }
    CQNFactory::GetInstance().__CheckInit(QN_SOURCE_FILE, __LINE__, "CQNDevice::Close");
    // From the event thread, or from a callback fired inside the caller's own call of this
    // device or of one of its streams: the close would free the node map being fired on, or
    // wait for itself.
    if (m_pDevice->IsCallerOnEventThread() || m_pToken->IsHeldByThisThread()) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[Can't close device in event callback]");
      QN_THROW(CInvalidCallError, "Can't close device in event callback", "CQNDevice::Close");
    }
    __CloseDevice();
    QN_LOG_INFO(m_strDeviceID.c_str(), "[CloseDevice success!]");
  }
  QN_CATCH_PUBLIC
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

