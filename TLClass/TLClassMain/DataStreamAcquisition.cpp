// Start and stop of a data stream's acquisition, the buffer count and the caller's buffers.
#include <GenICam/GCException.h>

#include "DataStream.h"
#include "DebugTrace.h"
#include "GenTLErrrorCodeVerifier.h"
#include "GenTLLib.h"
#include "Helper.h"
#include "InstanceEventFactory.h"
#include "Log.h"
#include "NewBufferEvent.h"
#include "QnException.h"

namespace {

constexpr uint64_t kAutoBufferBytes = 8388608;    // 8 MiB of buffers by default
constexpr uint64_t kMaxAutoBuffers = 450;
// Used twice by the automatic count: ten buffers are chosen while they fit into this total, and a
// single payload that reaches it gets only two.
constexpr uint64_t kLargeBufferBytes = 134217728;  // 128 MiB
constexpr const char* kTLParamsLocked = "TLParamsLocked";

// Undoes the registration of the new-buffer event unless disarmed.
class CEventHandleAgency : public CDataStream::CAgency {
 public:
  explicit CEventHandleAgency(CNativeNewBufferEvent* pEvent) : m_pEvent(pEvent) {}
  ~CEventHandleAgency() {
    if (m_bArmed) m_pEvent->UnregisterEventBufferHandle();
  }

 private:
  CNativeNewBufferEvent* m_pEvent;
};

}  // namespace

// ---- rollback guards ----

CDataStream::CStreamTLParamsLockedAgency::CStreamTLParamsLockedAgency(CFeatureControl* pFeatureControl)
    : m_pFeatureControl(pFeatureControl) {
  // A stream without the node passes without being locked. If DoSetInt throws, the constructor has
  // not finished, so this guard's destructor does not run; the guards built before it still do.
  if (m_pFeatureControl != nullptr && m_pFeatureControl->IsNodeExist(kTLParamsLocked)) {
    m_pFeatureControl->DoSetInt(kTLParamsLocked, 1);
  }
}

CDataStream::CStreamTLParamsLockedAgency::~CStreamTLParamsLockedAgency() {
  if (!m_bArmed || m_pFeatureControl == nullptr) return;
  // An exception leaving a destructor would end the process, above all here, where the guard
  // normally runs while another exception is already on its way. So a failed unlock is only
  // traced.
  try {
    if (m_pFeatureControl->IsNodeExist(kTLParamsLocked)) m_pFeatureControl->DoSetInt(kTLParamsLocked, 0);
  } catch (const std::exception& e) {
    QN_TRACE(e.what(), "CDataStream::CStreamTLParamsLockedAgency");
  } catch (const GenICam::GenericException& e) {
    QN_TRACE(e.what(), "CDataStream::CStreamTLParamsLockedAgency");
  }
}

CDataStream::CDSFlushQueueAgency::~CDSFlushQueueAgency() {
  // On a failed start this runs before CAnnounceBuffersAgency, which was built earlier: the queues
  // are emptied first, then the buffers are revoked.
  if (m_bArmed) {
    GENTL_TRACE_IF_FAILED(m_pLib->DSFlushQueue(m_hStream, ACQ_QUEUE_ALL_DISCARD), m_pLib, "CDataStream::CDSFlushQueueAgency");
  }
}

CDataStream::CDSStartAcquisitionAgency::~CDSStartAcquisitionAgency() {
  if (m_bArmed) {
    GENTL_TRACE_IF_FAILED(m_pLib->DSStopAcquisition(m_hStream, m_nStopFlags), m_pLib,
                          "CDataStream::CDSStartAcquisitionAgency");
  }
}

// ---- capture threads ----

std::vector<CDataStream::EventPtr> CDataStream::__ReleaseRetiredNewBufferEvents() {
  // Call with the stream lock held, since the list is edited here. The result holds only threads
  // worth waiting for: a caller on a retired capture thread is left out, otherwise it would wait
  // for its own end.
  const uint32_t nSelf = vexa::platform::CurrentThreadId();
  std::vector<EventPtr> vecRunning;
  for (auto it = m_vecRetiredEvents.begin(); it != m_vecRetiredEvents.end();) {
    if ((*it)->GetThreadId() == nSelf) {
      ++it;  // the caller's own thread: it ends after the callback that called us
    } else if ((*it)->IsThreadRunning()) {
      // The copied pointer keeps the event alive after the caller has left the lock, even if
      // another thread removes it from the list meanwhile.
      vecRunning.push_back(*it);
      ++it;
    } else {
      it = m_vecRetiredEvents.erase(it);  // ended: the delete joins at once
    }
  }
  return vecRunning;
}

