#include "NativeDeviceOfflineEvent.h"

#include <GenICam/GCException.h>

#include "DebugTrace.h"
#include "GenTLErrrorCodeVerifier.h"
#include "GenTLLib.h"
#include "Log.h"
#include "QnException.h"

void CNativeDeviceOfflineEvent::RegisterDeviceOfflineEvent(PORT_HANDLE hPort, const std::string& strDeviceID) {
  try {
    EVENT_HANDLE hEvent = nullptr;
    GENTL_THROW_IF_FAILED(m_pLib->GCRegisterEvent(hPort, EVENT_VEXA_DEVICE_OFFLINE, &hEvent), m_pLib,
                          "CNativeDeviceOfflineEvent::RegisterDeviceOfflineEvent");
    m_hPort = hPort;
    m_hEvent = hEvent;
    QN_LOG_INFO(strDeviceID.c_str(), "[RegisterDeviceOfflineEvent success!]");
  } catch (const CNotImplementedError&) {
    // A producer without offline detection: the device simply never reports it.
    QN_LOG_ERROR(strDeviceID.c_str(), "[GC_ERR_NOT_IMPLEMENTED]");
    GENTL_TRACE_IF_FAILED(GC_ERR_NOT_IMPLEMENTED, m_pLib, "CNativeDeviceOfflineEvent::RegisterDeviceOfflineEvent");
  } catch (const GenICam::GenericException& e) {
    QN_LOG_ERROR(strDeviceID.c_str(), "[%s]", e.what());
    QN_TRACE(e.what(), "CNativeDeviceOfflineEvent::RegisterDeviceOfflineEvent");
  }
}

void CNativeDeviceOfflineEvent::UnRegisterDeviceOfflineEvent() {
  const EVENT_HANDLE hEvent = m_hEvent.exchange(nullptr);
  if (hEvent == nullptr) return;
  GENTL_TRACE_IF_FAILED(m_pLib->EventKill(hEvent), m_pLib, "CNativeDeviceOfflineEvent::UnRegisterDeviceOfflineEvent");
  GENTL_TRACE_IF_FAILED(m_pLib->GCUnregisterEvent(m_hPort, EVENT_VEXA_DEVICE_OFFLINE), m_pLib,
                        "CNativeDeviceOfflineEvent::UnRegisterDeviceOfflineEvent");
}

GC_ERROR CNativeDeviceOfflineEvent::GetOfflineEvent(const std::function<bool()>& isShutDown) {
  for (;;) {
    const EVENT_HANDLE hEvent = m_hEvent.load();
    if (hEvent == nullptr) return GC_ERR_ABORT;  // unregistered before the wait began
    size_t nSize = 0;
    // Waited in slices: a producer whose EventKill does not wake the wait must not hold up
    // the close for ever.
    const GC_ERROR nStatus = m_pLib->EventGetData(hEvent, nullptr, &nSize, kOfflineWaitSliceMs);
    if (nStatus == GC_ERR_TIMEOUT) {
      if (isShutDown && isShutDown()) return GC_ERR_ABORT;
      continue;
    }
    if (nStatus != GC_ERR_SUCCESS && nStatus != GC_ERR_ABORT) {
      GENTL_TRACE_IF_FAILED(nStatus, m_pLib, "CNativeDeviceOfflineEvent::GetOfflineEvent");
    }
    return nStatus;
  }
}

void CNativeDeviceOfflineEvent::EventKill() {
  const EVENT_HANDLE hEvent = m_hEvent.load();
  if (hEvent == nullptr) return;
  GENTL_TRACE_IF_FAILED(m_pLib->EventKill(hEvent), m_pLib, "CNativeDeviceOfflineEvent::EventKill");
}
