#include "QNStream.h"

#include <algorithm>
#include <chrono>

#include "Buffer.h"
#include "BufferInitInfo.h"
#include "DataStream.h"
#include "DebugTrace.h"
#include "Device.h"
#include "IIntFeature.h"
#include "ImageData.h"
#include "ImageFill.h"
#include "Log.h"
#include "QNDevice.h"
#include "QNFactory.h"
#include "QNFeatureCallback.h"
#include "QNFeatureControl.h"
#include "QNNewBufferCallback.h"
#include "PublicTrace.h"
#include "QnException.h"

namespace {

constexpr const char* kTLParamsLocked = "TLParamsLocked";

// A text feature of a wrapper, or "" when the module lacks it.
std::string ReadTextOrEmpty(CFeatureControl& wrapper, const char* szName) {
  try {
    return wrapper.IsNodeExist(szName) ? wrapper.DoGetString(szName) : std::string();
  } catch (...) {
    return std::string();
  }
}

// How long a transition waits for another one, and a stop or close for the retrievals that
// still use a producer buffer (each is a copy or a fill, far shorter).
constexpr auto kTransitionWait = std::chrono::seconds(10);
constexpr auto kRetrievalWait = std::chrono::seconds(5);
constexpr const char* kBusyText = "The stream is being started, stopped or closed by another call";
constexpr const char* kFeatureCallbackText = "Can't start, stop or close the stream in a feature callback";

}  // namespace

// ---- guards ----

CQNStream::CRemoteDeviceTLParamsLockedAgency::CRemoteDeviceTLParamsLockedAgency(CFeatureControl* pFeatureControl)
    : m_pFeatureControl(pFeatureControl) {
  try {
    m_pFeatureControl->DoSetInt(kTLParamsLocked, 1);
  } catch (const CNotImplementedError&) {
    // A camera without the lock starts all the same; any other refusal fails the start.
    QN_TRACE_PUBLIC("RemoteDevice XML not find TLParamsLocked",
             "CRemoteDeviceTLParamsLockedAgency::CRemoteDeviceTLParamsLockedAgency");
  }
}

CQNStream::CRemoteDeviceTLParamsLockedAgency::~CRemoteDeviceTLParamsLockedAgency() {
  if (!m_bArmed) return;
  try {
    m_pFeatureControl->DoSetInt(kTLParamsLocked, 0);
  } catch (const std::exception& e) {
    QN_TRACE_PUBLIC(e.what(), "CRemoteDeviceTLParamsLockedAgency::~CRemoteDeviceTLParamsLockedAgency");
  } catch (const GenICam::GenericException& e) {
    QN_TRACE_PUBLIC(e.what(), "CRemoteDeviceTLParamsLockedAgency::~CRemoteDeviceTLParamsLockedAgency");
  }
}

CQNStream::CLocalDeviceTLParamsLockedAgency::CLocalDeviceTLParamsLockedAgency(CFeatureControl* pFeatureControl)
    : m_pFeatureControl(pFeatureControl) {
  try {
    if (m_pFeatureControl->IsNodeExist(kTLParamsLocked)) m_pFeatureControl->DoSetInt(kTLParamsLocked, 1);
  } catch (const CNotImplementedError&) {
    QN_TRACE_PUBLIC("LocalDevice XML not find TLParamsLocked",
             "CLocalDeviceTLParamsLockedAgency::CLocalDeviceTLParamsLockedAgency");
  }
}

CQNStream::CLocalDeviceTLParamsLockedAgency::~CLocalDeviceTLParamsLockedAgency() {
  if (!m_bArmed) return;
  try {
    if (m_pFeatureControl->IsNodeExist(kTLParamsLocked)) m_pFeatureControl->DoSetInt(kTLParamsLocked, 0);
  } catch (const std::exception& e) {
    QN_TRACE_PUBLIC(e.what(), "CLocalDeviceTLParamsLockedAgency::~CLocalDeviceTLParamsLockedAgency");
  } catch (const GenICam::GenericException& e) {
    QN_TRACE_PUBLIC(e.what(), "CLocalDeviceTLParamsLockedAgency::~CLocalDeviceTLParamsLockedAgency");
  }
}

class CQNStream::CStartDataStreamAgency {
 public:
  CStartDataStreamAgency(std::shared_ptr<CDataStream>& pDataStream, TLClass::CBufferInitInfo* pInitInfo)
      : m_pDataStream(pDataStream) {
    m_pDataStream->DoStartDataStreamAcqusition(pInitInfo);
  }
  ~CStartDataStreamAgency() {
    if (!m_bArmed) return;
    m_pDataStream->StopNewBufferEvent();
    m_pDataStream->DoStopDataStreamAcqusition();
  }
  void Disarm() { m_bArmed = false; }

 private:
  bool m_bArmed = true;
  std::shared_ptr<CDataStream>& m_pDataStream;
};

// ---- construction and checks ----

