/*
 * Opens and closes one camera through its GenTL interface and owns what exists only while it is
 * open: the node maps, the data streams and the offline event. An open builds everything under
 * rollback guards and stores it in the members once the stream list is complete; a close takes it
 * down step by step, streams first and the producer's handle near the end, tracing failures
 * instead of stopping at them. Separate locks cover open and close, the device information and the
 * offline event, so the information can be read during a long open or close. Closing from the
 * device's own event thread is refused.
 */
#include "Device.h"

#include <chrono>
#include <thread>

#include <functional>
#include <mutex>
#include <set>

#include <GenICam/GCException.h>

#include "DataStream.h"
#include "DeviceOfflineEvent.h"
#include "FeatureFileDevice.h"
#include "GenTLErrrorCodeVerifier.h"
#include "GenTLInfoModuleID.h"
#include "GenTLLib.h"
#include "InstanceEventFactory.h"
#include "Interface.h"
#include "Log.h"
#include "RemoteDeviceEvent.h"
#include "platform/Thread.h"

namespace {

// Runs one close step; its failure is traced so that the remaining steps still run.
void RunCloseStep(const char* szFunction, const std::function<void()>& step) noexcept {
  // The function is noexcept, so anything that escaped would end the process; the last handler
  // catches what the first two do not.
  try {
    step();
  } catch (const std::exception& e) {
    QN_TRACE(e.what(), szFunction);
  } catch (const GenICam::GenericException& e) {
    QN_TRACE(e.what(), szFunction);
  } catch (...) {
    QN_TRACE("{UnKnown Exception}", szFunction);
  }
}

// The running remote-event threads of all devices, so that a close of everything can refuse
// its own event threads without walking the module tree under the registry's lock. Never
// destroyed: devices may outlive the statics of this file.
struct SEventThreads {
  std::mutex mtx;
  // A multiset, because the system can reuse a thread id before the device that noted it first has
  // removed its entry. Each device then keeps an entry of its own.
  std::multiset<uint32_t> ids;
};
SEventThreads& EventThreads() {
  // The initialisation of a local static is thread-safe, so the first call may come from several
  // threads at once.
  static auto* s_pThreads = new SEventThreads;
  return *s_pThreads;
}

}  // namespace

CDevice::CDevice(CGenTLLib* pLib, const std::shared_ptr<CInterface>& pParent, IF_HANDLE hInterface,
                 const GENTL_DEVICE_INFO& info, const COMMON_DEVICE_INFO& commonInfo)
    : IDevice(pLib),
      m_pParent(pParent),
      m_hInterface(hInterface),
      m_deviceInfo(info),
      m_commonInfo(commonInfo),
      m_remoteAnalyzer(pLib) {
  if (!m_pParent) {
    QN_THROW(CInvalidParameterError, "Failed to create device object.This is an unknown exception.",
             "CDevice::CDevice");
  }
  // Only the plain fields are kept here; the common information lives in m_commonInfo and the GEV
  // part in CGevDevice.
  m_deviceInfo.pCommonInfo.reset();
  m_deviceInfo.pSpecialInfo.reset();
  m_pRemoteDeviceEvent = std::make_unique<CRemoteDeviceEvent>(pLib);
}

CDevice::~CDevice() {
  // The event object goes first because its callbacks run on the node map released below. The
  // noted thread id is then removed, so that a later thread with the same number is not taken for
  // an event thread.
  m_pRemoteDeviceEvent.reset();
  __NoteEventThread(0);
  // The feature control was built on the remote node map and so must go before it.
  m_pRemoteFeatureControl.reset();
  m_remoteAnalyzer.ReleaseNodeMap();
}

