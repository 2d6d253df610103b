#include "NativeNewBufferEvent.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

#include "Buffer.h"
#include "DebugTrace.h"
#include "GenTLErrrorCodeVerifier.h"
#include "GenTLLib.h"
#include "Helper.h"
#include "Log.h"
#include "QnException.h"
#include "platform/Clock.h"

namespace {

// Counts a thread inside GetBuffer for its lifetime.
class CWaiterCount {
 public:
  explicit CWaiterCount(std::atomic<int>& nCount) : m_nCount(nCount) { m_nCount.fetch_add(1); }
  ~CWaiterCount() { m_nCount.fetch_sub(1); }
  CWaiterCount(const CWaiterCount&) = delete;
  CWaiterCount& operator=(const CWaiterCount&) = delete;

 private:
  std::atomic<int>& m_nCount;
};

}  // namespace

CNativeNewBufferEvent::CNativeNewBufferEvent(CGenTLLib* pLib) : m_pLib(pLib) {}

CNativeNewBufferEvent::~CNativeNewBufferEvent() { UnregisterEventBufferHandle(); }

CNativeNewBufferEvent::CGCRegisterEventAgency::~CGCRegisterEventAgency() {
  if (m_bArmed) {
    GENTL_TRACE_IF_FAILED(m_pLib->GCUnregisterEvent(m_hStream, EVENT_NEW_BUFFER), m_pLib,
                          "CNativeNewBufferEvent::CGCRegisterEventAgency");
  }
}

void CNativeNewBufferEvent::__CopyBufferInitInfo(const TLClass::IBufferInitInfo* pInitInfo) {
  m_initInfo.SetPayloadSize(pInitInfo->GetPayloadSize());
  m_initInfo.SetWidth(pInitInfo->GetWidth());
  m_initInfo.SetHeight(pInitInfo->GetHeight());
  m_initInfo.SetOffsetX(pInitInfo->GetOffsetX());
  m_initInfo.SetOffsetY(pInitInfo->GetOffsetY());
  m_initInfo.SetPixelFormat(pInitInfo->GetPixelFormat());
  m_initInfo.SetChunkModeActive(pInitInfo->GetChunkModeActive());
  m_initInfo.SetFrameGeometryWanted(pInitInfo->GetFrameGeometryWanted());
}

void CNativeNewBufferEvent::RegisterNewBufferEvent(const TLClass::IBufferInitInfo* pInitInfo,
                                                   GenApi::CChunkAdapter* pChunkAdapter) {
  if (m_bParametersRegistered) return;
  if (pInitInfo != nullptr) __CopyBufferInitInfo(pInitInfo);
  m_pChunkAdapter = pChunkAdapter;
  m_bParametersRegistered = true;
  QN_LOG_INFO("", "[%s]", "RegisterNewBufferEvent success!");
}

void CNativeNewBufferEvent::UnregisterNewBufferEvent() {
  if (!m_bParametersRegistered) return;
  KillWaits();  // a waiter may be reading the parameters
  __ForgetAnnouncedBuffers();
  m_pChunkAdapter = nullptr;
  m_initInfo = TLClass::CBufferInitInfo();
  m_bParametersRegistered = false;
  QN_LOG_INFO("", "[%s]", "UnregisterNewBufferEvent success!");
}

void CNativeNewBufferEvent::RegisterEventBufferHandle(DS_HANDLE hStream) {
  if (m_bEventRegistered) return;
  EVENT_HANDLE hEvent = nullptr;
  GENTL_THROW_IF_FAILED(m_pLib->GCRegisterEvent(hStream, EVENT_NEW_BUFFER, &hEvent), m_pLib,
                        "CNativeNewBufferEvent::RegisterEventBufferHandle");
  CGCRegisterEventAgency agency(m_pLib, hStream);
  m_hStream = hStream;
  m_bWaitsKilled = false;
  m_hNewBufferEvent = hEvent;
  m_bEventRegistered = true;
  agency.Disarm();
  QN_LOG_INFO("", "[%s]", "RegisterEventBufferHandle success!");
}

