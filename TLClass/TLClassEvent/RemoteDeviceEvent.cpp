/*
 * Pumps a device's remote events from the GenTL producer into a GenApi event adapter, which
 * updates the node map. Starting attaches the adapter, registers the event, allocates two buffers
 * and launches a thread; that thread repeatedly waits one slice, extracts the event's ID and
 * payload and delivers them. Stopping signals and joins the thread, then releases everything it
 * used. The buffers belong to the thread while it runs, so they are filled in before the launch
 * and freed after the join. One lock serialises start and stop, while the atomic event handle and
 * thread id are read without it.
 */
#include "RemoteDeviceEvent.h"

#include <algorithm>
#include <new>

#include <GenICam/GCException.h>

#include "DebugTrace.h"
#include "GenTLErrrorCodeVerifier.h"
#include "GenTLLib.h"
#include "GenTLText.h"
#include "QnException.h"
#include "platform/Clock.h"

namespace {
// An idle thread tests the stop event again after one slice, so a stop gets through even when
// EventKill fails.
constexpr uint64_t kWaitSliceMs = 1000;
// Largest event data and payload buffers, whatever the producer's maximum says.
constexpr size_t kMaxEventBufferSize = GENTL_MAX_TEXT_SIZE;
// Pause after an unexpected status, so that a producer failing at once does not spin the thread.
constexpr uint32_t kErrorPauseMs = 10;
// The loop and both of its helpers trace under this one name.
constexpr const char* kThreadFunction = "CRemoteDeviceEvent::__OnThreadGetRemoteDeviceEvent";
}  // namespace

CRemoteDeviceEvent::CAttachNodeMapAgency::CAttachNodeMapAgency(GenApi::CEventAdapterGeneric& adapter,
                                                                GenApi::INodeMap* pNodeMap)
    : m_adapter(adapter) {
  // When this throws, the object was never constructed, so its destructor does not run and nothing
  // is detached.
  m_adapter.AttachNodeMap(pNodeMap);
}

CRemoteDeviceEvent::CAttachNodeMapAgency::~CAttachNodeMapAgency() {
  if (!m_bArmed) return;
  // Destructors are noexcept by default, and this one may run during unwinding, so a failing
  // detach is traced here.
  try {
    m_adapter.DetachNodeMap();
  } catch (const GenICam::GenericException& e) {
    QN_TRACE(e.what(), "CRemoteDeviceEvent::CAttachNodeMapAgency::~CAttachNodeMapAgency");
  }
}

CRemoteDeviceEvent::CGCRegisterEventAgency::CGCRegisterEventAgency(CGenTLLib* pLib, DEV_HANDLE hDevice,
                                                                    EVENT_HANDLE* phEvent)
    : m_pLib(pLib), m_hDevice(hDevice) {
  // A refused registration registered nothing, so there is nothing to undo.
  GENTL_THROW_IF_FAILED(m_pLib->GCRegisterEvent(hDevice, EVENT_REMOTE_DEVICE, phEvent), m_pLib,
                        "CRemoteDeviceEvent::StartGetRemoteDeviceEventThread");
}

CRemoteDeviceEvent::CGCRegisterEventAgency::~CGCRegisterEventAgency() {
  // Traced rather than thrown, because this runs while the exception that ended __Start is
  // unwinding.
  if (m_bArmed) {
    GENTL_TRACE_IF_FAILED(m_pLib->GCUnregisterEvent(m_hDevice, EVENT_REMOTE_DEVICE), m_pLib,
                          "CRemoteDeviceEvent::CGCRegisterEventAgency::~CGCRegisterEventAgency");
  }
}

CRemoteDeviceEvent::CRemoteDeviceEvent(CGenTLLib* pLib) : m_pLib(pLib) {}

CRemoteDeviceEvent::~CRemoteDeviceEvent() {
  // The stop throws when called on the event thread; letting that leave a destructor would end the
  // process.
  try {
    StopGetRemoteDeviceEventThread();
  } catch (const std::exception& e) {
    QN_TRACE(e.what(), "CRemoteDeviceEvent::~CRemoteDeviceEvent");
  } catch (const GenICam::GenericException& e) {
    QN_TRACE(e.what(), "CRemoteDeviceEvent::~CRemoteDeviceEvent");
  }
}

bool CRemoteDeviceEvent::IsStarted() {
  // Waits while a stop joins the thread, so do not call it from an event callback.
  CScopedLock control(m_csControl);
  return m_bStarted;
}