CDevice::CIFOpenDeviceAgency::CIFOpenDeviceAgency(CGenTLLib* pLib, IF_HANDLE hInterface,
                                                  const std::string& strDeviceID, uint32_t nAccessMode)
    : m_pLib(pLib) {
  DEV_HANDLE hDevice = nullptr;
  const GC_ERROR nStatus =
      m_pLib->IFOpenDevice(hInterface, strDeviceID.c_str(), static_cast<DEVICE_ACCESS_FLAGS>(nAccessMode), &hDevice);
  // Must exist before the next line can throw: the constructor then does not finish and
  // ~CIFOpenDeviceAgency does not run. It closes a handle that the producer returned together with
  // an error; on success it does nothing.
  CCloseDeviceHandleAfterOpenFailure closeOnFailure(m_pLib, nStatus, hDevice);
  GENTL_THROW_IF_FAILED(nStatus, m_pLib, "CDevice::CIFOpenDeviceAgency::CIFOpenDeviceAgency");
  m_hDevice = hDevice;
}

CDevice::CIFOpenDeviceAgency::~CIFOpenDeviceAgency() {
  if (m_bArmed) GENTL_TRACE_IF_FAILED(m_pLib->DevClose(m_hDevice), m_pLib, "CDevice::CIFOpenDeviceAgency::~CIFOpenDeviceAgency");
}

CDevice::CCloseDeviceHandleAfterOpenFailure::~CCloseDeviceHandleAfterOpenFailure() {
  if (m_nStatus != GC_ERR_SUCCESS && m_hDevice != nullptr) {
    GENTL_TRACE_IF_FAILED(m_pLib->DevClose(m_hDevice), m_pLib,
                          "CDevice::CCloseDeviceHandleAfterOpenFailure::~CCloseDeviceHandleAfterOpenFailure");
  }
}

std::string CDevice::_GetDeviceID() {
  // Returns a copy made under the lock, since UpdateDeviceInfo may replace the string from another
  // thread.
  CScopedLock lock(m_csInfo);
  return m_deviceInfo.strDeviceID;
}

std::string CDevice::_GetDisplayName() {
  CScopedLock lock(m_csInfo);
  return m_deviceInfo.strDisplayName;
}

GENTL_DEVICE_INFO CDevice::GetDeviceInfo() {
  CScopedLock lock(m_csInfo);
  return m_deviceInfo;
}

COMMON_DEVICE_INFO CDevice::GetCommonDeviceInfo() {
  CScopedLock lock(m_csInfo);
  return m_commonInfo;
}

void CDevice::UpdateDeviceInfo(const GENTL_DEVICE_INFO& info) {
  CScopedLock lock(m_csInfo);
  m_deviceInfo = info;
  m_deviceInfo.pCommonInfo.reset();
  m_deviceInfo.pSpecialInfo.reset();
  // An update without common information keeps the earlier one.
  if (info.pCommonInfo) m_commonInfo = *info.pCommonInfo;
}

std::vector<std::shared_ptr<CDataStream>> CDevice::GetDataStreamList() { return _GetGcObjectList<CDataStream>(); }

void CDevice::DoOpenDevice(uint32_t nAccessMode) {
  CScopedLock lock(m_csDevice);
  if (m_bOpened) {
    // Opening again with the same mode does nothing; any other mode is an error, as the mode
    // cannot change while the device is open.
    if (nAccessMode == m_nAccessMode) return;
    QN_LOG_ERROR(_GetDisplayName().c_str(), "[The device has already been opened]");
    QN_THROW(CInvalidAccessError, "The device has already been opened", "CDevice::DoOpenDevice");
  }
  __OpenDevice(nAccessMode);
}

bool CDevice::DoOpenClosedDevice(uint32_t nAccessMode) {
  CScopedLock lock(m_csDevice);
  // The result tells the caller whether this call did the opening. An open device gives false
  // whatever its mode, where DoOpenDevice would compare the modes.
  if (m_bOpened) return false;
  __OpenDevice(nAccessMode);
  return true;
}