CQNStream::CQNStream(const std::shared_ptr<CDataStream>& objDataStream, std::uint32_t nAccessMode,
                     GenApi::CNodeMapRef* pRemoteNodeMap, GenApi::CNodeMapRef* pLocalNodeMap, CQNDevice* pDevice,
                     std::uint32_t nStreamIndex)
    : m_pDevice(pDevice),
      m_pDeviceToken(pDevice != nullptr ? pDevice->GetOwnerToken() : nullptr),
      m_nStreamIndex(nStreamIndex),
      m_objCDataStreamPointer(objDataStream),
      m_nAccessMode(nAccessMode),
      m_pFrameMemory(std::make_shared<CFrameMemoryPool>()) {
  if (!m_objCDataStreamPointer) {
    QN_LOG_ERROR("", "[NULL pointer dereferenced!]");
    QN_THROW(CUnexpectedError, "NULL pointer dereferenced", "CQNStream::CQNStream");
  }
  m_pRemoteFeatureControl = std::make_unique<CFeatureControl>(pRemoteNodeMap, "");
  m_pLocalFeatureControl = std::make_unique<CFeatureControl>(pLocalNodeMap, "");
  m_strDeviceID = ReadTextOrEmpty(*m_pLocalFeatureControl, "DeviceDisplayName");
  const std::string strModelName = m_pRemoteFeatureControl->DoGetString("DeviceModelName");
  auto* pControl = new CQNFeatureControl(CQNFeatureControl::KIND_STREAM, m_objCDataStreamPointer->GetNodeMap(),
                                         m_objCDataStreamPointer, strModelName, m_strDeviceID);
  m_objFeatureControl = QNSmartPtr<IQNFeatureControl>(pControl);
  m_pToken = pControl->GetOwnerToken();
  m_objCallbackImage = QNSmartPtr<IImageData>(new CImageData(CImageData::TYPE_CALLBACK));
}

CQNStream::~CQNStream() { m_pRemoteFeatureControl.reset(); }

void CQNStream::__CheckStreamValid(const char* szFile, int nLine, const char* szFunction) {
  CQNFactory::GetInstance().__CheckInit(szFile, nLine, szFunction);
  if (!m_objCDataStreamPointer) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[NULL m_objCDataStreamPointer pointer dereferenced]");
    throw CInvalidHandleError("NULL pointer dereferenced", szFile, nLine, szFunction);
  }
  if (m_bClosed || !m_objCDataStreamPointer->IsOpen() || m_pToken->IsClosed()) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[DataStream object has been closed]");
    throw CInvalidHandleError("DataStream object has been closed", szFile, nLine, szFunction);
  }
}

void CQNStream::__CheckDataStreamPointer(const char* szFile, const char* szFunction) {
  CQNFactory::GetInstance().__CheckInit(szFile, __LINE__, szFunction);
  if (!m_objCDataStreamPointer) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[The CDataStreamPointer object is invalid!]");
    QN_THROW(CInvalidHandleError, "The CDataStreamPointer object is invalid", szFunction);
  }
}

bool CQNStream::__IsCaptureThread() const { return CQNNewBufferCallback::IsInCaptureCallback(this); }

// A feature handler runs under its node map's lock, and a start holds the data stream's lock
// while it reaches the camera's node map: a start, stop or close from there would take the two
// the other way round.
void CQNStream::__RefuseInFeatureCallback(const char* szFunction) {
  if (!CQNFeatureCallback::IsInHostCallback()) return;
  QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", kFeatureCallbackText);
  QN_THROW(CInvalidCallError, kFeatureCallbackText, szFunction);
}

QNSmartPtr<IQNFeatureControl> CQNStream::GetFeatureControl() {
  try {
    __CheckStreamValid(QN_SOURCE_FILE, __LINE__, "CQNStream::GetFeatureControl");
    QN_LOG_INFO(m_strDeviceID.c_str(), "[GetFeatureControl success!]");
    return m_objFeatureControl;
  }
  QN_CATCH_PUBLIC
}

// ---- transitions and retrievals ----

class CQNStream::CTransition {
 public:
  CTransition(CQNStream& stream, const char* szFunction) : m_stream(stream) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(stream.m_mtxState);
    const auto deadline = std::chrono::steady_clock::now() + kTransitionWait;
    while (stream.m_bBusy) {
      // The thread of the transition in progress may be waiting for this one (it waits for
      // the capture thread, or for a node-map lock that a feature callback holds): refuse.
      const bool bMayBeAwaited = stream.m_busyThread == self || stream.__IsCaptureThread() ||
                                 CQNOwnerToken::IsAnyHeldByThisThread();
      if (bMayBeAwaited ||
          (stream.m_cvState.wait_until(lock, deadline) == std::cv_status::timeout && stream.m_bBusy)) {
        lock.unlock();
        QN_LOG_ERROR(stream.m_strDeviceID.c_str(), "[%s]", kBusyText);
        QN_THROW(CInvalidCallError, kBusyText, szFunction);
      }
    }
    stream.m_bBusy = true;
    stream.m_busyThread = self;
  }
  ~CTransition() {
    {
      std::lock_guard<std::mutex> lock(m_stream.m_mtxState);
      m_stream.m_bBusy = false;
      m_stream.m_busyThread = std::thread::id();
    }
    m_stream.m_cvState.notify_all();
  }
  CTransition(const CTransition&) = delete;
  CTransition& operator=(const CTransition&) = delete;

 private:
  CQNStream& m_stream;
};

