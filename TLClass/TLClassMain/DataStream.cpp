#include "DataStream.h"

#include <GenICam/GCException.h>

#include "DebugTrace.h"
#include "Device.h"
#include "GenTLErrrorCodeVerifier.h"
#include "GenTLInfoLists.h"
#include "GenTLLib.h"
#include "InstanceEventFactory.h"
#include "Log.h"
#include "NewBufferEvent.h"
#include "QnException.h"

CDataStream::CDataStream(CGenTLLib* pLib, const std::shared_ptr<CDevice>& pParent, DEV_HANDLE hDevice,
                         const std::string& strStreamID)
    : IDataStream(pLib), m_pParent(pParent), m_hDevice(hDevice), m_strStreamID(strStreamID), m_chunkAdapter(nullptr, 0) {
  if (!m_pParent) {
    QN_THROW(CInvalidParameterError,
             "Failed to create the object of CDataStream because the device object has been removed in the process of "
             "updating. Offline device or deficient bandwidth will lead to the status",
             "CDataStream::CDataStream");
  }
  m_strDeviceID = m_pParent->GetDeviceInfo().strDeviceID;
  m_pNewBufferEvent = CInstanceEventFactory::GetInstance()->CreateNewBufferEvent(pLib);
}

CDataStream::~CDataStream() {
  if (m_bOpened) {
    try {
      DoCloseDataStream();
    } catch (...) {
      QN_TRACE("Data stream destroyed while open could not be closed", "CDataStream::~CDataStream");
    }
  }
}

// ---- open and close ----

CDataStream::CAttachNodeMapAgency::CAttachNodeMapAgency(GenApi::CChunkAdapter& adapter, GenApi::INodeMap* pNodeMap)
    : m_adapter(adapter) {
  m_adapter.AttachNodeMap(pNodeMap);
}

CDataStream::CAttachNodeMapAgency::~CAttachNodeMapAgency() {
  if (!m_bArmed) return;
  try {
    m_adapter.DetachNodeMap();
  } catch (const std::exception& e) {
    QN_TRACE(e.what(), "CDataStream::CAttachNodeMapAgency");
  } catch (const GenICam::GenericException& e) {
    QN_TRACE(e.what(), "CDataStream::CAttachNodeMapAgency");
  }
}

CDataStream::CDevOpenDataStreamAgency::CDevOpenDataStreamAgency(CGenTLLib* pLib, DEV_HANDLE hDevice,
                                                                const std::string& strStreamID)
    : m_pLib(pLib) {
  DS_HANDLE hStream = nullptr;
  GENTL_THROW_IF_FAILED(m_pLib->DevOpenDataStream(hDevice, strStreamID.c_str(), &hStream), m_pLib,
                        "CDataStream::DoOpenDataStream");
  m_hStream = hStream;
}

CDataStream::CDevOpenDataStreamAgency::~CDevOpenDataStreamAgency() {
  if (m_bArmed) GENTL_TRACE_IF_FAILED(m_pLib->DSClose(m_hStream), m_pLib, "CDataStream::CDevOpenDataStreamAgency");
}

void CDataStream::DoOpenDataStream() {
  CScopedLock lock(m_csStream);
  if (m_bOpened) return;
  __OpenDataStream();
}

void CDataStream::__OpenDataStream() {
  GenApi::CNodeMapRef* pRemote = m_pParent->GetRemoteNodeMap();
  if (pRemote == nullptr || pRemote->_Ptr() == nullptr) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", "The node map of remote device  is invalid");
    QN_THROW(CUnexpectedError, "The node map of remote device  is invalid", "CDataStream::DoOpenDataStream");
  }
  CAttachNodeMapAgency attachAgency(m_chunkAdapter, pRemote->_Ptr());
  CDevOpenDataStreamAgency openAgency(m_pLib, m_hDevice, m_strStreamID);
  CLoadXMLAgency loadAgency(m_xmlAnalyzer, openAgency.GetHandle());
  _SetFeatureControl(std::make_unique<CFeatureControl>(m_xmlAnalyzer.GetNodeMap(), m_strDeviceID));
  m_hStream = openAgency.GetHandle();
  loadAgency.Disarm();
  openAgency.Disarm();
  attachAgency.Disarm();
  m_bOpened = true;
  QN_LOG_INFO(m_strDeviceID.c_str(), "[%s]", "DoOpenDataStream success!");
}

bool CDataStream::__IsCaptureThread(uint32_t nThreadId) {
  CScopedLock lock(m_csStream);
  if (m_pNewBufferEvent && m_pNewBufferEvent->GetThreadId() == nThreadId) return true;
  for (const auto& pEvent : m_vecRetiredEvents) {
    if (pEvent->GetThreadId() == nThreadId) return true;
  }
  return false;
}