// Repeats until a pass finds nothing to wait for, because a callback may stop and restart its
// stream and so retire a further thread. Call it without the stream lock: a running callback that
// needs this lock could not end otherwise.
void CDataStream::__WaitRetiredNewBufferEvents() {
  for (;;) {
    std::vector<EventPtr> vecRunning;
    {
      CScopedLock lock(m_csStream);
      vecRunning = __ReleaseRetiredNewBufferEvents();
    }
    if (vecRunning.empty()) return;
    // without the stream lock: the callbacks still running may call back into the stream
    for (const auto& pEvent : vecRunning) pEvent->WaitForThread();
  }
}

// Needs the stream lock and a non-null event. The running object moves to the retired list, which
// keeps it alive until its thread has ended, and a copy takes its place for the next start.
void CDataStream::__RetireIfRunning() {
  if (!m_pNewBufferEvent->IsThreadRunning()) return;
  m_vecRetiredEvents.push_back(m_pNewBufferEvent);
  m_pNewBufferEvent = std::make_shared<CNewBufferEvent>(*m_pNewBufferEvent);
}

void CDataStream::__StopNewBufferEvent() {
  // m_bAcquiring is cleared by __StopTLAcquisition, so this must run before it; in the other order
  // the call returns here and the capture thread is not told to stop.
  if (!m_bAcquiring || !m_pNewBufferEvent) return;
  m_pNewBufferEvent->StopGetNewBuffer(false);
  m_pNewBufferEvent->GetNativeEvent()->UnregisterEventBufferHandle();
  __RetireIfRunning();
}

void CDataStream::StopNewBufferEvent() {
  CScopedLock lock(m_csStream);
  __StopNewBufferEvent();
}

// ---- start ----

void CDataStream::DoStartDataStreamAcqusition(TLClass::IBufferInitInfo* pInitInfo) {
  for (;;) {
    // Tested before the wait as well, so a start while already acquiring returns without waiting
    // for retired threads.
    if (m_bAcquiring) return;
    __WaitRetiredNewBufferEvents();
    // The wait above ran without the lock, so everything is tested again under it: another thread
    // may have started, closed or begun closing the stream. The continue below leaves this scope
    // and so gives up the lock before waiting again.
    CScopedLock lock(m_csStream);
    if (m_bAcquiring) return;
    if (!m_bOpened || m_bClosing) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", "Can not start stream acquisition before open it");
      QN_THROW(CUnexpectedError, "Can not start stream acquisition before open it",
               "CDataStream::DoStartDataStreamAcqusition");
    }
    // a stop from a callback may have retired another running thread meanwhile
    if (!__ReleaseRetiredNewBufferEvents().empty()) continue;
    __StartAcquisition(pInitInfo);
    return;
  }
}