// One retrieval in progress: counted from before its wait until it has done with the
// producer buffer, so that a stop or close frees nothing under it.
class CQNStream::CRetrievalScope {
 public:
  explicit CRetrievalScope(CQNStream& stream) : m_stream(stream) {
    m_stream.m_nRetrievals.fetch_add(1);
    m_nStopsAtEntry = m_stream.m_nStops.load();
  }
  ~CRetrievalScope() { m_stream.m_nRetrievals.fetch_sub(1); }
  CRetrievalScope(const CRetrievalScope&) = delete;
  CRetrievalScope& operator=(const CRetrievalScope&) = delete;
  std::uint64_t StopsAtEntry() const { return m_nStopsAtEntry; }

 private:
  CQNStream& m_stream;
  std::uint64_t m_nStopsAtEntry = 0;
};

// Called after the waits were ended (StopNewBufferEvent): what is left is a copy or a fill.
void CQNStream::__WaitRetrievals(const char* szFunction) {
  const auto deadline = std::chrono::steady_clock::now() + kRetrievalWait;
  while (m_nRetrievals.load() > 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      QN_TRACE_PUBLIC("A retrieval did not end in time", szFunction);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void CQNStream::__RethrowRetrievalFailure(std::uint64_t nStopsAtEntry, const char* szText) {
  if (m_bClosing || m_bClosed) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", "DataStream object has been closed");
    QN_THROW(CInvalidHandleError, "DataStream object has been closed", "CQNStream::GetImage");
  }
  bool bAborted = false;  // the wait was ended by a stop (GC_ERR_ABORT)
  try {
    throw;
  } catch (const CUnexpectedError& e) {
    bAborted = e.GetErrorCode() == GC_ERR_ABORT;
  } catch (...) {
  }
  if (bAborted || m_nStops.load() != nStopsAtEntry) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", "The acquisition was stopped while waiting for a frame");
    QN_THROW(CInvalidCallError, "The acquisition was stopped while waiting for a frame", "CQNStream::GetImage");
  }
  QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", szText);
  throw;
}

// ---- start and stop ----

void CQNStream::StartGrab() {
  try {
    __CheckStreamValid(QN_SOURCE_FILE, __LINE__, "CQNStream::StartGrab");
    __RefuseInFeatureCallback("CQNStream::StartGrab");
    CTransition transition(*this, "CQNStream::StartGrab");
    __CheckStreamValid(QN_SOURCE_FILE, __LINE__, "CQNStream::StartGrab");  // a close may have ended meanwhile
    // Counted after the transition: a close holding the transition never waits for this call.
    CQNCallScope scope(*m_pToken, QN_SOURCE_FILE, __LINE__, "CQNStream::StartGrab");
    __StartGrab();
    QN_LOG_INFO(m_strDeviceID.c_str(), "[StartGrab success!]");
  }
  QN_CATCH_PUBLIC
}

void CQNStream::__StartGrab() {
  if (m_bIsAcquiring) {
    QN_LOG_INFO(m_strDeviceID.c_str(), "[The device has started the grabbing!]");
    return;
  }
  if (m_nAccessMode == 2) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[Cannot start acquisition in read-only mode!]");
    QN_THROW(CInvalidAccessError, "Can't start acquisition on read-only mode", "CQNStream::__StartGrab");
  }
  auto pRemote = std::make_unique<CRemoteDeviceTLParamsLockedAgency>(m_pRemoteFeatureControl.get());
  auto pLocal = std::make_unique<CLocalDeviceTLParamsLockedAgency>(m_pLocalFeatureControl.get());
  bool bChunk = false;
  try {
    if (m_pRemoteFeatureControl->IsNodeExist("ChunkModeActive")) bChunk = m_pRemoteFeatureControl->DoGetBool("ChunkModeActive");
  } catch (const std::exception& e) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", e.what());
    QN_TRACE_PUBLIC(e.what(), "CQNStream::__StartGrab");
    bChunk = false;
  } catch (const GenICam::GenericException& e) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", e.what());
    QN_TRACE_PUBLIC(e.what(), "CQNStream::__StartGrab");
    bChunk = false;
  }
  TLClass::CBufferInitInfo initInfo;
  initInfo.SetChunkModeActive(bChunk);
  initInfo.SetFrameGeometryWanted(true);  // every frame fills an image record
  std::uint64_t nScratch = 0;
  const bool bStreamDefinesPayload = m_objCDataStreamPointer->DoGetPayLoadSize(&nScratch);
  if (bChunk) {
    CFeatureControl& geometry = bStreamDefinesPayload ? *m_pLocalFeatureControl : *m_pRemoteFeatureControl;
    initInfo.SetWidth(static_cast<std::uint64_t>(geometry.DoGetInt(bStreamDefinesPayload ? "OutputWidth" : "Width")));
    initInfo.SetHeight(static_cast<std::uint64_t>(geometry.DoGetInt(bStreamDefinesPayload ? "OutputHeight" : "Height")));
    initInfo.SetPixelFormat(static_cast<std::uint64_t>(geometry.DoGetEnum("PixelFormat")));
    initInfo.SetOffsetX(static_cast<std::uint64_t>(m_pRemoteFeatureControl->DoGetInt("OffsetX")));
    initInfo.SetOffsetY(static_cast<std::uint64_t>(m_pRemoteFeatureControl->DoGetInt("OffsetY")));
  }
  initInfo.SetPayloadSize(__GetPayloadSize(false));
  auto pStart = std::make_unique<CStartDataStreamAgency>(m_objCDataStreamPointer, &initInfo);
  if (!m_bCaptureCallbackRegistered) __PrepareImgData();
  pStart->Disarm();
  pRemote->Disarm();
  pLocal->Disarm();
  m_bParamsLocked = true;
  m_bIsAcquiring = true;
}