void CDevice::__OpenDevice(uint32_t nAccessMode) {
  const std::string strDisplayName = _GetDisplayName();
  // Everything up to the stream list is built in locals and guards, so a failure leaves m_bOpened
  // false and the handle members unset. The guards undo in reverse order, and the device handle,
  // opened first, is closed last.
  CIFOpenDeviceAgency openAgency(m_pLib, m_hInterface, _GetDeviceID(), nAccessMode);
  const DEV_HANDLE hDevice = openAgency.GetHandle();
  CLoadXMLAgency localAgency(m_xmlAnalyzer, hDevice);
  // Declared after localAgency and so destroyed before it on a failure: the feature control goes
  // before the node map it uses. The same holds for the remote pair below.
  auto pLocal = std::make_unique<CFeatureControl>(m_xmlAnalyzer.GetNodeMap(), strDisplayName);
  PORT_HANDLE hPort = nullptr;
  // The device handle serves the local node map; the camera's own features need the remote port
  // asked for here.
  GENTL_THROW_IF_FAILED(m_pLib->DevGetPort(hDevice, &hPort), m_pLib, "CDevice::DoOpenDevice");
  CLoadXMLAgency remoteAgency(m_remoteAnalyzer, hPort);
  auto pRemote = std::make_unique<CFeatureControl>(m_remoteAnalyzer.GetNodeMap(), strDisplayName);
  CScopedLock swapLock(m_pParent->GetListSwapLock());
  // Armed before the list is filled, so that streams added before a failure are covered too.
  CUpdateDSListAgency streamAgency(*this);
  __UpdateDSList(hDevice);
  streamAgency.Disarm();
  remoteAgency.Disarm();
  localAgency.Disarm();
  openAgency.Disarm();
  if (pRemote.get() != m_pRemoteFeatureControl.get()) m_pRemoteFeatureControl = std::move(pRemote);
  _SetFeatureControl(std::move(pLocal));
  m_hDevice = hDevice;
  m_hRemotePort = hPort;
  m_nAccessMode = nAccessMode;
  // Set after the handles and feature controls, so whoever sees the device open finds them in
  // place.
  m_bOpened = true;
  // Still under the parent's list-swap lock: an interface update sees the device either not
  // open or open with its offline event and the keeper checked.
  __CreateOfflineEvent();
  __CheckReleaseDeviceOfflineEvent("[CheckReleaseDeviceOfflineEvent fail]");
}

void CDevice::__UpdateDSList(DEV_HANDLE hDevice) {
  uint32_t nCount = 0;
  GENTL_THROW_IF_FAILED(m_pLib->DevGetNumDataStreams(hDevice, &nCount), m_pLib, "CDevice::__UpdateDSList");
  // The streams need a shared pointer that owns this device, and the parent's child list has it.
  // If the device is no longer in that list the pointer is null and the stream's constructor
  // throws, which fails the open.
  const std::shared_ptr<CDevice> pSelf = std::dynamic_pointer_cast<CDevice>(m_pParent->FindChild(this));
  for (const std::string& strStreamID : ReadModuleIDs<CDataStreamID>(hDevice, nCount, m_pLib)) {
    AddChild(std::make_shared<CDataStream>(m_pLib, pSelf, hDevice, strStreamID));
  }
}

void CDevice::__CreateOfflineEvent() {
  CInstanceEventFactory::GetInstance();
  auto pNew = std::make_unique<CDeviceOfflineEvent>(m_pLib);
  // Held only for the exchange: the new event is built before it, and a caller of IsDeviceOffline
  // sees either the old or the new object.
  CScopedLock lock(m_csOfflineCallback);
  m_pOfflineEvent = std::move(pNew);
}

void CDevice::__CheckReleaseDeviceOfflineEvent(const char* szFailText) {
  // The open or close around this call has already taken effect, so a failure here is logged and
  // does not turn it into an error.
  try {
    CInstanceEventFactory::GetInstance()->CheckReleaseDeviceOfflineEvent();
  } catch (...) {
    QN_LOG_ERROR(_GetDisplayName().c_str(), "%s", szFailText);
  }
}