void CNativeNewBufferEvent::UnregisterEventBufferHandle() {
  if (!m_bEventRegistered) return;
  KillWaits();
  __ForgetAnnouncedBuffers();
  GENTL_TRACE_IF_FAILED(m_pLib->GCUnregisterEvent(m_hStream, EVENT_NEW_BUFFER), m_pLib,
                        "CNativeNewBufferEvent::UnregisterEventBufferHandle");
  m_hNewBufferEvent = nullptr;
  m_hStream = nullptr;
  m_bEventRegistered = false;
  QN_LOG_INFO("", "[%s]", "UnregisterEventBufferHandle success!");
}

void CNativeNewBufferEvent::EventKill() {
  const EVENT_HANDLE hEvent = m_hNewBufferEvent.load();
  if (hEvent == nullptr) return;
  GENTL_TRACE_IF_FAILED(m_pLib->EventKill(hEvent), m_pLib, "CNativeNewBufferEvent::EventKill");
}

void CNativeNewBufferEvent::KillWaits() {
  m_bWaitsKilled = true;
  // A waiter counted before the flag was set may not have reached the producer's wait yet;
  // kill again until every one has left.
  while (m_nWaiters.load() > 0) {
    EventKill();
    vexa::platform::SleepMilliseconds(1);
  }
}

void CNativeNewBufferEvent::SetAnnouncedBuffers(std::vector<CAnnouncedBuffer> vecBuffers) {
  std::sort(vecBuffers.begin(), vecBuffers.end(),
            [](const CAnnouncedBuffer& a, const CAnnouncedBuffer& b) { return std::less<CBuffer*>()(a.pBuffer, b.pBuffer); });
  m_vecTables.push_back(std::make_unique<const BufferTable>(std::move(vecBuffers)));
  m_pAnnounced.store(m_vecTables.back().get(), std::memory_order_release);
}

void CNativeNewBufferEvent::__ForgetAnnouncedBuffers() {
  m_pAnnounced.store(nullptr, std::memory_order_release);
  m_vecTables.clear();  // the callers have ended every wait first
}

const CNativeNewBufferEvent::CAnnouncedBuffer* CNativeNewBufferEvent::__FindAnnounced(
    const EVENT_NEW_BUFFER_DATA& data) const {
  const BufferTable* pTable = m_pAnnounced.load(std::memory_order_acquire);
  if (pTable == nullptr) return nullptr;
  auto* pBuffer = static_cast<CBuffer*>(data.pUserPointer);
  auto it = std::lower_bound(pTable->begin(), pTable->end(), pBuffer, [](const CAnnouncedBuffer& a, CBuffer* p) {
    return std::less<CBuffer*>()(a.pBuffer, p);
  });
  if (it == pTable->end() || it->pBuffer != pBuffer || it->hBuffer != data.BufferHandle) return nullptr;
  return &*it;
}