// Call with the stream lock held and the stream open. Each step is followed by a guard that undoes
// it, and an exception destroys the armed guards in reverse order: producer, queues,
// announcements, capture thread, TLParamsLocked, event registration.
void CDataStream::__StartAcquisition(TLClass::IBufferInitInfo* pInitInfo) {
  if (pInitInfo == nullptr) QN_THROW(CInvalidParameterError, "NULL Pointer", "CDataStream::DoStartDataStreamAcqusition");
  // Created at the first start and used again by later ones, unless __RetireIfRunning has put a
  // copy in its place.
  if (!m_pNewBufferEvent) m_pNewBufferEvent = CInstanceEventFactory::GetInstance()->CreateNewBufferEvent(m_pLib);
  CNativeNewBufferEvent* pNative = m_pNewBufferEvent->GetNativeEvent();
  const DS_HANDLE hStream = m_hStream;
  // Set while the event is not registered: no thread can be past its wait's first test.
  pNative->SetSliceCheck([this] { __ThrowIfDeviceOffline(); });
  pNative->RegisterEventBufferHandle(hStream);
  CEventHandleAgency eventAgency(pNative);
  // Locked before the payload size is read, so the buffers are sized with the parameters already
  // locked.
  CStreamTLParamsLockedAgency lockedAgency(m_pFeatureControl.get());
  // The caller's buffers cannot be resized or multiplied here, so they are only checked; library
  // buffers are fitted to the payload size.
  if (m_bUserBufferMode) {
    __CheckBuffers(pInitInfo->GetPayloadSize());
  } else {
    __AllocateBuffers(pInitInfo->GetPayloadSize());
  }
  // The capture side is ready before the producer delivers anything. A callback that stops the
  // stream this early waits at the stream lock until this start is through, and then finds
  // m_bAcquiring set.
  m_pNewBufferEvent->StartGetNewBuffer(pInitInfo, &m_chunkAdapter);
  struct CCaptureAgency : CAgency {
    CDataStream& stream;
    explicit CCaptureAgency(CDataStream& s) : stream(s) {}
    ~CCaptureAgency() {
      if (!m_bArmed) return;
      stream.m_pNewBufferEvent->StopGetNewBuffer(false);  // joined later, never under the lock
      stream.__RetireIfRunning();
    }
  } captureAgency(*this);
  CAnnounceBuffersAgency announceAgency(*this);  // armed first: a partial announce is undone too
  std::vector<CNativeNewBufferEvent::CAnnouncedBuffer> vecAnnounced;
  vecAnnounced.reserve(m_vecBuffers.size());
  // Announcing comes after allocation because it hands the memory to the producer. The handle is
  // read after AnnounceBuffer, and the list keeps the order of m_vecBuffers.
  for (const auto& pBuffer : m_vecBuffers) {
    pBuffer->AnnounceBuffer();
    vecAnnounced.push_back({pBuffer.get(), pBuffer->GetHandle(), pBuffer->GetMemory(), static_cast<size_t>(pBuffer->GetSize())});
  }
  // Must be complete before DSStartAcquisition, as the first filled buffer can arrive as soon as
  // the producer runs.
  pNative->SetAnnouncedBuffers(std::move(vecAnnounced));  // what the capture side accepts
  // Announced buffers are not queued by themselves; this moves them to the input pool, without
  // which the producer would have nothing to fill.
  GENTL_THROW_IF_FAILED(m_pLib->DSFlushQueue(hStream, ACQ_QUEUE_ALL_TO_INPUT), m_pLib,
                        "CDataStream::DoStartDataStreamAcqusition");
  CDSFlushQueueAgency flushAgency(m_pLib, hStream);
  // GENTL_INFINITE sets no limit on the number of buffers, so acquisition runs until it is
  // stopped.
  GENTL_THROW_IF_FAILED(m_pLib->DSStartAcquisition(hStream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), m_pLib,
                        "CDataStream::DoStartDataStreamAcqusition");
  CDSStartAcquisitionAgency startAgency(m_pLib, hStream);
  // Set only after the last step that can fail, since both stop functions take it as proof that
  // there is something to undo. From here on they do the undoing, so the guards are disarmed.
  m_bAcquiring = true;
  startAgency.Disarm();
  flushAgency.Disarm();
  announceAgency.Disarm();
  captureAgency.Disarm();
  lockedAgency.Disarm();
  eventAgency.Disarm();
}

// ---- buffers for a start ----

uint64_t CDataStream::CalculateBufferNumber(uint64_t nPayloadSize) {
  // nPayloadSize must not be 0; __GetBufferNumber tests that first. Examples: 10000 bytes give
  // 838, cut to 450; 100000 bytes give 83; 1 MiB gives 8, which is below ten and is raised to 10
  // on the next lines.
  const uint64_t n = std::min(kAutoBufferBytes / nPayloadSize, kMaxAutoBuffers);
  if (n >= 10) return n;
  // The limit is 13421772 bytes. A payload of 20 MiB is above it and gets 4 buffers, one of 128
  // MiB or more gets 2.
  if (nPayloadSize <= kLargeBufferBytes / 10) return 10;  // ten buffers fit in 128 MiB
  return nPayloadSize < kLargeBufferBytes ? 4 : 2;
}