std::uint64_t CQNStream::__GetPayloadSize(bool bAligned) {
  if (m_pLocalFeatureControl->DoIsImplemented("OutputPayloadSize")) {
    const auto nSize = static_cast<std::uint64_t>(m_pLocalFeatureControl->DoGetInt("OutputPayloadSize"));
    if (!bAligned) return nSize;
    std::uint64_t nAligned = nSize;
    std::uint64_t nAlignment = 0;
    m_objCDataStreamPointer->GetAlignPayloadSize(nSize, &nAligned, &nAlignment);
    return nAligned;
  }
  std::uint64_t nDefined = 0;
  if (m_objCDataStreamPointer->DoGetPayLoadSize(&nDefined)) return nDefined;
  if (m_pRemoteFeatureControl->DoIsImplemented("PayloadSize")) {
    return static_cast<std::uint64_t>(m_pRemoteFeatureControl->DoGetInt("PayloadSize"));
  }
  QN_THROW(CUnexpectedError, "Get PayLoadSize fail", "CQNStream::__GetPayloadSize");
}

void CQNStream::__PrepareImgData() {
  {
    std::lock_guard<std::mutex> lock(m_mutexImgData);
    __ClearImgData();
  }
  if (m_objFeatureControl.IsNull()) QN_THROW(CUnexpectedError, "FeatureControl pointer is NULL", "CQNStream::__PrepareImgData");
  // Read without the pool lock: a feature callback holding the node map may be in DQBuf.
  const std::int64_t nCount = m_objFeatureControl->GetIntFeature("StreamAnnouncedBufferCount")->GetValue();
  std::lock_guard<std::mutex> lock(m_mutexImgData);
  // No more records than buffers really announced: a record beyond them could never fill.
  std::int64_t nAnnounced = 0;
  for (CBuffer* pBuffer : m_objCDataStreamPointer->GetBuffers()) nAnnounced += pBuffer->IsAnnounced() ? 1 : 0;
  const std::int64_t nRecords = std::max<std::int64_t>(0, std::min(nCount, nAnnounced));
  for (std::int64_t i = 0; i < nRecords; ++i) {
    auto* pRecord = new CImageData(CImageData::TYPE_POOL);
    QNSmartPtr<IImageData> objRecord(pRecord);
    m_vecPoolRecords.push_back(pRecord);
    m_vecPoolOwners.push_back(objRecord);
    m_dequeImgData.push_front(objRecord);
  }
}

// Under m_mutexImgData: empties the pool; records still held by the host forget their buffer
// and its pixels.
void CQNStream::__ClearImgData() {
  for (CImageData* pRecord : m_vecPoolRecords) pRecord->DetachFrame();
  m_vecPoolRecords.clear();
  m_vecPoolOwners.clear();
  m_dequeImgData.clear();
}

void CQNStream::StopGrab() {
  try {
    __CheckStreamValid(QN_SOURCE_FILE, __LINE__, "CQNStream::StopGrab");
    __RefuseInFeatureCallback("CQNStream::StopGrab");
    CTransition transition(*this, "CQNStream::StopGrab");
    __CheckStreamValid(QN_SOURCE_FILE, __LINE__, "CQNStream::StopGrab");
    CQNCallScope scope(*m_pToken, QN_SOURCE_FILE, __LINE__, "CQNStream::StopGrab");
    __StopGrab();
    QN_LOG_INFO(m_strDeviceID.c_str(), "[StopGrab success!]");
  }
  QN_CATCH_PUBLIC
}

// Under the transition. The stream counts as stopped only once the camera's lock is off too:
// a refused unlock fails the stop, and the next StopGrab or Close tries it again.
void CQNStream::__StopGrab(bool bClosing) {
  if (!m_bIsAcquiring && !m_bParamsLocked) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[The device has stopped the grabbing!]");
    return;
  }
  if (m_bIsAcquiring) {
    // The data stream stops first, so no payload feature changes while buffers still fill.
    m_nStops.fetch_add(1);
    m_objCDataStreamPointer->StopNewBufferEvent();  // ends every wait in GetBuffer
    __WaitRetrievals("CQNStream::__StopGrab");      // frames already taken are finished with
    m_objCDataStreamPointer->DoStopDataStreamAcqusition();
    m_bIsAcquiring = false;
    if (!m_bCaptureCallbackRegistered) {
      std::lock_guard<std::mutex> lock(m_mutexImgData);
      __ClearImgData();
    }
  }
  __UnlockParams(bClosing);
}