void CDevice::DoCloseDevice() {
  // The close joins the event thread and frees the node map its callbacks run on.
  if (IsCallerOnEventThread()) {
    QN_THROW(CInvalidCallError, "Can't close device in event callback", "CDevice::DoCloseDevice");
  }
  // The streams close before the module lock: their close waits for the capture callbacks,
  // which may open devices and so wait for a module's lock, this one too.
  __StopAndCloseStreams();
  // On an offline pass the lock's holder may be a close (of Uninit too) waiting for that very
  // pass: refused rather than waited for, after a short try for a holder that is not.
  if (CDeviceOfflineEvent::IsCallerInPass()) {
    // One try at once and up to 50 more, 2 ms apart, so about 100 ms before the close is refused.
    bool bEntered = m_csDevice.TryEnter();
    for (int i = 0; i < 50 && !bEntered; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      bEntered = m_csDevice.TryEnter();
    }
    if (!bEntered) QN_THROW(CInvalidCallError, "Can't close device in event callback", "CDevice::DoCloseDevice");
  } else {
    m_csDevice.Enter();
  }
  // Gives the lock back on every way out, the early return included. It stands in for CScopedLock
  // because the lock may have been taken by TryEnter.
  struct CLeave {
    CCriticalSection& cs;
    ~CLeave() { cs.Leave(); }
  } leave{m_csDevice};
  // Tested only under the lock: of two threads closing at once, the second one finds the work
  // done.
  if (!m_bOpened) return;
  // Feature and offline callbacks are removed before anything they could use is taken down.
  RunCloseStep("CDevice::DoCloseDevice", [this] {
    if (m_pRemoteFeatureControl) m_pRemoteFeatureControl->DoUnregisterAllFeatureCallback();
  });
  RunCloseStep("CDevice::DoCloseDevice", [this] {
    if (m_pFeatureControl) m_pFeatureControl->DoUnregisterAllFeatureCallback();
  });
  RunCloseStep("CDevice::DoCloseDevice", [this] {
    if (m_pOfflineEvent) m_pOfflineEvent->UnRegisterAllDeviceOfflineCallback();
  });
  __CloseStreams();
  RunCloseStep("CDevice::DoCloseDevice", [this] { m_pRemoteDeviceEvent->StopGetRemoteDeviceEventThread(); });
  // The id is read again after the stop, so the entry disappears only if no thread is reported any
  // more.
  __NoteEventThread(GetRemoteDeviceEventThreadId());
  __CloseOfflineEvent();
  // The feature control goes before its node map, and both before DevClose, because the map reads
  // the camera through a port of this handle.
  m_pRemoteFeatureControl.reset();
  m_remoteAnalyzer.ReleaseNodeMap();
  _ReleaseDescription();
  const GC_ERROR nStatus = m_pLib->DevClose(m_hDevice);
  GENTL_TRACE_IF_FAILED(nStatus, m_pLib, "CDevice::DoCloseDevice");
  // The device counts as closed even if the producer reported an error: its node maps and streams
  // are already gone, and a new open builds them afresh.
  m_bOpened = false;
  m_hDevice = nullptr;
  m_hRemotePort = nullptr;
  __ReleaseOfflineEvent();
  __CheckReleaseDeviceOfflineEvent("[DoCloseDevice fail]");
}

void CDevice::__StopAndCloseStreams() {
  const auto vecStreams = GetDataStreamList();
  for (const auto& pStream : vecStreams) {
    // The event must be stopped before the acquisition: DoStopDataStreamAcqusition clears the flag
    // without which StopNewBufferEvent does nothing.
    RunCloseStep("CDevice::DoCloseDevice", [&] { pStream->StopNewBufferEvent(); });
    RunCloseStep("CDevice::DoCloseDevice", [&] { pStream->DoStopDataStreamAcqusition(); });
  }
  // A second pass, so that every stream has been told to stop before the first close waits for
  // capture callbacks.
  for (const auto& pStream : vecStreams) {
    RunCloseStep("CDevice::DoCloseDevice", [&] { pStream->DoCloseDataStream(); });
  }
}

void CDevice::__CloseStreams() {
  // Closed before the module lock already; one opened meanwhile is closed here.
  std::vector<std::shared_ptr<CDataStream>> vecStreams;
  for (const auto& pStream : GetDataStreamList()) {
    if (pStream->IsOpen()) vecStreams.push_back(pStream);
  }
  for (const auto& pStream : vecStreams) {
    RunCloseStep("CDevice::DoCloseDevice", [&] { pStream->StopNewBufferEvent(); });
    RunCloseStep("CDevice::DoCloseDevice", [&] { pStream->DoStopDataStreamAcqusition(); });
  }
  for (const auto& pStream : vecStreams) {
    RunCloseStep("CDevice::DoCloseDevice", [&] { pStream->DoCloseDataStream(); });
  }
  // The list is built again by __UpdateDSList at the next open, so old stream objects must not
  // remain beside the new ones.
  ClearChildren();
}