void CDataStream::DoCloseDataStream() {
  if (__IsCaptureThread(vexa::platform::CurrentThreadId())) {
    // Closing would have to wait for the very callback that asks for it.
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", "Can't close the data stream in its capture callback");
    QN_THROW(CInvalidCallError, "Can't close the data stream in its capture callback", "CDataStream::DoCloseDataStream");
  }
  std::lock_guard<std::mutex> closeLock(m_mtxClose);
  {
    CScopedLock lock(m_csStream);
    if (!m_bOpened) return;
    m_bClosing = true;  // refuses starts until the close is done
    __StopNewBufferEvent();
  }
  struct CClosingFlag {
    std::atomic<bool>& bFlag;
    ~CClosingFlag() { bFlag = false; }
  } closing{m_bClosing};
  __WaitRetiredNewBufferEvents();
  {
    CScopedLock lock(m_csStream);
    __CloseDataStream();
  }
  // outside the stream lock, which is never held while taking a callback lock
  UnregisterNewBufferCallback();
}

void CDataStream::__CloseDataStream() {
  __StopTLAcquisition();
  __ReleaseRetiredNewBufferEvents();
  m_pFeatureControl.reset();
  m_xmlAnalyzer.ReleaseNodeMap();
  const GC_ERROR nStatus = m_pLib->DSClose(m_hStream);
  GENTL_TRACE_IF_FAILED(nStatus, m_pLib, "CDataStream::DoCloseDataStream");
  m_hStream = nullptr;
  __FreeBuffers(nStatus == GC_ERR_SUCCESS);
  try {
    m_chunkAdapter.DetachNodeMap();
  } catch (const std::exception& e) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[DoCloseDataStream fail msg:%s]", e.what());
    QN_TRACE(e.what(), "CDataStream::DoCloseDataStream");
  } catch (const GenICam::GenericException& e) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[DoCloseDataStream fail msg:%s]", e.what());
    QN_TRACE(e.what(), "CDataStream::DoCloseDataStream");
  }
  m_bOpened = false;
  QN_LOG_INFO(m_strDeviceID.c_str(), "[%s]", "DoCloseDataStream success!");
}

// ---- buffers ----

void CDataStream::__DetachChunkBuffer(const char* szWhere) {
  try {
    m_chunkAdapter.DetachBuffer();
  } catch (const std::exception& e) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s fail msg:%s]", szWhere, e.what());
    QN_TRACE(e.what(), szWhere);
  } catch (const GenICam::GenericException& e) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s fail msg:%s]", szWhere, e.what());
    QN_TRACE(e.what(), szWhere);
  }
}

void CDataStream::__FreeBuffers(bool bStreamClosed) {
  __DetachChunkBuffer("__FreeBuffers");
  while (!m_vecBuffers.empty()) {
    std::unique_ptr<CBuffer>& pBuffer = m_vecBuffers.back();
    // The producer dropped every buffer with its stream; otherwise a buffer it still holds
    // keeps its memory (the CBuffer destructor leaves it).
    if (bStreamClosed) {
      pBuffer->ForgetAnnouncement();
    } else {
      pBuffer->RevokeBuffer();
    }
    m_vecBuffers.pop_back();
  }
}

bool CDataStream::__RevokeWithRetry(CBuffer& buffer) {
  if (buffer.RevokeBuffer() == GC_ERR_SUCCESS || !buffer.IsAnnounced()) return true;
  GENTL_TRACE_IF_FAILED(m_pLib->DSFlushQueue(m_hStream, ACQ_QUEUE_ALL_DISCARD), m_pLib, "CDataStream::__RevokeWithRetry");
  buffer.RevokeBuffer();
  return !buffer.IsAnnounced();
}

std::vector<CBuffer*> CDataStream::GetBuffers() {
  CScopedLock lock(m_csStream);
  std::vector<CBuffer*> vecBuffers;
  vecBuffers.reserve(m_vecBuffers.size());
  for (const auto& pBuffer : m_vecBuffers) vecBuffers.push_back(pBuffer.get());
  return vecBuffers;
}

// ---- new-buffer callback and retrieval ----

CDataStream::EventPtr CDataStream::__GetEvent() {
  CScopedLock lock(m_csStream);
  if (!m_pNewBufferEvent) m_pNewBufferEvent = CInstanceEventFactory::GetInstance()->CreateNewBufferEvent(m_pLib);
  return m_pNewBufferEvent;
}

void CDataStream::RegisterNewBufferCallback(INewBufferCallback* pCallback) {
  {
    CScopedLock lock(m_csStream);
    __ReleaseRetiredNewBufferEvents();  // only those that have ended; no wait
  }
  // the callback lock is taken without the stream lock: a running callback may need it
  __GetEvent()->SetNewBufferCallback(pCallback);
}

void CDataStream::UnregisterNewBufferCallback() { __GetEvent()->ClearNewBufferCallback(); }