void CRemoteDeviceEvent::StartGetRemoteDeviceEventThread(DEV_HANDLE hDevice, GenApi::CNodeMapRef* pNodeMap) {
  // The thread itself is started by definition; asking for its lock here could wait for a
  // stop that waits for this thread.
  if (GetThreadId() == vexa::platform::CurrentThreadId()) return;
  CScopedLock control(m_csControl);
  // Tested under the lock: of two simultaneous callers, the second finds the first one's thread
  // and leaves.
  if (m_bStarted) return;
  if (pNodeMap == nullptr || pNodeMap->_Ptr() == nullptr) {
    QN_THROW(CInvalidParameterError, "NULL Pointer", "CRemoteDeviceEvent::StartGetRemoteDeviceEventThread");
  }
  // Before either handler runs, the guards inside __Start have undone their steps. m_bStarted is
  // still false, so a later call tries again.
  try {
    __Start(hDevice, pNodeMap->_Ptr());
  } catch (const CNotImplementedError&) {
    GENTL_TRACE_IF_FAILED(GC_ERR_NOT_IMPLEMENTED, m_pLib, "CRemoteDeviceEvent::StartGetRemoteDeviceEventThread");
  } catch (const GenICam::GenericException& e) {
    QN_TRACE(e.what(), "CRemoteDeviceEvent::StartGetRemoteDeviceEventThread");
  }
}

void CRemoteDeviceEvent::__Start(DEV_HANDLE hDevice, GenApi::INodeMap* pNodeMap) {
  m_hDevice = hDevice;
  // Declared before the registration guard and therefore destroyed after it: a failed start
  // unregisters the event first and detaches the adapter last.
  CAttachNodeMapAgency attachAgency(m_adapter, pNodeMap);
  EVENT_HANDLE hEvent = nullptr;
  CGCRegisterEventAgency registerAgency(m_pLib, hDevice, &hEvent);
  // Allocated as locals and swapped into the members only once both sizes succeeded, so a failure
  // leaves the members as they were.
  std::vector<uint8_t> vecData;
  std::vector<uint8_t> vecPayload;
  const size_t nDataSize = std::min(__GetEventSize(hEvent, EVENT_SIZE_MAX), kMaxEventBufferSize);
  const size_t nPayloadSize = std::min(__GetEventSize(hEvent, EVENT_INFO_DATA_SIZE_MAX), kMaxEventBufferSize);
  try {
    vecData.resize(nDataSize);
    vecPayload.resize(nPayloadSize);
  } catch (const std::bad_alloc&) {
    QN_THROW(CUnexpectedError, "Failed to allocate the event buffers", "CRemoteDeviceEvent::StartGetRemoteDeviceEventThread");
  }
  m_vecEventData.swap(vecData);
  m_vecEventPayload.swap(vecPayload);
  // Must be set before the launch, since the thread reads the handle once on entry.
  m_hEvent = hEvent;
  // A stop signal left from an earlier run would end the new loop at its first test.
  m_stopEvent.Reset();
  if (!StartThreadHandle(
          m_thread, [this] { __OnThreadGetRemoteDeviceEvent(); }, vexa::platform::ThreadPriority::TimeCritical)) {
    m_hEvent = nullptr;
    // Swapping with an empty temporary releases the memory, which clear() would not have to do.
    std::vector<uint8_t>().swap(m_vecEventData);
    std::vector<uint8_t>().swap(m_vecEventPayload);
    QN_THROW(CUnexpectedError, "Failed to start __OnThreadGetRemoteDeviceEvent",
             "CRemoteDeviceEvent::StartGetRemoteDeviceEventThread");
  }
  m_nThreadId = m_thread.nThreadId;
  // From here on the stop does the undoing; a guard still armed would tear down the registration
  // of a running thread when this function returns.
  registerAgency.Disarm();
  attachAgency.Disarm();
  m_bStarted = true;
}

// Asks the producer for one size limit of the event. A refusal throws and so unwinds the whole
// start.
size_t CRemoteDeviceEvent::__GetEventSize(EVENT_HANDLE hEvent, EVENT_INFO_CMD nCommand) {
  INFO_DATATYPE nType = INFO_DATATYPE_SIZET;
  size_t nValue = 0;
  size_t nSize = sizeof(nValue);
  GENTL_THROW_IF_FAILED(m_pLib->EventGetInfo(hEvent, nCommand, &nType, &nValue, &nSize), m_pLib,
                        "CRemoteDeviceEvent::StartGetRemoteDeviceEventThread");
  return nValue;
}

void CRemoteDeviceEvent::StopGetRemoteDeviceEventThread() {
  // Tested before the lock is taken: past this point the event thread would end up joining itself.
  if (GetThreadId() == vexa::platform::CurrentThreadId()) {
    QN_THROW(CInvalidCallError, "Can't close device in event callback",
             "CRemoteDeviceEvent::StopGetRemoteDeviceEventThread");
  }
  CScopedLock control(m_csControl);
  if (!m_bStarted) return;
  // Signalled before the kill, so that the woken thread finds the stop at its next test and does
  // not begin another wait.
  m_stopEvent.Set();
  const EVENT_HANDLE hEvent = m_hEvent.load();
  GENTL_TRACE_IF_FAILED(m_pLib->EventKill(hEvent), m_pLib, "CRemoteDeviceEvent::StopGetRemoteDeviceEventThread");
  // The handle and the buffers may be released only after this, because the thread uses them
  // without a lock.
  m_thread.hThread->Join();
  m_thread.hThread.reset();
  m_thread.nThreadId = 0;
  m_nThreadId = 0;
  GENTL_TRACE_IF_FAILED(m_pLib->GCUnregisterEvent(m_hDevice, EVENT_REMOTE_DEVICE), m_pLib,
                        "CRemoteDeviceEvent::StopGetRemoteDeviceEventThread");
  m_hEvent = nullptr;
  m_bStarted = false;
  std::vector<uint8_t>().swap(m_vecEventData);
  std::vector<uint8_t>().swap(m_vecEventPayload);
  // Detached last, when no delivery can be running in the adapter any more.
  try {
    m_adapter.DetachNodeMap();
  } catch (const std::exception& e) {
    QN_TRACE(e.what(), "CRemoteDeviceEvent::StopGetRemoteDeviceEventThread");
  } catch (const GenICam::GenericException& e) {
    QN_TRACE(e.what(), "CRemoteDeviceEvent::StopGetRemoteDeviceEventThread");
  }
}

