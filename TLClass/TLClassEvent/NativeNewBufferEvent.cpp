#include "NativeNewBufferEvent.h"

#include <cstring>

#include "Buffer.h"
#include "GenTLErrrorCodeVerifier.h"
#include "GenTLLib.h"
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

CBuffer* CNativeNewBufferEvent::GetBuffer(GENTL_BUFFER_INFO* pInfo, uint32_t nTimeoutMs, bool bThrowOnError) {
  CWaiterCount waiter(m_nWaiters);
  const EVENT_HANDLE hEvent = m_hNewBufferEvent.load();
  if (hEvent == nullptr) {
    QN_LOG_ERROR("", "[%s]", "m_hNewBufferEvent should not be NULL");
    QN_THROW(CInvalidCallError, "m_hNewBufferEvent should not be NULL", "CNativeNewBufferEvent::GetBuffer");
  }
  if (m_bWaitsKilled.load()) {
    if (!bThrowOnError) return nullptr;
    QN_THROW_CODE(GC_ERR_ABORT, "NewBufferEvent has been stopped", "CNativeNewBufferEvent::GetBuffer");
  }
  EVENT_NEW_BUFFER_DATA data{};
  size_t nSize = sizeof(data);
  const GC_ERROR nStatus = m_pLib->EventGetData(hEvent, &data, &nSize, static_cast<uint64_t>(nTimeoutMs));
  if (nStatus != GC_ERR_SUCCESS) {
    if (bThrowOnError) GENTL_THROW_IF_FAILED(nStatus, m_pLib, "CNativeNewBufferEvent::GetBuffer");
    return nullptr;
  }
  auto* pBuffer = static_cast<CBuffer*>(data.pUserPointer);
  if (pBuffer == nullptr) {
    QN_LOG_ERROR("", "%s", "pUserPointer should not be NULL");
    QN_THROW(CUnexpectedError, "pUserPointer should not be NULL", "CNativeNewBufferEvent::GetBuffer");
  }
  *pInfo = CBufferInformationFromHandle(m_hStream, data.BufferHandle, m_pLib).GetBufferInformation();
  pInfo->nPayloadSize = static_cast<size_t>(m_initInfo.GetPayloadSize());
  if (m_initInfo.GetChunkModeActive()) {
    pInfo->nWidth = static_cast<size_t>(m_initInfo.GetWidth());
    pInfo->nHeight = static_cast<size_t>(m_initInfo.GetHeight());
    pInfo->nOffsetX = static_cast<size_t>(m_initInfo.GetOffsetX());
    pInfo->nOffsetY = static_cast<size_t>(m_initInfo.GetOffsetY());
    pInfo->nPixelFormat = m_initInfo.GetPixelFormat();
    pInfo->bWidthValid = pInfo->bHeightValid = pInfo->bOffsetXValid = pInfo->bOffsetYValid = true;
    pInfo->bPixelFormatValid = true;
  }
  return pBuffer;
}