void CDataStream::ForgetNewBufferCallback() { __GetEvent()->ForgetNewBufferCallback(); }

void CDataStream::WaitForNewBufferCallback() { __GetEvent()->WaitForRunningCall(); }

bool CDataStream::IsDeviceOffline() {
  try {
    __ThrowIfDeviceOffline();
    return false;
  } catch (const CDeviceOfflineError&) {
    return true;
  } catch (...) {
    return false;
  }
}

void CDataStream::__ThrowIfDeviceOffline() {
  // The camera's own port tells (GC_ERR_VEXA_DEVICE_OFFLINE), with no library lock taken: the
  // waiting thread may be one that a stop or a close waits for.
  const PORT_HANDLE hPort = m_pParent->GetRemotePortHandle();
  if (hPort == nullptr) return;
  uint32_t nValue = 0;
  size_t nSize = sizeof(nValue);
  if (m_pLib->GCReadPort(hPort, 0, &nValue, &nSize) == GC_ERR_VEXA_DEVICE_OFFLINE) {
    QN_THROW(CDeviceOfflineError, "The device is offline", "CDataStream::GetBuffer");
  }
}

bool CDataStream::IsNewBufferCallbackRegistered() { return __GetEvent()->HasNewBufferCallback(); }

uint32_t CDataStream::GetNewBufferThreadId() {
  CScopedLock lock(m_csStream);  // the start writes it under this lock
  return __GetEvent()->GetThreadId();
}

CNativeNewBufferEvent* CDataStream::GetNativeNewBufferEvent() { return __GetEvent()->GetNativeEvent(); }

CBuffer* CDataStream::GetBuffer(GENTL_BUFFER_INFO* pInfo, uint32_t nTimeoutMs, bool bThrowOnError) {
  return __GetEvent()->GetNativeEvent()->GetBuffer(pInfo, nTimeoutMs, bThrowOnError);
}

void CDataStream::DoFlushAllToInput() {
  if (!m_bOpened) QN_THROW(CUnexpectedError, "The data stream is closed", "CDataStream::DoFlushAllToInput");
  GENTL_THROW_IF_FAILED(m_pLib->DSFlushQueue(m_hStream, ACQ_QUEUE_ALL_TO_INPUT), m_pLib, "CDataStream::DoFlushAllToInput");
}

// ---- queries ----

GENTL_DATASTREAM_INFO CDataStream::__QueryInfo() { return QueryDataStreamInformation(m_pLib, m_hStream); }

uint64_t CDataStream::__AlignedSize(uint64_t nSize, const GENTL_DATASTREAM_INFO& info) {
  if (!info.bBufferAlignmentValid || info.nBufferAlignment == 0) return nSize;
  const uint64_t nAlignment = info.nBufferAlignment;
  const uint64_t nRemainder = nSize % nAlignment;
  if (nRemainder == 0) return nSize;
  if (nSize > UINT64_MAX - (nAlignment - nRemainder)) {
    QN_THROW(CInvalidParameterError, "Payload size is too large", "CDataStream::GetAlignPayloadSize");
  }
  return nSize + (nAlignment - nRemainder);
}

void CDataStream::GetAlignPayloadSize(uint64_t nSize, uint64_t* pAlignedSize, uint64_t* pAlignment) {
  const GENTL_DATASTREAM_INFO info = __QueryInfo();
  if (pAlignedSize != nullptr) *pAlignedSize = __AlignedSize(nSize, info);
  if (pAlignment != nullptr) *pAlignment = info.bBufferAlignmentValid ? info.nBufferAlignment : 0;
}

bool CDataStream::DoGetPayLoadSize(uint64_t* pPayloadSize) {
  const GENTL_DATASTREAM_INFO info = __QueryInfo();
  if (!info.bDefinesPayloadSizeValid || info.nDefinesPayloadSize == 0) return false;
  if (!info.bPayloadSizeValid) {
    QN_THROW(CNotImplementedError, "PayloadSize not implemented", "CDataStream::DoGetPayLoadSize");
  }
  if (pPayloadSize != nullptr) *pPayloadSize = info.nPayloadSize;
  return true;
}

uint32_t CDataStream::DoGetOptimalPacketSize() {
  if (m_bAcquiring) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", "Can't get the optimal packet size after start capture");
    QN_THROW(CInvalidCallError, "Can't get the optimal packet size after start capture",
             "CDataStream::DoGetOptimalPacketSize");
  }
  INFO_DATATYPE nType = INFO_DATATYPE_UINT32;
  uint32_t nValue = 0;
  size_t nSize = sizeof(nValue);
  GENTL_THROW_IF_FAILED(m_pLib->DSGetInfo(m_hStream, STREAM_INFO_VEXA_OPTIMAL_PACKET_SIZE, &nType, &nValue, &nSize),
                        m_pLib, "CDataStream::DoGetOptimalPacketSize");
  return nValue;
}
