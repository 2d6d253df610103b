#pragma once
// The camera's own events of one open device: a thread that fetches the producer's
// remote-device events (GenTL EVENT_REMOTE_DEVICE on the device handle) and hands each
// payload, with its event ID, to a GenApi event adapter on the remote node map, where the
// event's features change and their callbacks run on this thread.
//
// Ownership: the producer and the node map are not owned; the node map must stay until the
// stop. The object owns its thread, its event buffers and the adapter.
// Thread-safety: start and stop may come from any thread and are serialised; the stop joins
// the thread, so it is refused on the thread itself (CInvalidCallError "Can't close device in
// event callback"), and the owner must not destroy the object or the node map from a callback.
// GetEventNumInQueue and FlushRemoteDeviceEvent take no lock and may run beside the thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <GenApi/EventAdapter.h>
#include <GenApi/NodeMapRef.h>

#include "GenTLApi.h"
#include "Helper.h"

class CGenTLLib;

class CRemoteDeviceEvent final {
 public:
  explicit CRemoteDeviceEvent(CGenTLLib* pLib);
  // Stops the thread (a refusal on the thread itself is traced).
  ~CRemoteDeviceEvent();
  CRemoteDeviceEvent(const CRemoteDeviceEvent&) = delete;
  CRemoteDeviceEvent& operator=(const CRemoteDeviceEvent&) = delete;

  // Attaches the adapter, registers the producer's event, sizes the buffers (the producer's
  // maxima, at most 1 MiB each) and starts the thread; nothing when started already. Sizes the
  // producer hands back later are clamped to the buffer they describe. CUnexpectedError
  // "Failed to allocate the event buffers" when the memory is not there. A producer without remote-device events
  // (GC_ERR_NOT_IMPLEMENTED) and a GenApi refusal of the node map are traced and leave the
  // object stopped. Other failures throw their mapped exception after every step is undone;
  // CUnexpectedError "Failed to start __OnThreadGetRemoteDeviceEvent" when no thread starts.
  // CInvalidParameterError "NULL Pointer" without a node map.
  void StartGetRemoteDeviceEventThread(DEV_HANDLE hDevice, GenApi::CNodeMapRef* pNodeMap);
  // Signals the stop, kills a pending wait, joins the thread, unregisters the event and
  // detaches the adapter; nothing when stopped. Producer failures are traced.
  void StopGetRemoteDeviceEventThread();
  // Events waiting in the producer's queue; 0 while stopped. Throws the mapped exception.
  uint64_t GetEventNumInQueue();
  // Discards the waiting events; nothing while stopped. Throws the mapped exception.
  void FlushRemoteDeviceEvent();
  // The event thread's id, 0 while stopped.
  virtual uint32_t GetThreadId() const { return m_nThreadId.load(); }
  bool IsStarted();

  // Detaches the adapter unless disarmed.
  class CAttachNodeMapAgency {
   public:
    CAttachNodeMapAgency(GenApi::CEventAdapterGeneric& adapter, GenApi::INodeMap* pNodeMap);
    ~CAttachNodeMapAgency();
    CAttachNodeMapAgency(const CAttachNodeMapAgency&) = delete;
    CAttachNodeMapAgency& operator=(const CAttachNodeMapAgency&) = delete;
    void Disarm() { m_bArmed = false; }

   private:
    bool m_bArmed = true;
    GenApi::CEventAdapterGeneric& m_adapter;
  };
  // Registers the event; unregisters it again unless disarmed.
  class CGCRegisterEventAgency {
   public:
    CGCRegisterEventAgency(CGenTLLib* pLib, DEV_HANDLE hDevice, EVENT_HANDLE* phEvent);
    ~CGCRegisterEventAgency();
    CGCRegisterEventAgency(const CGCRegisterEventAgency&) = delete;
    CGCRegisterEventAgency& operator=(const CGCRegisterEventAgency&) = delete;
    void Disarm() { m_bArmed = false; }

   private:
    bool m_bArmed = true;
    CGenTLLib* m_pLib;
    DEV_HANDLE m_hDevice;
  };

 private:
  void __Start(DEV_HANDLE hDevice, GenApi::INodeMap* pNodeMap);
  size_t __GetEventSize(EVENT_HANDLE hEvent, EVENT_INFO_CMD nCommand);
  void __OnThreadGetRemoteDeviceEvent();
  void __WaitForOneEvent(EVENT_HANDLE hEvent);
  void __DeliverEvent(EVENT_HANDLE hEvent, size_t nDataSize);

  CGenTLLib* m_pLib;
  CCountedEvent m_stopEvent;
  CThreadHandle m_thread;
  std::atomic<uint32_t> m_nThreadId{0};
  GenApi::CEventAdapterGeneric m_adapter;
  DEV_HANDLE m_hDevice = nullptr;
  std::atomic<EVENT_HANDLE> m_hEvent{nullptr};
  bool m_bStarted = false;
  std::vector<uint8_t> m_vecEventData;
  std::vector<uint8_t> m_vecEventPayload;
  CCriticalSection m_csControl;  // start and stop
};

// The device module's start of the thread.
inline void StartRemoteDeviceEvent(CRemoteDeviceEvent& event, DEV_HANDLE hDevice, GenApi::CNodeMapRef* pNodeMap) {
  event.StartGetRemoteDeviceEventThread(hDevice, pNodeMap);
}