CBuffer* CNativeNewBufferEvent::GetBuffer(GENTL_BUFFER_INFO* pInfo, uint32_t nTimeoutMs, bool bThrowOnError) {
  CWaiterCount waiter(m_nWaiters);
  const EVENT_HANDLE hEvent = m_hNewBufferEvent.load();
  if (hEvent == nullptr) {
    QN_LOG_ERROR("", "[%s]", "m_hNewBufferEvent should not be NULL");
    QN_THROW(CInvalidCallError, "m_hNewBufferEvent should not be NULL", "CNativeNewBufferEvent::GetBuffer");
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
  uint64_t nLeftMs = nTimeoutMs;
  for (;;) {
    if (m_bWaitsKilled.load()) {
      if (!bThrowOnError) return nullptr;
      QN_THROW_CODE(GC_ERR_ABORT, "NewBufferEvent has been stopped", "CNativeNewBufferEvent::GetBuffer");
    }
    // In slices: a stop ends the wait within one slice even when the producer ignores the
    // kill, and the slice check (device offline) runs between them.
    const uint64_t nSliceMs = std::min<uint64_t>(nLeftMs, kMaxSliceMs);
    EVENT_NEW_BUFFER_DATA data{};
    size_t nSize = sizeof(data);
    const GC_ERROR nStatus = m_pLib->EventGetData(hEvent, &data, &nSize, nSliceMs);
    if (nStatus == GC_ERR_SUCCESS) {
      if (data.pUserPointer == nullptr) {
        QN_LOG_ERROR("", "%s", "pUserPointer should not be NULL");
        QN_THROW(CUnexpectedError, "pUserPointer should not be NULL", "CNativeNewBufferEvent::GetBuffer");
      }
      if (const CAnnouncedBuffer* pAnnounced = __FindAnnounced(data)) {
        __DescribeBuffer(*pAnnounced, pInfo);
        return pAnnounced->pBuffer;
      }
      // Not ours to read or to queue: a faulty producer, or a buffer of another stream.
      QN_TRACE(FormatString("Dropped a buffer this stream did not announce (handle %p, private pointer %p)",
                            data.BufferHandle, data.pUserPointer),
               "CNativeNewBufferEvent::GetBuffer");
    } else if (nStatus != GC_ERR_TIMEOUT || nSliceMs == nLeftMs) {
      if (bThrowOnError) GENTL_THROW_IF_FAILED(nStatus, m_pLib, "CNativeNewBufferEvent::GetBuffer");
      return nullptr;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    nLeftMs = left.count() > 0 ? static_cast<uint64_t>(left.count()) : 0;
    if (nStatus == GC_ERR_TIMEOUT && nLeftMs > 0 && m_fnSliceCheck && !m_bWaitsKilled.load()) {
      if (!bThrowOnError) {
        try {
          m_fnSliceCheck();
        } catch (...) {
          return nullptr;
        }
      } else {
        m_fnSliceCheck();
      }
    }
    if (nStatus == GC_ERR_TIMEOUT && nLeftMs == 0) {
      if (bThrowOnError) GENTL_THROW_IF_FAILED(nStatus, m_pLib, "CNativeNewBufferEvent::GetBuffer");
      return nullptr;
    }
  }
}

void CNativeNewBufferEvent::SetSliceCheck(std::function<void()> fnCheck) { m_fnSliceCheck = std::move(fnCheck); }

void CNativeNewBufferEvent::__DescribeBuffer(const CAnnouncedBuffer& buffer, GENTL_BUFFER_INFO* pInfo) const {
  CBufferInformationFromHandle source(m_hStream, buffer.hBuffer, m_pLib);
  // Chunk mode takes the geometry of the start record below: nothing to ask of it.
  if (m_initInfo.GetFrameGeometryWanted() && !m_initInfo.GetChunkModeActive()) {
    *pInfo = source.GetFrameInformation(buffer.pMemory, buffer.nSize, buffer.pBuffer,
                                        {EBufferLayout::Height, EBufferLayout::Width, EBufferLayout::PixelFormat});
  } else {
    *pInfo = source.GetFrameInformation(buffer.pMemory, buffer.nSize, buffer.pBuffer);
  }
  pInfo->nPayloadSize = static_cast<size_t>(m_initInfo.GetPayloadSize());
  if (m_initInfo.GetChunkModeActive()) {
    pInfo->SetLayout(EBufferLayout::Width, m_initInfo.GetWidth());
    pInfo->SetLayout(EBufferLayout::Height, m_initInfo.GetHeight());
    pInfo->SetLayout(EBufferLayout::OffsetX, m_initInfo.GetOffsetX());
    pInfo->SetLayout(EBufferLayout::OffsetY, m_initInfo.GetOffsetY());
    pInfo->SetLayout(EBufferLayout::PixelFormat, m_initInfo.GetPixelFormat());
  }
  pInfo->ClampToBuffer(buffer.nSize);
}
