#pragma once
// The producer's device-offline event: GenTL custom event 1000 on the remote-device port.
//
// Ownership: the producer is not owned and must outlive the object. The GenTL registration is
// undone only by UnRegisterDeviceOfflineEvent (not by the destructor: the owner decides).
// Thread-safety: GetOfflineEvent runs on the offline thread while EventKill and
// UnRegisterDeviceOfflineEvent run on the closing thread; the handle is read atomically.
// Registration itself is serialised by the owner.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "GenTLApi.h"

class CGenTLLib;

// One wait of the offline thread; the shut-down flag is tested between two.
constexpr uint64_t kOfflineWaitSliceMs = 1000;

class CNativeDeviceOfflineEvent {
 public:
  explicit CNativeDeviceOfflineEvent(CGenTLLib* pLib) : m_pLib(pLib) {}
  CNativeDeviceOfflineEvent(const CNativeDeviceOfflineEvent&) = delete;
  CNativeDeviceOfflineEvent& operator=(const CNativeDeviceOfflineEvent&) = delete;

  // GCRegisterEvent(hPort, 1000). A producer that answers GC_ERR_NOT_IMPLEMENTED, and a GenApi
  // exception, are logged and traced and leave the object without an event handle; any other
  // failing status throws its mapped exception. A refused registration is not undone with
  // GCUnregisterEvent: that would remove a registration the port already had.
  void RegisterDeviceOfflineEvent(PORT_HANDLE hPort, const std::string& strDeviceID);
  // EventKill and GCUnregisterEvent (both only traced); the handle becomes null.
  void UnRegisterDeviceOfflineEvent();
  // Waits for the event in slices of kOfflineWaitSliceMs: 0 when it fired, GC_ERR_ABORT when
  // it was killed or isShutDown said so after a slice; any other status is traced and
  // returned.
  GC_ERROR GetOfflineEvent(const std::function<bool()>& isShutDown);
  // Ends a wait in GetOfflineEvent with GC_ERR_ABORT (status only traced).
  void EventKill();
  EVENT_HANDLE GetEventHandle() const { return m_hEvent.load(); }

 private:
  CGenTLLib* m_pLib;
  PORT_HANDLE m_hPort = nullptr;
  std::atomic<EVENT_HANDLE> m_hEvent{nullptr};
};