uint64_t CDataStream::__GetBufferNumber(uint64_t nPayloadSize, const GENTL_DATASTREAM_INFO& info) {
  if (nPayloadSize == 0) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", "Current PayloadSize is 0");
    QN_THROW(CUnexpectedError, "Current PayloadSize is 0", "CDataStream::__GetBufferNumber");
  }
  if (info.bMinAnnounceValid && info.bMaxAnnounceValid && info.nMinAnnounce > info.nMaxAnnounce) {
    // A minimum no count can meet: raising the count to it would allocate without a bound.
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", "Acquisition buffers is greater than the maximum");
    QN_THROW(COutOfRangeError, "Acquisition buffers is greater than the maximum " + std::to_string(info.nMaxAnnounce),
             "CDataStream::__GetBufferNumber");
  }
  // Read once, so that the choice and the log line agree even if another thread sets a new count
  // meanwhile.
  const uint64_t nRequested = m_nRequestedBufferCount;
  uint64_t nCount = nRequested != 0 ? nRequested : CalculateBufferNumber(nPayloadSize);
  // The producer's limits win over the requested and the automatic count: 450 with a maximum of 64
  // becomes 64, and 2 with a minimum of 4 becomes 4. When both limits are valid they are known to
  // be in order here, so the second step cannot exceed the maximum.
  if (info.bMaxAnnounceValid && nCount > info.nMaxAnnounce) nCount = info.nMaxAnnounce;
  if (info.bMinAnnounceValid && nCount < info.nMinAnnounce) nCount = info.nMinAnnounce;
  QN_LOG_INFO(m_strDeviceID.c_str(), "[CalculateBuffersNum:%llu UserSetBufferNum:%llu]",
              static_cast<unsigned long long>(nCount), static_cast<unsigned long long>(nRequested));
  return nCount;
}

void CDataStream::__AllocateBuffers(uint64_t nPayloadSize) {
  // The chunk adapter may still be attached to the memory of one of these buffers, so it lets go
  // before any of them is erased or resized.
  m_chunkAdapter.DetachBuffer();
  const GENTL_DATASTREAM_INFO info = __QueryInfo();
  const uint64_t nCount = __GetBufferNumber(nPayloadSize, info);
  while (m_vecBuffers.size() < nCount) m_vecBuffers.push_back(std::make_unique<CBuffer>(m_pLib, m_hStream, false));
  // Goes from the back, so an erase does not move entries still to be visited: with 8 buffers and
  // a count of 5 it takes indexes 7, 6 and 5. The list can stay longer than nCount when a revoke
  // is refused.
  for (size_t i = m_vecBuffers.size(); i > nCount; --i) {
    // a buffer that the producer will not give back stays in the list with its memory
    if (__RevokeWithRetry(*m_vecBuffers[i - 1])) m_vecBuffers.erase(m_vecBuffers.begin() + static_cast<ptrdiff_t>(i - 1));
  }
  // Sizes are compared after rounding up, so a small change of payload need not touch the buffers:
  // with an alignment of 4096, payloads of 10000 and 12000 both become 12288.
  const uint64_t nAlignedSize = __AlignedSize(nPayloadSize, info);
  const uint64_t nAlignment = info.bBufferAlignmentValid ? info.nBufferAlignment : 0;
  for (const auto& pBuffer : m_vecBuffers) {
    if (pBuffer->GetSize() != nAlignedSize) __RevokeWithRetry(*pBuffer);
    pBuffer->AllocateBuffer(nAlignedSize, nAlignment);
  }
  QN_LOG_INFO(m_strDeviceID.c_str(), "[__AllocateBuffers success! buffer numbers:%llu, payload size:%llu]",
              static_cast<unsigned long long>(m_vecBuffers.size()), static_cast<unsigned long long>(nPayloadSize));
}