void CQNStream::__UnlockParams(bool bClosing) {
  constexpr const char* kFunction = "CQNStream::__StopGrab";
  std::exception_ptr pFailure;
  // A camera that is gone cannot be unlocked (it drops its lock with the connection): traced.
  auto unlock = [&](CFeatureControl& wrapper, bool bTestExists, const char* szMissingLine, const char* szMissing) {
    try {
      if (!bTestExists || wrapper.IsNodeExist(kTLParamsLocked)) wrapper.DoSetInt(kTLParamsLocked, 0);
    } catch (const CNotImplementedError&) {
      QN_LOG_TRACE(m_strDeviceID.c_str(), "%s", szMissingLine);
      QN_TRACE_PUBLIC(szMissing, kFunction);
    } catch (const std::exception& e) {
      if (m_objCDataStreamPointer->IsDeviceOffline()) {
        QN_LOG_TRACE(m_strDeviceID.c_str(), "[%s]", e.what());
        QN_TRACE_PUBLIC(e.what(), kFunction);
      } else if (!pFailure) {
        pFailure = std::current_exception();
      }
    } catch (const GenICam::GenericException& e) {
      if (m_objCDataStreamPointer->IsDeviceOffline()) {
        QN_LOG_TRACE(m_strDeviceID.c_str(), "[%s]", e.what());
        QN_TRACE_PUBLIC(e.what(), kFunction);
      } else if (!pFailure) {
        pFailure = std::current_exception();
      }
    }
  };
  unlock(*m_pRemoteFeatureControl, false, "[RemoteDevice XML not find TLParamsLocked!]",
         "RemoteDevice XML not find TLParamsLocked");
  unlock(*m_pLocalFeatureControl, true, "[LocalDevice XML not find TLParamsLocked!]",
         "LocalDevice XML not find TLParamsLocked");
  if (pFailure && !bClosing) std::rethrow_exception(pFailure);
  if (pFailure) {
    // The close goes on: it was the last try, and a stream that cannot close helps nobody.
    try {
      std::rethrow_exception(pFailure);
    } catch (const std::exception& e) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", e.what());
      QN_TRACE_PUBLIC(e.what(), kFunction);
    } catch (const GenICam::GenericException& e) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", e.what());
      QN_TRACE_PUBLIC(e.what(), kFunction);
    }
  }
  m_bParamsLocked = false;
}

// ---- close ----

void CQNStream::Close() {
  try {
    __CheckDataStreamPointer(QN_SOURCE_FILE, "CQNStream::Close");
    if (__IsCaptureThread()) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[Can't close the stream in its capture callback!]");
      QN_THROW(CInvalidCallError, "Can't close the stream in its capture callback", "CQNStream::Close");
    }
    // Inside a callback of one of the stream's features the node-map lock is held: refuse
    // before anything waits for the calls of that node map.
    if (m_pToken->IsHeldByThisThread()) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[Can't close in callback]");
      QN_THROW(CInvalidCallError, "Can't close in callback", "CQNStream::Close");
    }
    __RefuseInFeatureCallback("CQNStream::Close");
    bool bClose = false;
    {
      CTransition transition(*this, "CQNStream::Close");
      bClose = __CloseStream();
    }
    if (!bClose) return;
    // Without any stream lock: the device may be closing this stream under its stream-map
    // lock on another thread. Out of the map before the data stream reports itself closed, so
    // that an OpenStream never finds this object for a data stream opened anew.
    try {
      if (m_pDevice != nullptr && m_pDeviceToken && !m_pDeviceToken->IsClosed()) m_pDevice->RemoveStream(m_nStreamIndex);
      m_objCDataStreamPointer->DoCloseDataStream();
    } catch (...) {
      m_bClosePhase = false;  // still open: Close can be tried again
      throw;
    }
    m_bClosed = true;
    // A record the host still holds shows none of the freed memory.
    auto* pCallbackImage = dynamic_cast<CImageData*>(m_objCallbackImage.getPtr());
    if (pCallbackImage != nullptr) pCallbackImage->DetachFrame();
  }
  QN_CATCH_PUBLIC
}

bool CQNStream::__IsAnotherStreamAcquiring() {
  std::shared_ptr<CDevice> pDevice = m_objCDataStreamPointer->GetParent();
  if (!pDevice) return false;
  for (const std::shared_ptr<CDataStream>& pStream : pDevice->_GetGcObjectList<CDataStream>()) {
    if (pStream && pStream != m_objCDataStreamPointer && pStream->IsAcquiring()) return true;
  }
  return false;
}

bool CQNStream::__CloseStream() {
  constexpr const char* kFunction = "CQNStream::__CloseStream";
  // Closed, or being finished by another Close (which may be the device's, under its map lock).
  if (m_bClosed || m_bClosePhase || !m_objCDataStreamPointer->IsOpen()) return false;
  if (m_pRemoteFeatureControl && !__IsAnotherStreamAcquiring()) {
    try {
      m_pRemoteFeatureControl->DoSendCommand("AcquisitionStop");
    } catch (...) {
      QN_LOG_TRACE(m_strDeviceID.c_str(), "[To AcquisitionStop command failed]");
      QN_TRACE_PUBLIC("To AcquisitionStop command failed", kFunction);
    }
  }
  // From here on the stream is closing: retrievals that the stop ends report -6.
  m_bClosing = true;
  try {
    __StopGrab(true);
  } catch (...) {
    m_bClosing = false;  // still open: Close can be tried again
    throw;
  }
  m_nStops.fetch_add(1);
  __WaitRetrievals(kFunction);
  if (m_bCaptureCallbackRegistered) {
    try {
      m_objCDataStreamPointer->UnregisterNewBufferCallback();
    } catch (...) {
      QN_LOG_TRACE(m_strDeviceID.c_str(), "[__UnregisterCaptureCallback failed]");
      QN_TRACE_PUBLIC("__UnregisterCaptureCallback failed", kFunction);
    }
    m_bCaptureCallbackRegistered = false;
  }
  // Calls in progress on the stream's features end before the node map goes.
  m_pToken->BeginClose();
  try {
    QNSmartPtr<CQNFeatureControl> ptrControl(m_objFeatureControl);
    if (!ptrControl.IsNull()) ptrControl->UnregisterAllFeatureCallback();
  } catch (...) {
    QN_LOG_TRACE(m_strDeviceID.c_str(), "[UnregisterAllFeatureCallback failed]");
    QN_TRACE_PUBLIC("UnregisterAllFeatureCallback failed", kFunction);
  }
  m_bClosePhase = true;
  return true;
}