void CDevice::__CloseOfflineEvent() {
  // Open and close alone replace the object, so it stays while the device lock is held.
  if (!m_pOfflineEvent) return;
  RunCloseStep("CDevice::DoCloseDevice", [this] { ShutDownOfflineEvent(*m_pOfflineEvent); });
}

void CDevice::__ReleaseOfflineEvent() {
  // Declared outside the locked block, so the hand-over to the factory happens without
  // m_csOfflineCallback.
  std::unique_ptr<CDeviceOfflineEvent> pEvent;
  {
    CScopedLock lock(m_csOfflineCallback);
    // An event whose thread has ended stays where it is until the next open replaces it. One still
    // running is handed on, so that this device can be destroyed without it.
    if (!m_pOfflineEvent || !IsOfflineThreadRunning(*m_pOfflineEvent)) return;
    pEvent = std::move(m_pOfflineEvent);
  }
  CInstanceEventFactory::GetInstance()->AddDeviceOfflineEvent(std::move(pEvent));
}

DEVICE_OFFLINE_CALLBACK_HANDLE CDevice::RegisterDeviceOfflineCallback(IDeviceOfflineCallback* pCallback) {
  CScopedLock lock(m_csOfflineCallback);
  if (!m_pOfflineEvent) {
    QN_THROW(CInvalidCallError, "Device object has been closed", "CDevice::RegisterDeviceOfflineCallback");
  }
  return RegisterOfflineCallback(*m_pOfflineEvent, pCallback, m_hRemotePort, _GetDisplayName());
}

void CDevice::UnRegisterDeviceOfflineCallback(DEVICE_OFFLINE_CALLBACK_HANDLE hCallback) {
  CScopedLock lock(m_csOfflineCallback);
  if (m_pOfflineEvent) UnRegisterOfflineCallback(*m_pOfflineEvent, hCallback, _GetDisplayName());
}

bool CDevice::IsDeviceOffline() {
  CScopedLock lock(m_csOfflineCallback);
  // Without an event object the answer is false, so false does not prove that the camera can be
  // reached.
  return m_pOfflineEvent && IsOfflineFlagSet(*m_pOfflineEvent);
}

uint32_t CDevice::GetOfflineEventThreadId() {
  CScopedLock lock(m_csOfflineCallback);
  return m_pOfflineEvent ? m_pOfflineEvent->GetThreadId() : 0;
}

void CDevice::ExportFeatures(std::ostream& os) { ExportDeviceFeatures(__Unowned(), os); }

std::vector<std::string> CDevice::ImportFeatures(std::istream& is) { return ImportDeviceFeatures(__Unowned(), is); }

// The feature-file functions take a device pointer; this one owns nothing and lives for the call.
std::shared_ptr<CDevice> CDevice::__Unowned() { return std::shared_ptr<CDevice>(std::shared_ptr<void>(), this); }

CNativeDeviceOfflineEvent* CDevice::GetNativeDeviceOfflineEvent() {
  CScopedLock lock(m_csOfflineCallback);
  return m_pOfflineEvent ? GetNativeOfflineEvent(*m_pOfflineEvent) : nullptr;
}

uint64_t CDevice::GetEventNumInQueue() { return m_pRemoteDeviceEvent->GetEventNumInQueue(); }

void CDevice::FlushRemoteDeviceEvent() { m_pRemoteDeviceEvent->FlushRemoteDeviceEvent(); }

uint32_t CDevice::GetRemoteDeviceEventThreadId() { return m_pRemoteDeviceEvent->GetThreadId(); }