void CDataStream::__CheckBuffers(uint64_t nPayloadSize) {
  const GENTL_DATASTREAM_INFO info = __QueryInfo();
  // Unlike __GetBufferNumber this cannot adjust the count, as each buffer is memory the caller
  // registered; a count outside the producer's limits fails the start instead.
  const uint64_t nCount = m_vecBuffers.size();
  if (info.bMinAnnounceValid && nCount < info.nMinAnnounce) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", "Acquisition buffers is less than the minimum");
    QN_THROW(COutOfRangeError, "Acquisition buffers is less than the minimum " + std::to_string(info.nMinAnnounce),
             "CDataStream::__CheckBuffers");
  }
  if (info.bMaxAnnounceValid && nCount > info.nMaxAnnounce) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", "Acquisition buffers is greater than the maximum");
    QN_THROW(COutOfRangeError, "Acquisition buffers is greater than the maximum " + std::to_string(info.nMaxAnnounce),
             "CDataStream::__CheckBuffers");
  }
  const uint64_t nAlignedSize = __AlignedSize(nPayloadSize, info);
  for (const auto& pBuffer : m_vecBuffers) {
    // Larger buffers are accepted, so the caller may register for the biggest payload and start
    // with smaller ones.
    if (pBuffer->GetSize() < nAlignedSize) {
      QN_THROW(CInvalidParameterError, "Buffer size is less than align payload size: " + std::to_string(nAlignedSize),
               "CDataStream::__CheckBuffers");
    }
  }
}

// ---- stop ----

void CDataStream::__RevokeBuffers() {
  // Works in two passes. A buffer that is refused while still announced is remembered, the queues
  // are discarded, and it is tried again. The plain pointers hold because m_vecBuffers is not
  // changed here.
  std::vector<CBuffer*> vecRefused;
  for (const auto& pBuffer : m_vecBuffers) {
    // An error for a buffer that is not announced is ignored: after an announce that failed
    // halfway, the rest of the list has nothing to revoke.
    if (pBuffer->RevokeBuffer() != GC_ERR_SUCCESS && pBuffer->IsAnnounced()) vecRefused.push_back(pBuffer.get());
  }
  if (vecRefused.empty()) return;
  GENTL_TRACE_IF_FAILED(m_pLib->DSFlushQueue(m_hStream, ACQ_QUEUE_ALL_DISCARD), m_pLib, "CDataStream::__RevokeBuffers");
  // what is refused again stays announced with its memory until a later revoke or the close
  for (CBuffer* pBuffer : vecRefused) pBuffer->RevokeBuffer();
}

void CDataStream::__SetTLParamsLocked(int64_t nValue) {
  // Failures are logged and go no further, so that __StopTLAcquisition still reaches its last line
  // and clears m_bAcquiring.
  try {
    if (m_pFeatureControl && m_pFeatureControl->IsNodeExist(kTLParamsLocked)) {
      m_pFeatureControl->DoSetInt(kTLParamsLocked, nValue);
    }
  } catch (const std::exception& e) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", e.what());
    QN_TRACE(e.what(), "CDataStream::__StopTLAcquisition");
  } catch (const GenICam::GenericException& e) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", e.what());
    QN_TRACE(e.what(), "CDataStream::__StopTLAcquisition");
  }
}

void CDataStream::__StopTLAcquisition() {
  if (!m_bAcquiring) return;
  const DS_HANDLE hStream = m_hStream;
  // The order matters: the producer stops filling, then its queues are emptied, then the buffers
  // can be revoked. KILL does not wait for the buffer being filled. A failing call is traced and
  // the next one still runs.
  GENTL_TRACE_IF_FAILED(m_pLib->DSStopAcquisition(hStream, ACQ_STOP_FLAGS_KILL), m_pLib, "CDataStream::__StopTLAcquisition");
  GENTL_TRACE_IF_FAILED(m_pLib->DSFlushQueue(hStream, ACQ_QUEUE_ALL_DISCARD), m_pLib, "CDataStream::__StopTLAcquisition");
  __RevokeBuffers();
  __SetTLParamsLocked(0);
  // Cleared last, so IsAcquiring, which takes no lock, turns false only after the buffers were
  // revoked and the parameters unlocked.
  m_bAcquiring = false;
}

void CDataStream::DoStopDataStreamAcqusition() {
  CScopedLock lock(m_csStream);
  __StopTLAcquisition();
}

// ---- buffer count and the caller's buffers ----

void CDataStream::SetAcqusitionBufferNumber(uint64_t nCount) {
  const GENTL_DATASTREAM_INFO info = __QueryInfo();
  if (info.bMinAnnounceValid && nCount < info.nMinAnnounce) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", "Acquisition buffers is less than the minimum");
    QN_THROW(COutOfRangeError, "Acquisition buffers is less than the minimum", "CDataStream::SetAcqusitionBufferNumber");
  }
  // Read by the next start that allocates library buffers; the present buffers do not change. In
  // user buffer mode the number of registered buffers counts instead. A count above the maximum is
  // stored and lowered at the start.
  m_nRequestedBufferCount = nCount;
}