// ---- settings ----

void CQNStream::SetAcqusitionBufferNumber(std::uint64_t nBufferNum) {
  try {
    constexpr const char* kFunction = "CQNStream::SetAcqusitionBufferNumber";
    __CheckStreamValid(QN_SOURCE_FILE, __LINE__, kFunction);
    if (nBufferNum == 0) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[The input parameter Invalid!]");
      QN_THROW(CInvalidParameterError, "The input parameter Invalid", kFunction);
    }
    if (m_bIsAcquiring) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[Can't set acqusition buffer number  when acqusition!]");
      QN_THROW(CInvalidCallError, "Can't set acqusition buffer number  when acqusition", kFunction);
    }
    m_objCDataStreamPointer->SetAcqusitionBufferNumber(nBufferNum);
    QN_LOG_INFO(m_strDeviceID.c_str(), "[SetAcqusitionBufferNumber success BufferNum:%llu!]",
                static_cast<unsigned long long>(nBufferNum));
  }
  QN_CATCH_PUBLIC
}

std::uint32_t CQNStream::GetOptimalPacketSize() {
  try {
    __CheckStreamValid(QN_SOURCE_FILE, __LINE__, "CQNStream::GetOptimalPacketSize");
    CQNCallScope scope(*m_pToken, QN_SOURCE_FILE, __LINE__, "CQNStream::GetOptimalPacketSize");
    const std::uint32_t nSize = m_objCDataStreamPointer->DoGetOptimalPacketSize();
    QN_LOG_INFO(m_strDeviceID.c_str(), "[GetOptimalPacketSize success OptimalPacketSize:%d!]", static_cast<int>(nSize));
    return nSize;
  }
  QN_CATCH_PUBLIC
}

std::uint64_t CQNStream::GetPayloadSize() {
  try {
    __CheckStreamValid(QN_SOURCE_FILE, __LINE__, "CQNStream::GetPayloadSize");
    // The device's node maps: its close (and the stream's) waits for this call.
    CQNCallScope scope(*m_pToken, QN_SOURCE_FILE, __LINE__, "CQNStream::GetPayloadSize");
    const std::uint64_t nSize = __GetPayloadSize(true);
    QN_LOG_INFO(m_strDeviceID.c_str(), "[GetPayloadSize success PayloadSize:%llu!]", static_cast<unsigned long long>(nSize));
    return nSize;
  }
  QN_CATCH_PUBLIC
}

// ---- retrieval ----

QNSmartPtr<IImageData> CQNStream::GetImage(std::uint32_t nTimeout) {
  try {
    __CheckStreamValid(QN_SOURCE_FILE, __LINE__, "CQNStream::GetImage");
    if (m_bCaptureCallbackRegistered) {  // set and cleared with the data stream's callback
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[Can't call GetImage after register capture callback]");
      QN_THROW(CInvalidCallError, "Can't call GetImage after register capture callback", "CQNStream::GetImage");
    }
    return __GetImage(nTimeout);
  }
  QN_CATCH_PUBLIC
}

QNSmartPtr<IImageData> CQNStream::__GetImage(std::uint32_t nTimeout) {
  QN_LOG_TRACE(m_strDeviceID.c_str(), "[GetImage is entered!]");
  CRetrievalScope scope(*this);
  CBuffer* pBuffer = nullptr;
  try {
    GENTL_BUFFER_INFO info;
    pBuffer = m_objCDataStreamPointer->GetBuffer(&info, nTimeout, true);
    auto* pRecord = new CImageData(CImageData::TYPE_GETIMAGE, m_pFrameMemory);
    QNSmartPtr<IImageData> objRecord(pRecord);
    FillImageRecord(*pRecord, info, pBuffer, m_strDeviceID);
    pRecord->SetUserPointer(pBuffer->GetUserPointer());
    CBuffer* pDone = pBuffer;
    pBuffer = nullptr;
    pDone->QueueBuffer();
    return objRecord;
  } catch (const CTimeoutError& e) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", e.what());
    throw;
  } catch (const std::exception& e) {
    if (pBuffer != nullptr) pBuffer->QueueBuffer();
    __RethrowRetrievalFailure(scope.StopsAtEntry(), e.what());
  } catch (const GenICam::GenericException& e) {
    if (pBuffer != nullptr) pBuffer->QueueBuffer();
    __RethrowRetrievalFailure(scope.StopsAtEntry(), e.what());
  }
}