void CDevice::__NoteEventThread(uint32_t nThreadId) {
  SEventThreads& threads = EventThreads();
  std::lock_guard<std::mutex> lock(threads.mtx);
  if (nThreadId == m_nNotedEventThread) return;
  // Erases through an iterator to remove a single entry: with ids {7, 7} one 7 must remain for the
  // other device, while erase(7) would remove both. A noted id other than 0 always has its entry,
  // so find succeeds.
  if (m_nNotedEventThread != 0) threads.ids.erase(threads.ids.find(m_nNotedEventThread));
  if (nThreadId != 0) threads.ids.insert(nThreadId);
  m_nNotedEventThread = nThreadId;
}

bool CDevice::IsCallerOnAnyEventThread() {
  SEventThreads& threads = EventThreads();
  std::lock_guard<std::mutex> lock(threads.mtx);
  return threads.ids.count(vexa::platform::CurrentThreadId()) != 0;
}

bool CDevice::IsCallerOnEventThread() {
  const uint32_t nThreadId = GetRemoteDeviceEventThreadId();
  // Id 0 stands for no running thread and must not count as a match.
  return nThreadId != 0 && nThreadId == vexa::platform::CurrentThreadId();
}

void CDevice::StartGetRemoteDeviceEventThread() {
  try {
    StartRemoteDeviceEvent(*m_pRemoteDeviceEvent, m_hDevice, GetRemoteNodeMap());
  } catch (...) {
    // A start that fails halfway may leave a thread behind, so it is stopped and the noted id
    // brought up to date before the caller gets the original error.
    RunCloseStep("CDevice::StartGetRemoteDeviceEventThread",
                 [this] { m_pRemoteDeviceEvent->StopGetRemoteDeviceEventThread(); });
    __NoteEventThread(GetRemoteDeviceEventThreadId());
    throw;
  }
  __NoteEventThread(GetRemoteDeviceEventThreadId());
}

void CDevice::DoIpConfiguration(uint32_t nMode, const std::string& strIP, const std::string& strMask,
                                const std::string& strGateway, const std::string& strUserID) {
  // Goes through the interface handle and the device id, not m_hDevice, so the device need not be
  // open. The same holds for DoForceIp and DoResetDevice.
  GENTL_THROW_IF_FAILED(m_pLib->IFIpConfiguration(m_hInterface, _GetDeviceID().c_str(), nMode, strIP.c_str(),
                                                  strMask.c_str(), strGateway.c_str(), strUserID.c_str()),
                        m_pLib, "CDevice::DoIpConfiguration");
}

void CDevice::DoForceIp(const std::string& strIP, const std::string& strMask, const std::string& strGateway) {
  GENTL_THROW_IF_FAILED(
      m_pLib->IFForceIp(m_hInterface, _GetDeviceID().c_str(), strIP.c_str(), strMask.c_str(), strGateway.c_str()),
      m_pLib, "CDevice::DoForceIp");
}

void CDevice::DoResetDevice(uint32_t nMode) {
  GENTL_THROW_IF_FAILED(m_pLib->IFResetDevice(m_hInterface, _GetDeviceID().c_str(), nMode), m_pLib,
                        "CDevice::DoResetDevice");
}

CGevDevice::CGevDevice(CGenTLLib* pLib, const std::shared_ptr<CInterface>& pParent, IF_HANDLE hInterface,
                       const GENTL_DEVICE_INFO& info, const COMMON_DEVICE_INFO& commonInfo, const GEV_DEV_INFO& gevInfo)
    : CDevice(pLib, pParent, hInterface, info, commonInfo), m_gevInfo(gevInfo) {}

void CGevDevice::UpdateDeviceInfo(const GENTL_DEVICE_INFO& info) {
  CDevice::UpdateDeviceInfo(info);
  // Read from the argument, because the base class drops pSpecialInfo from its own copy. Missing
  // information or another type gives null, and the earlier GEV data stays.
  if (auto pGev = std::dynamic_pointer_cast<GEV_DEV_INFO>(info.pSpecialInfo)) {
    CScopedLock lock(m_csInfo);
    m_gevInfo = *pGev;
  }
}

GEV_DEV_INFO CGevDevice::GetGevDeviceInfo() {
  CScopedLock lock(m_csInfo);
  return m_gevInfo;
}