void CDataStream::DoRegisterBuffer(void* pAddress, uint64_t nSize, void* pUserPointer, uint64_t nPayloadSize) {
  if (pAddress == nullptr) QN_THROW(CInvalidParameterError, "Buffer is NULL", "CDataStream::DoRegisterBuffer");
  const GENTL_DATASTREAM_INFO info = __QueryInfo();
  // An alignment of 0 means no demand and must be sorted out before the modulo. Address and size
  // both have to be multiples: with 4096, a size of 10000 is refused and 12288 passes.
  if (info.bBufferAlignmentValid && info.nBufferAlignment != 0 &&
      (reinterpret_cast<uintptr_t>(pAddress) % info.nBufferAlignment != 0 || nSize % info.nBufferAlignment != 0)) {
    QN_THROW(CInvalidParameterError, "Buffer address or size need align to " + std::to_string(info.nBufferAlignment),
             "CDataStream::DoRegisterBuffer");
  }
  const uint64_t nAlignedSize = __AlignedSize(nPayloadSize, info);
  if (nSize < nAlignedSize) {
    QN_THROW(CInvalidParameterError, "Buffer size is less than align payload size: " + std::to_string(nAlignedSize),
             "CDataStream::DoRegisterBuffer");
  }
  __WaitRetiredNewBufferEvents();  // no callback may still read a library buffer we free
  CScopedLock lock(m_csStream);
  if (m_bUserBufferMode) {
    for (const auto& pBuffer : m_vecBuffers) {
      // Registering a known address again changes nothing: the first size and user pointer stay.
      if (pBuffer->GetMemory() == pAddress) return;
    }
  }
  // Announced before the library buffers are touched, so a producer that rejects the caller's
  // memory leaves the stream as it was.
  auto pNew = std::make_unique<CBuffer>(m_pLib, m_hStream, true);
  pNew->AnnounceExternBuffer(pAddress, nSize, pUserPointer);
  if (!m_bUserBufferMode) {
    for (const auto& pBuffer : m_vecBuffers) {
      // A refusal leaves the list and the mode as they are, so no memory the producer still holds
      // is freed.
      if (!__RevokeWithRetry(*pBuffer)) {
        QN_THROW_CODE(GC_ERR_RESOURCE_IN_USE, "The producer still holds a buffer of the library",
                      "CDataStream::DoRegisterBuffer");
      }
    }
    // The adapter must let go of the library memory before clear() frees it; the mode changes only
    // once no library buffer is left.
    __DetachChunkBuffer("DoRegisterBuffer");
    m_vecBuffers.clear();
    m_bUserBufferMode = true;
  }
  m_vecBuffers.push_back(std::move(pNew));
}

void CDataStream::DoUnRegisterBuffer(void* pAddress) {
  __WaitRetiredNewBufferEvents();  // no stopped callback may still hold the buffer object
  CScopedLock lock(m_csStream);
  if (!m_bUserBufferMode) QN_THROW(CInvalidAccessError, "No register buffer", "CDataStream::DoUnRegisterBuffer");
  if (pAddress == nullptr) QN_THROW(CInvalidParameterError, "Buffer is NULL", "CDataStream::DoUnRegisterBuffer");
  for (auto it = m_vecBuffers.begin(); it != m_vecBuffers.end(); ++it) {
    if ((*it)->GetMemory() != pAddress) continue;
    // Once this succeeds the producer has let go of the memory and the entry can be erased. The
    // memory itself remains the caller's.
    if (!__RevokeWithRetry(**it)) {
      // the producer may still write to it: the caller must not get it back
      QN_THROW_CODE(GC_ERR_RESOURCE_IN_USE, "The producer still holds the buffer", "CDataStream::DoUnRegisterBuffer");
    }
    m_vecBuffers.erase(it);
    // Without this the next start would check an empty list of user buffers instead of allocating
    // library ones.
    if (m_vecBuffers.empty()) m_bUserBufferMode = false;
    return;
  }
  QN_THROW(CInvalidParameterError, "Buffer is not registered", "CDataStream::DoUnRegisterBuffer");
}