QNSmartPtr<IImageData> CQNStream::DQBuf(std::uint32_t nTimeout) {
  try {
    QNSmartPtr<IImageData> objResult;
    __CheckStreamValid(QN_SOURCE_FILE, __LINE__, "CQNStream::DQBuf");
    if (m_bCaptureCallbackRegistered) {  // set and cleared with the data stream's callback
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[Can't call DQBuf after register capture callback]");
      QN_THROW(CInvalidCallError, "Can't call DQBuf after register capture callback", "CQNStream::DQBuf");
    }
    if (!m_objCDataStreamPointer->IsAcquiring()) {
      QN_THROW(CInvalidCallError, "Can't call DQBuf before start grab", "CQNStream::DQBuf");
    }
    __DQBuf(objResult, nTimeout);
    return objResult;
  }
  QN_CATCH_PUBLIC
}

void CQNStream::__DQBuf(QNSmartPtr<IImageData>& objResult, std::uint32_t nTimeout) {
  QN_LOG_TRACE(m_strDeviceID.c_str(), "[DQBuf is entered!]");
  CRetrievalScope scope(*this);
  CBuffer* pBuffer = nullptr;
  QNSmartPtr<IImageData> objRecord;
  auto giveBack = [&] {
    if (!objRecord.IsNull()) {
      std::lock_guard<std::mutex> lock(m_mutexImgData);
      auto* pRecord = dynamic_cast<CImageData*>(objRecord.getPtr());
      // Back only into the pool it came from (a stop may have emptied it meanwhile).
      if (pRecord != nullptr &&
          std::find(m_vecPoolRecords.begin(), m_vecPoolRecords.end(), pRecord) != m_vecPoolRecords.end()) {
        pRecord->DetachFrame();
        m_dequeImgData.push_front(objRecord);
      }
    }
    if (pBuffer != nullptr) pBuffer->QueueBuffer();
  };
  try {
    GENTL_BUFFER_INFO info;
    pBuffer = m_objCDataStreamPointer->GetBuffer(&info, nTimeout, true);
    {
      std::lock_guard<std::mutex> lock(m_mutexImgData);
      if (m_dequeImgData.empty()) QN_THROW(CUnexpectedError, "ImgData queue length is 0", "CQNStream::__DQBuf");
      objRecord = m_dequeImgData.back();
      m_dequeImgData.pop_back();
    }
    auto* pRecord = dynamic_cast<CImageData*>(objRecord.getPtr());
    if (pRecord == nullptr) QN_THROW(CUnexpectedError, "pobjCImageData is NULL", "CQNStream::__DQBuf");
    FillImageRecord(*pRecord, info, pBuffer, m_strDeviceID);
    {
      std::lock_guard<std::mutex> lock(m_mutexImgData);
      pRecord->SetTLBuffer(pBuffer);
    }
    pRecord->SetUserPointer(pBuffer->GetUserPointer());
    objResult = objRecord;
  } catch (const CTimeoutError& e) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", e.what());
    throw;
  } catch (const std::exception& e) {
    giveBack();
    __RethrowRetrievalFailure(scope.StopsAtEntry(), e.what());
  } catch (const GenICam::GenericException& e) {
    giveBack();
    __RethrowRetrievalFailure(scope.StopsAtEntry(), e.what());
  }
}

void CQNStream::QBuf(QNSmartPtr<IImageData>& objImageData) {
  try {
    __CheckStreamValid(QN_SOURCE_FILE, __LINE__, "CQNStream::QBuf");
    if (m_bCaptureCallbackRegistered) {  // set and cleared with the data stream's callback
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[Can't call QBuf after register capture callback]");
      QN_THROW(CInvalidCallError, "Can't call QBuf after register capture callback", "CQNStream::QBuf");
    }
    if (!m_objCDataStreamPointer->IsAcquiring()) {
      QN_THROW(CInvalidCallError, "Can't call QBuf before start grab", "CQNStream::QBuf");
    }
    __QBuf(objImageData);
  }
  QN_CATCH_PUBLIC
}

void CQNStream::__QBuf(QNSmartPtr<IImageData>& objImageData) {
  constexpr const char* kFunction = "CQNStream::__QBuf";
  QN_LOG_TRACE(m_strDeviceID.c_str(), "[QBuf is entered!]");
  auto* pRecord = dynamic_cast<CImageData*>(objImageData.getPtr());
  if (pRecord == nullptr) QN_THROW(CInvalidParameterError, "pImgDataImp is NULL", kFunction);
  CRetrievalScope scope(*this);  // a stop frees nothing while the buffer is being queued
  CBuffer* pBuffer = nullptr;
  auto isPoolRecord = [&] {
    return std::find(m_vecPoolRecords.begin(), m_vecPoolRecords.end(), pRecord) != m_vecPoolRecords.end();
  };
  {
    // Taking the buffer off the record keeps a second QBuf of it (on another thread) off it.
    std::lock_guard<std::mutex> lock(m_mutexImgData);
    // A record of GetImage, of the callback, of an earlier acquisition or of another stream.
    if (!isPoolRecord()) QN_THROW(CInvalidParameterError, "pTLBuffer is NULL", kFunction);
    pBuffer = pRecord->GetTLBuffer();
    if (pBuffer == nullptr) QN_THROW(CInvalidParameterError, "pTLBuffer is NULL", kFunction);
    pRecord->SetTLBuffer(nullptr);
  }
  try {
    pBuffer->QueueBuffer();
  } catch (...) {
    // Refused: the record keeps its buffer, and QBuf can be tried again.
    std::lock_guard<std::mutex> lock(m_mutexImgData);
    if (isPoolRecord() && pRecord->GetTLBuffer() == nullptr) pRecord->SetTLBuffer(pBuffer);
    throw;
  }
  std::lock_guard<std::mutex> lock(m_mutexImgData);
  if (isPoolRecord()) {
    pRecord->DetachFrame();  // the producer may refill it from now on
    m_dequeImgData.push_front(objImageData);
  }
}

void CQNStream::FlushQueue() {
  try {
    __CheckStreamValid(QN_SOURCE_FILE, __LINE__, "CQNStream::FlushQueue");
    m_objCDataStreamPointer->DoFlushAllToInput();
    QN_LOG_INFO(m_strDeviceID.c_str(), "[FlushQueue success!]");
  }
  QN_CATCH_PUBLIC
}

// ---- capture callback ----

void CQNStream::RegisterCaptureCallback(ICaptureCallbackHandler* pHandler, void* pUserParam) {
  try {
    constexpr const char* kFunction = "CQNStream::RegisterCaptureCallback";
    __CheckStreamValid(QN_SOURCE_FILE, __LINE__, kFunction);
    if (pHandler == nullptr) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[NULL pointer dereferenced!]");
      QN_THROW(CInvalidParameterError, "NULL pointer dereferenced", kFunction);
    }
    CTransition transition(*this, kFunction);
    __CheckStreamValid(QN_SOURCE_FILE, __LINE__, kFunction);
    if (m_objCDataStreamPointer->IsAcquiring()) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[Can't register capture callback after start capture!]");
      QN_THROW(CInvalidCallError, "Can't register capture callback after start capture", kFunction);
    }
    __InstallCaptureCallback(pHandler, pUserParam);
    QN_LOG_INFO(m_strDeviceID.c_str(), "[RegisterCaptureCallback success!]");
  }
  QN_CATCH_PUBLIC
}

