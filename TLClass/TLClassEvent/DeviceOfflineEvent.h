#pragma once
// The device-offline notice of one open device: the host's offline callbacks and the thread
// that waits, once, for the producer's offline event and then calls every callback.
//
// Ownership: the object owns clones of the callbacks (a registration's handle is its clone)
// and deletes them when they are removed; a clone that is running when it is removed lives
// until its call has returned. The producer is not owned.
// Lifetime: the destructor kills the wait and joins the thread, so an object whose thread
// still runs a callback must be destroyed from another thread after that callback returns
// (the device hands such an object to CInstanceEventFactory).
// Thread-safety: every operation may be called from any thread. The callbacks run on the
// offline thread without any lock of this object held. While that pass runs, registration
// and removal of single callbacks from other threads are refused (CInvalidCallError "Can't
// register offline callback in callback", "Can't unregister offline callback in callback"), and removal of all and ShutDown from other threads
// wait for the pass to end, so the pass calls every callback it started with. On the offline
// thread itself (inside a callback) every change takes effect at once: the list is read again
// before each call, and a removed clone lives until its own call has returned.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Helper.h"
#include "IDeviceOfflineCallback.h"
#include "NativeDeviceOfflineEvent.h"

class CDeviceOfflineEvent final {
 public:
  explicit CDeviceOfflineEvent(CGenTLLib* pLib);
  ~CDeviceOfflineEvent();
  CDeviceOfflineEvent(const CDeviceOfflineEvent&) = delete;
  CDeviceOfflineEvent& operator=(const CDeviceOfflineEvent&) = delete;

  // Keeps a clone of pCallback and returns it as the registration's handle. Throws
  // CInvalidParameterError "NULL Pointer" for null, CInvalidCallError while the pass runs, and
  // what Clone throws.
  IDeviceOfflineCallback* RegisterDeviceOfflineCallback(IDeviceOfflineCallback* pCallback,
                                                        const std::string& strDeviceID);
  // The device's registration: registers the producer's event on hPort first when it is not
  // registered yet and starts the thread, then keeps the callback. A failure undoes only what
  // this call did, so the event that earlier registrations rely on stays.
  IDeviceOfflineCallback* RegisterDeviceOfflineCallback(IDeviceOfflineCallback* pCallback, PORT_HANDLE hPort,
                                                        const std::string& strDeviceID);
  // Removes and deletes the registration; an unknown handle is ignored. Throws
  // CInvalidCallError while the pass runs on another thread.
  void UnRegisterDeviceOfflineCallback(void* hCallback, const std::string& strDeviceID);
  // Removes and deletes every registration. From another thread it waits for a running pass;
  // from a callback, the callbacks not yet called by the pass are no longer called.
  void UnRegisterAllDeviceOfflineCallback();

  // Registers the producer's event on the port unless it is registered. Throws what
  // CNativeDeviceOfflineEvent::RegisterDeviceOfflineEvent throws.
  void RegisterDeviceOfflineEvent(PORT_HANDLE hPort, const std::string& strDeviceID);
  bool IsEventRegistered();
  // Starts the offline thread once, when the producer's event is registered. Throws
  // CUnexpectedError "Failed to start __OnThreadGetDeviceOfflineEvent".
  void StartGetDeviceOfflineEventThread();
  // Ends the offline detection: kills the wait, waits until the thread has left the producer's
  // wait (a running pass: until it has ended), then unregisters the producer's event, joins
  // the thread and clears the offline flag. On the offline thread itself it unregisters at once
  // and leaves the thread to end after its callback (IsThreadRunning stays true until then).
  // A producer whose EventKill does not wake the wait delays it by at most one wait slice.
  // Never throws.
  void ShutDown();

  // The id of the offline thread while it waits or calls back, otherwise 0.
  virtual uint32_t GetThreadId() const { return m_nThreadId.load(); }
  // Whether a started thread has not ended yet.
  bool IsThreadRunning() const;
  // Whether the producer reported the device offline (until ShutDown).
  bool IsOffline();
  CNativeDeviceOfflineEvent* GetNativeEvent() { return &m_nativeEvent; }
  // Whether the caller runs an offline pass (inside a host's offline callback) of any device:
  // a device close may be waiting for it.
  static bool IsCallerInPass();

 private:
  using CallbackPtr = std::shared_ptr<IDeviceOfflineCallback>;

  void __OnThreadGetDeviceOfflineEvent(const std::shared_ptr<std::atomic<bool>>& pAlive);
  bool __BeginPass();
  bool __CallCallbacks(const std::shared_ptr<std::atomic<bool>>& pAlive);
  bool __IsPassOfAnotherThread() const;
  void __RefuseDuringPass(const std::string& strDeviceID, const char* szFunction, const char* szRefusal);
  void __UnRegisterProducerEvent();
  void __JoinThread() noexcept;

  // Lock order (src/LOCKS.md): m_csShutDown, m_csControl, m_csFlag, m_csList.
  std::vector<CallbackPtr> m_vecCallbacks;
  CCriticalSection m_csList;  // the list, m_bDispatching and m_nPassThread
  std::condition_variable_any m_cvPassEnded;  // with m_csList
  uint32_t m_nPassThread = 0;
  CCriticalSection m_csShutDown;  // serialises the shutdowns that wait for the thread
  mutable CCriticalSection m_csControl;  // the producer's event and the thread record
  CThreadHandle m_thread;
  std::atomic<uint32_t> m_nThreadId{0};
  bool m_bEventRegistered = false;
  bool m_bDispatching = false;
  bool m_bOffline = false;
  bool m_bShutDown = false;
  CCriticalSection m_csFlag;  // m_bOffline, m_bShutDown and the pass's start
  CNativeDeviceOfflineEvent m_nativeEvent;
  // Cleared when the object is destroyed on its own thread, so that thread leaves at once.
  std::shared_ptr<std::atomic<bool>> m_pAlive = std::make_shared<std::atomic<bool>>(true);
};

// The device module's use of the event object.
inline void* RegisterOfflineCallback(CDeviceOfflineEvent& event, IDeviceOfflineCallback* pCallback, PORT_HANDLE hPort,
                                     const std::string& strDeviceID) {
  return event.RegisterDeviceOfflineCallback(pCallback, hPort, strDeviceID);
}
inline void UnRegisterOfflineCallback(CDeviceOfflineEvent& event, void* hCallback, const std::string& strDeviceID) {
  event.UnRegisterDeviceOfflineCallback(hCallback, strDeviceID);
}
inline void ShutDownOfflineEvent(CDeviceOfflineEvent& event) { event.ShutDown(); }
inline bool IsOfflineThreadRunning(CDeviceOfflineEvent& event) { return event.IsThreadRunning(); }
inline bool IsOfflineFlagSet(CDeviceOfflineEvent& event) { return event.IsOffline(); }
inline CNativeDeviceOfflineEvent* GetNativeOfflineEvent(CDeviceOfflineEvent& event) { return event.GetNativeEvent(); }