uint64_t CRemoteDeviceEvent::GetEventNumInQueue() {
  // Loaded once, so the null test and the call see the same handle.
  const EVENT_HANDLE hEvent = m_hEvent.load();
  if (hEvent == nullptr) return 0;
  INFO_DATATYPE nType = INFO_DATATYPE_SIZET;
  uint64_t nValue = 0;
  size_t nSize = sizeof(nValue);
  GENTL_THROW_IF_FAILED(m_pLib->EventGetInfo(hEvent, EVENT_NUM_IN_QUEUE, &nType, &nValue, &nSize), m_pLib,
                        "CRemoteDeviceEvent::GetEventNumInQueue");
  return nValue;
}

void CRemoteDeviceEvent::FlushRemoteDeviceEvent() {
  const EVENT_HANDLE hEvent = m_hEvent.load();
  if (hEvent == nullptr) return;
  GENTL_THROW_IF_FAILED(m_pLib->EventFlush(hEvent), m_pLib, "CRemoteDeviceEvent::FlushRemoteDeviceEvent");
}

void CRemoteDeviceEvent::__OnThreadGetRemoteDeviceEvent() {
  const EVENT_HANDLE hEvent = m_hEvent.load();
  while (!m_stopEvent.TryTake()) {
    // One failed event must not end the thread: an exception is traced and the loop goes on with
    // the next wait.
    try {
      __WaitForOneEvent(hEvent);
    } catch (const std::exception& e) {
      QN_TRACE(e.what(), kThreadFunction);
    } catch (const GenICam::GenericException& e) {
      QN_TRACE(e.what(), kThreadFunction);
    } catch (...) {
      QN_TRACE("{UnKnown Exception}", kThreadFunction);
    }
  }
}

void CRemoteDeviceEvent::__WaitForOneEvent(EVENT_HANDLE hEvent) {
  // In: the capacity; out: the bytes written. It starts from the full size each time, so a short
  // event does not shrink the room for the next one.
  size_t nSize = m_vecEventData.size();
  const GC_ERROR nStatus = m_pLib->EventGetData(hEvent, m_vecEventData.data(), &nSize, kWaitSliceMs);
  if (nStatus == GC_ERR_SUCCESS) {
    // The producer's size describes our buffer: never more than the buffer holds.
    __DeliverEvent(hEvent, std::min(nSize, m_vecEventData.size()));
  } else if (nStatus != GC_ERR_TIMEOUT && nStatus != GC_ERR_ABORT) {
    GENTL_TRACE_IF_FAILED(nStatus, m_pLib, kThreadFunction);
    vexa::platform::SleepMilliseconds(kErrorPauseMs);
  }
}

// Queries the same raw data twice, first for the numeric ID and then for the payload. If either
// query fails, the event is traced and dropped.
void CRemoteDeviceEvent::__DeliverEvent(EVENT_HANDLE hEvent, size_t nDataSize) {
  const uint8_t* pData = m_vecEventData.data();
  INFO_DATATYPE nType = INFO_DATATYPE_UINT64;
  uint64_t nEventID = 0;
  size_t nIDSize = sizeof(nEventID);
  GC_ERROR nStatus = m_pLib->EventGetDataInfo(hEvent, pData, nDataSize, EVENT_DATA_NUMID, &nType, &nEventID, &nIDSize);
  if (nStatus != GC_ERR_SUCCESS) {
    GENTL_TRACE_IF_FAILED(nStatus, m_pLib, kThreadFunction);
    return;
  }
  nType = INFO_DATATYPE_BUFFER;
  size_t nPayloadSize = m_vecEventPayload.size();
  nStatus = m_pLib->EventGetDataInfo(hEvent, pData, nDataSize, EVENT_DATA_VALUE, &nType, m_vecEventPayload.data(),
                                     &nPayloadSize);
  if (nStatus != GC_ERR_SUCCESS) {
    GENTL_TRACE_IF_FAILED(nStatus, m_pLib, kThreadFunction);
    return;
  }
  // With a 64-byte buffer and a reported size of 80, 64 bytes are delivered.
  nPayloadSize = std::min(nPayloadSize, m_vecEventPayload.size());
  m_adapter.DeliverMessage(m_vecEventPayload.data(), static_cast<uint32_t>(nPayloadSize), nEventID);
}