void CQNStream::__InstallCaptureCallback(ICaptureCallbackHandler* pHandler, void* pUserParam) {
  if (m_bCaptureCallbackRegistered) {
    m_objCDataStreamPointer->UnregisterNewBufferCallback();
    m_bCaptureCallbackRegistered = false;
  }
  CQNNewBufferCallback callback(pUserParam, pHandler, m_objCallbackImage, m_strDeviceID, m_pDeviceToken);
  callback.SetOwnerStream(this);
  m_objCDataStreamPointer->RegisterNewBufferCallback(&callback);
  m_bCaptureCallbackRegistered = true;
}

void CQNStream::UnregisterCaptureCallback() {
  try {
    constexpr const char* kFunction = "CQNStream::UnregisterCaptureCallback";
    __CheckStreamValid(QN_SOURCE_FILE, __LINE__, kFunction);
    {
      CTransition transition(*this, kFunction);
      __CheckStreamValid(QN_SOURCE_FILE, __LINE__, kFunction);
      if (m_objCDataStreamPointer->IsAcquiring()) {
        QN_LOG_ERROR(m_strDeviceID.c_str(), "[Can't unregister capture callback after start capture!]");
        QN_THROW(CInvalidCallError, "Can't unregister capture callback after start capture", kFunction);
      }
      // No call of the handler starts from here on, not even on a capture thread that an
      // earlier stop left to finish.
      m_objCDataStreamPointer->ForgetNewBufferCallback();
      m_bCaptureCallbackRegistered = false;
    }
    // A call still running on such a thread ends first; outside the transition, which that
    // call may ask for (it is refused there). Inside the handler itself this does not wait.
    m_objCDataStreamPointer->WaitForNewBufferCallback();
    QN_LOG_INFO(m_strDeviceID.c_str(), "[UnregisterCaptureCallback success!]");
  }
  QN_CATCH_PUBLIC
}

// ---- user buffers ----

void CQNStream::RegisterBuffer(void* pBuffer, std::uint64_t nSize, void* pUserPointer) {
  try {
    constexpr const char* kFunction = "CQNStream::RegisterBuffer";
    __CheckStreamValid(QN_SOURCE_FILE, __LINE__, kFunction);
    CTransition transition(*this, kFunction);
    __CheckStreamValid(QN_SOURCE_FILE, __LINE__, kFunction);
    if (m_objCDataStreamPointer->IsAcquiring()) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[Can't register buffer after start capture!]");
      QN_THROW(CInvalidCallError, "Can't register buffer after start capture", kFunction);
    }
    const std::uint64_t nPayloadSize = GetPayloadSize();
    m_objCDataStreamPointer->DoRegisterBuffer(pBuffer, nSize, pUserPointer, nPayloadSize);
    QN_LOG_INFO(m_strDeviceID.c_str(), "[RegisterBuffer success!]");
  }
  QN_CATCH_PUBLIC
}

void CQNStream::UnRegisterBuffer(void* pBuffer) {
  try {
    constexpr const char* kFunction = "CQNStream::UnRegisterBuffer";
    __CheckStreamValid(QN_SOURCE_FILE, __LINE__, kFunction);
    CTransition transition(*this, kFunction);
    __CheckStreamValid(QN_SOURCE_FILE, __LINE__, kFunction);
    if (m_objCDataStreamPointer->IsAcquiring()) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[Can't unregister buffer after start capture!]");
      QN_THROW(CInvalidCallError, "Can't unregister buffer after start capture", kFunction);
    }
    m_objCDataStreamPointer->DoUnRegisterBuffer(pBuffer);
    QN_LOG_INFO(m_strDeviceID.c_str(), "[UnRegisterBuffer success!]");
  }
  QN_CATCH_PUBLIC
}
