// The factory: singleton, initialisation and shutdown, device-list updates and opening.
#include "QNFactory.h"

#include <GenICam/GCException.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <shared_mutex>

#include "DebugTrace.h"
#include "Device.h"
#include "DeviceOfflineEvent.h"
#include "GevInterface.h"
#include "Helper.h"
#include "IQNFeatureControl.h"
#include "Interface.h"
#include "Log.h"
#include "QNDevice.h"
#include "QNDeviceInfoImpl.h"
#include "QNInterface.h"
#include "QNInterfaceInfo.h"
#include "QNInterfaceInfoImpl.h"
#include "TL.h"
#include "TLManager.h"
#include "TList_Interface_vector.h"
#include "TList_vector.h"
#include "UpdateAgency.h"

namespace {

// A function-local static is initialised on first use, exactly once even when threads race, so the
// lock exists however early GetInstance is called.
std::mutex& CreationLock() {
  static std::mutex s_mutex;
  return s_mutex;
}
std::atomic<CQNFactory*> g_pFactory{nullptr};

// __CreateKnownDeviceList compares with the directed value only: 1 gives the directed subnet
// broadcast, and any other value the limited broadcast.
constexpr std::uint32_t kGevSearchLimited = 0;
constexpr std::uint32_t kGevSearchDirected = 1;
// Time limit for the interface refresh in __OpenByCreation, where the host passes no timeout of
// its own.
constexpr std::uint64_t kCreationInterfaceTimeoutMs = 200;
// The longest single wait for the opens in progress; the whole wait is g_nOpenWaitMs.
constexpr std::uint64_t kOpenWaitSliceMs = 1000;
// Shared by the whole process and read once at the start of __WaitForOpens, so a change applies to
// the next wait and not to one already running.
std::atomic<std::uint64_t> g_nOpenWaitMs{CQNFactory::kDefaultOpenWaitMs};

std::string Text(const VexaCPP::qnstring& str) { return std::string(str.c_str()); }

// The shutdown's trace line names the function in the place of the file, too; the failure's
// own text is not written.
void TraceCloseAllFailure(int nLine) {
  static const char* const kFunction = "CQNFactory::__CloseAllDevice";
  CDebugTrace::GetInstance()->Write(FormatTraceMessage("__CloseAllDevice Exception", kFunction, kFunction, nLine));
}

}  // namespace

// What the three look-up opens differ in.
struct CQNFactory::SOpenKind {
  const char* szFunction;
  // A pointer to a virtual member: the call still dispatches to the record's own class and so
  // reads the field under the record's lock.
  std::string (IQNDeviceInfoImpl::*pGetter)();
  const char* szEmpty;     // message and log text of an empty argument
  // Used as a format string, so it needs exactly one %s. szSuccess needs %s followed by %d, in the
  // order in which __OpenByText passes the arguments.
  const char* szNotFound;  // log format with the argument
  const char* szNoDevice;  // log text of a record without its GenTL device
  const char* szSuccess;   // log format with the argument and the mode
};

IQNFactory& IQNFactory::GetInstance() { return CQNFactory::GetInstance(); }

CQNFactory& CQNFactory::GetInstance() {
  // Acquire pairs with the release store below: a thread that sees the pointer also sees the
  // finished object. Once the factory exists, calls end here without the mutex.
  CQNFactory* pFactory = g_pFactory.load(std::memory_order_acquire);
  if (pFactory != nullptr) return *pFactory;
  std::lock_guard<std::mutex> lock(CreationLock());
  // Asked again under the mutex, since another thread may have created the factory after the first
  // load. Relaxed is enough because that store was made under the same mutex.
  pFactory = g_pFactory.load(std::memory_order_relaxed);
  if (pFactory == nullptr) {
    pFactory = new CQNFactory();
    g_pFactory.store(pFactory, std::memory_order_release);
  }
  return *pFactory;
}

CQNFactory::CQNFactory() = default;

CQNFactory::~CQNFactory() {
  CQNFactory* pSelf = this;
  // Clears the global pointer only if it still names this object, so destroying another instance
  // leaves the published one in place. The exchange overwrites its first argument on a mismatch,
  // hence the local copy of this.
  g_pFactory.compare_exchange_strong(pSelf, nullptr);
}

void CQNFactory::__CheckInit(const char* szFile, int nLine, const char* szFunction) {
  // Reads the flag without a lock. Where it has to stay true during the work, __LockApi asks again
  // under the update lock.
  if (m_bInit.load(std::memory_order_acquire)) return;
  QN_LOG_ERROR("", "Not init API");
  // Thrown directly and not through QN_THROW, so that the exception carries the caller's file and
  // line instead of this place.
  throw CNotInitApiError("Not init API", szFile, nLine, szFunction);
}

std::string CQNFactory::__CComBSTRConvertTostring(unsigned nId) {
  std::string strText = ReadStringResource(nId, "CQNFactory::__CComBSTRConvertTostring");
  // A resource that reads as empty counts as a failure, so callers can compare or split the text
  // without a check of their own.
  if (strText.empty()) {
    QN_THROW(CUnexpectedError, "WideCharToMultiByte is failed",
             "CQNFactory::__CComBSTRConvertTostring");
  }
  return strText;
}

// --- Init and Uninit ---

void CQNFactory::Init() {
  try {
    // A repeated Init skips the lock when the flag is already set. The success line is written in
    // that case too.
    if (!m_bInit) __Init();
    QN_LOG_INFO("", "[Init success!]");
  }
  QN_CATCH_PUBLIC
}

void CQNFactory::__Init() {
  CApiLockGuard lock(m_csApi, __IsCallbackThread(), "CQNFactory::Init");
  // A racing first call that lost the lock finds the work done.
  if (m_bInit) return;
  // Only the exact text "1" selects mode 2; "0" or "true" gives mode 1. The trace mode below is
  // chosen by the same rule.
  SetExceptionTextMode(__CComBSTRConvertTostring(103) == "1" ? 2 : 1);
  CDebugTrace::GetInstance()->EnableTimeStamp(true);
  CDebugTrace::GetInstance()->SetMode(__CComBSTRConvertTostring(102) == "1"
                                          ? CDebugTrace::MODE_DEBUGGER
                                          : CDebugTrace::MODE_DROP);
  // One resource text holds the whole list: "a;b" gives the two entries "a" and "b".
  const std::vector<std::string> vecFiles = SplitString(__CComBSTRConvertTostring(101), ";");
  CTLManager* pRegistry = CTLManager::GetInstance();
  pRegistry->DoInit(vecFiles);
  try {
    StartModuleLogging(GetLoggerName());
  } catch (...) {
    // Leave no registry behind that a later Init would refuse to start again.
    pRegistry->Uninit();
    throw;
  }
  // Set last, when the registry and the logging both run, because __CheckInit lets other calls
  // through as soon as it is true.
  m_bInit = true;
}

void CQNFactory::Uninit() {
  try {
    // Without a prior Init nothing is closed, and the success line is still written.
    if (m_bInit) __Uninit();
    QN_LOG_INFO("", "[Uninit success!]");
  }
  QN_CATCH_PUBLIC
}

void CQNFactory::__Uninit() {
  // Taken before the flag is asked again: of two threads calling Uninit, the second waits here,
  // finds the flag cleared and returns.
  CApiLockGuard lock(m_csApi, __IsCallbackThread(), "CQNFactory::Uninit");
  if (!m_bInit) return;
  // Callback threads that the closes below wait for are refused the update lock from now.
  CClosingDevicesScope closing(m_csApi);
  // An open that finishes from now on closes what it opened and fails with -13; none starts.
  __BeginStopping(-13);
  try {
    // The opens hold no list lock while they open (a feature callback may open under a node
    // map's lock): they are counted instead, and end before anything closes.
    __WaitForOpens("CQNFactory::Uninit");
    // Open devices and interface tokens end while the lists and the producers still exist; the
    // steps after this block take those away.
    __CloseAllDevice();
    __CloseInterfaceTokens();
  } catch (...) {
    __EndStopping();  // a refusal leaves the factory initialised and usable
    throw;
  }
  {
    // Exclusive: the look-ups still running end first.
    std::unique_lock<vexa::platform::ReaderWriterLock> lockList(m_rwDeviceList);
    // This releases the factory's own references. Records that the host still holds through
    // CQNDeviceInfo copies live on.
    __DropLists();
  }
  CTLManager::GetInstance()->Uninit();
  StopModuleLogging();
  m_bInit = false;
  __EndStopping();
}

void CQNFactory::__LockApi(std::unique_ptr<CApiLockGuard>& pGuard, const char* szFile, int nLine,
                           const char* szFunction) {
  // The guard is stored in the caller's pointer before the check, so a throw from __CheckInit
  // releases the lock when the caller's scope unwinds. The callers have checked once already; the
  // second check is needed because an Uninit may have finished while they waited for the lock.
  pGuard = std::make_unique<CApiLockGuard>(m_csApi, __IsCallbackThread(), szFunction);
  __CheckInit(szFile, nLine, szFunction);
}

bool CQNFactory::__IsCallbackThread() {
  // Any one of the three marks is enough, and they concern the calling thread alone. The answer
  // decides whether CApiLock may refuse the caller and how long __WaitForOpens waits.
  return CDeviceOfflineEvent::IsCallerInPass() || CDevice::IsCallerOnAnyEventThread() ||
         CQNOwnerToken::IsAnyHeldByThisThread();
}

void CQNFactory::__BeginStopping(int nCode) {
  CScopedLock lock(m_csOpenDevice);
  // Zero means that no stop is running. __ThrowStopped turns -13 into CNotInitApiError and any
  // other code into the error about restarting producers.
  m_nStopCode = nCode;
}

void CQNFactory::__EndStopping() {
  CScopedLock lock(m_csOpenDevice);
  m_nStopCode = 0;
}

// An open in progress, counted from its start to its end, whatever way it ends.
class CQNFactory::COpenScope {
 public:
  // If __BeginOpen refuses, the constructor has not finished and the destructor does not run, so
  // an open that was never counted is never subtracted.
  COpenScope(CQNFactory& factory, const char* szFunction) : m_factory(factory) { m_factory.__BeginOpen(szFunction); }
  ~COpenScope() { m_factory.__EndOpen(); }
  COpenScope(const COpenScope&) = delete;
  COpenScope& operator=(const COpenScope&) = delete;

 private:
  CQNFactory& m_factory;
};

void CQNFactory::__BeginOpen(const char* szFunction) {
  int nCode = 0;
  {
    // Counted with the stop check in one step: a stop that begins after it sees this open.
    CScopedLock lock(m_csOpenDevice);
    nCode = m_nStopCode;
    // Uninit clears the flag before it ends its stop: an open that starts later fails too.
    if (nCode == 0 && !m_bInit.load(std::memory_order_acquire)) nCode = -13;
    if (nCode == 0) m_nOpensInProgress.fetch_add(1);
  }
  // Thrown after the block, so the log line is written and the exception built without the
  // open-device lock.
  if (nCode != 0) __ThrowStopped(nCode, szFunction);
}

void CQNFactory::__EndOpen() {
  // fetch_sub returns the old value, so 1 means that this was the last open; going from 3 to 2
  // wakes nobody. The mutex is taken before the signal because a waiter holds it from reading the
  // count until it sleeps, and so cannot miss the signal in between.
  if (m_nOpensInProgress.fetch_sub(1) == 1) {
    std::lock_guard<std::mutex> lock(m_mtxOpens);
    m_cvOpensDone.notify_all();
  }
}

void CQNFactory::__WaitForOpens(const char* szFunction) {
  // An open may wait for a callback thread (a module's lock held by a close that waits for
  // the device's offline pass): such a thread waits one slice at most.
  const bool bCallback = __IsCallbackThread();
  // With a limit of 5000 ms a callback thread waits at most 1000 ms and another thread 5000 ms.
  // With a limit of 300 ms both wait at most 300 ms.
  const std::uint64_t nLimitMs = bCallback ? std::min(kOpenWaitSliceMs, g_nOpenWaitMs.load()) : g_nOpenWaitMs.load();
  // The steady clock does not jump when the system time is set, so the limit stays a true
  // duration.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nLimitMs);
  bool bEnded = false;
  {
    std::unique_lock<std::mutex> lock(m_mtxOpens);
    for (;;) {
      // The count is read before the deadline is tested, so even a limit of 0 succeeds when no
      // open is running.
      bEnded = m_nOpensInProgress.load() == 0;
      const auto now = std::chrono::steady_clock::now();
      if (bEnded || now >= deadline) break;
      // Ends at the signal, at the end of a slice or at the deadline, whichever comes first. The
      // loop then reads the count again, so an early wake-up does no harm.
      m_cvOpensDone.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(kOpenWaitSliceMs)));
    }
  }
  if (bEnded) return;
  if (bCallback) {
    QN_LOG_ERROR("", "[Can't close device in event callback]");
    QN_THROW(CInvalidCallError, "Can't close device in event callback", szFunction);
  }
  QN_LOG_ERROR("", "[Can't close while a call is in progress]");
  QN_THROW(CInvalidCallError, "Can't close while a call is in progress", szFunction);
}

// Gives back the previous limit, so that a caller can restore it afterwards.
std::uint64_t CQNFactory::SetOpenWaitMs(std::uint64_t nWaitMs) { return g_nOpenWaitMs.exchange(nWaitMs); }

void CQNFactory::__ThrowStopped(int nCode, const char* szFunction) {
  if (nCode == -13) {
    QN_LOG_ERROR("", "Not init API");
    QN_THROW(CNotInitApiError, "Not init API", szFunction);
  }
  QN_LOG_ERROR("", "[Can't open device while the producers restart]");
  QN_THROW(CInvalidCallError, "Can't open device while the producers restart", szFunction);
}

void CQNFactory::__AddInterfaceToken(const std::weak_ptr<CQNOwnerToken>& pToken) {
  std::lock_guard<std::mutex> lock(m_mtxInterfaceTokens);
  // Entries of objects gone are dropped on the way, so the list stays as long as the live ones.
  m_vecInterfaceTokens.erase(std::remove_if(m_vecInterfaceTokens.begin(), m_vecInterfaceTokens.end(),
                                            [](const std::weak_ptr<CQNOwnerToken>& p) { return p.expired(); }),
                             m_vecInterfaceTokens.end());
  // Held weakly: being registered here does not keep a token alive once its owner is gone.
  m_vecInterfaceTokens.push_back(pToken);
}

void CQNFactory::__CloseInterfaceTokens() {
  std::vector<std::shared_ptr<CQNOwnerToken>> vecTokens;
  {
    std::lock_guard<std::mutex> lock(m_mtxInterfaceTokens);
    for (const auto& pWeak : m_vecInterfaceTokens) {
      // The strong copy keeps the token alive through its BeginClose even if its interface object
      // goes away meanwhile. Expired entries are passed over.
      if (auto pToken = pWeak.lock()) vecTokens.push_back(pToken);
    }
  }
  // Without the list's lock: a close waits for the interface's calls in progress.
  for (const auto& pToken : vecTokens) pToken->BeginClose();
  std::lock_guard<std::mutex> lock(m_mtxInterfaceTokens);
  m_vecInterfaceTokens.clear();
}

// --- Open-device list ---

void CQNFactory::__AddOpenDevice(const QNSmartPtr<IQNDevice>& ptrDevice,
                                 const QNSmartPtr<IQNDeviceInfoImpl>& ptrRecord) {
  // Adds without asking the stop code. An open that may race with a shutdown or restart has to use
  // __TryAddOpenDevice.
  CScopedLock lock(m_csOpenDevice);
  m_vecOpenDevice.push_back(SOpenDevice{ptrDevice, ptrRecord});
}

int CQNFactory::__TryAddOpenDevice(const QNSmartPtr<IQNDevice>& ptrDevice,
                                   const QNSmartPtr<IQNDeviceInfoImpl>& ptrRecord) {
  CScopedLock lock(m_csOpenDevice);
  // The check and the insertion share one hold of the lock, so a stop that begins later finds the
  // device in the list and closes it. A result of 0 means added; otherwise the stop code comes
  // back and the list is unchanged.
  if (m_nStopCode != 0) return m_nStopCode;
  m_vecOpenDevice.push_back(SOpenDevice{ptrDevice, ptrRecord});
  return 0;
}

void CQNFactory::__CloseOpenDevice(CQNDevice* pDevice) {
  // Not under the open-device lock: the close waits for the device's offline pass, whose
  // callback may open or close devices.
  pDevice->__CloseAllStream();
  // A local holder, so the module cannot disappear while it is being closed.
  const std::shared_ptr<CDevice> pGenTLDevice = pDevice->GetCDevice();
  try {
    if (pGenTLDevice) pGenTLDevice->DoCloseDevice();
  } catch (...) {
    // Refused on an offline pass while another close holds the module: this object is closed
    // for good all the same, and the other close ends the module.
    __RemoveOpenDevice(pDevice);
    throw;
  }
  // Erasing the entry may drop the last reference to the public device. A caller that goes on
  // using pDevice must hold its own, as __CloseAllDevice does with ptrHead.
  __RemoveOpenDevice(pDevice);
}

void CQNFactory::__RefuseListedDevice(const std::shared_ptr<CDevice>& pDevice, const char* szFunction) {
  // A listed device is open, perhaps closing on another thread that holds the module's lock
  // and waits for this thread (an offline pass): refused without asking the module.
  bool bListed = false;
  {
    CScopedLock lock(m_csOpenDevice);
    for (const auto& entry : m_vecOpenDevice) {
      // Compared by module and not by record, because a list update builds new records while a
      // device stays open. The cast gives null for an entry that is no CQNDevice, and such an
      // entry never matches.
      const auto* pOpen = dynamic_cast<const CQNDevice*>(entry.ptrDevice.getPtr());
      if (pOpen != nullptr && pOpen->GetCDevice() == pDevice) bListed = true;
    }
  }
  if (!bListed) return;
  QN_LOG_ERROR(pDevice->GetDeviceInfo().strDisplayName.c_str(), "The device has already been opened");
  QN_THROW(CInvalidAccessError, "The device has already been opened", szFunction);
}

void CQNFactory::__RemoveOpenDevice(const IQNDevice* pDevice) {
  CScopedLock lock(m_csOpenDevice);
  for (auto it = m_vecOpenDevice.begin(); it != m_vecOpenDevice.end(); ++it) {
    // The erase invalidates the iterator, so the function returns at once. A device that is not
    // listed is no error.
    if (it->ptrDevice.getPtr() == pDevice) {
      m_vecOpenDevice.erase(it);
      return;
    }
  }
}

// Only addresses are compared and pDevice is never dereferenced, so the question may be asked
// about an object that is perhaps already gone.
bool CQNFactory::__IsOpenDevice(const IQNDevice* pDevice) {
  CScopedLock lock(m_csOpenDevice);
  for (const auto& entry : m_vecOpenDevice) {
    if (entry.ptrDevice.getPtr() == pDevice) return true;
  }
  return false;
}

// The count is a snapshot and may be out of date as soon as the lock is released; the same goes
// for the known devices below.
std::size_t CQNFactory::__GetOpenDeviceCount() {
  CScopedLock lock(m_csOpenDevice);
  return m_vecOpenDevice.size();
}

std::size_t CQNFactory::__GetKnownDeviceCount() {
  std::shared_lock<vexa::platform::ReaderWriterLock> lock(m_rwDeviceList);
  return m_vecKnownDeviceInfo.size();
}

void CQNFactory::__CloseAllDevice() {
  // The caller refuses new entries (__BeginStopping), so the list only shrinks here. The lock
  // is not held across a Close: the close waits for callbacks that may open or close devices.
  for (;;) {
    QNSmartPtr<IQNDevice> ptrHead;  // may be the last reference; keeps the device alive across Close
    {
      CScopedLock lock(m_csOpenDevice);
      if (m_vecOpenDevice.empty()) break;
      ptrHead = m_vecOpenDevice.front().ptrDevice;
    }
    bool bTraced = false;
    try {
      ptrHead->Close();
    } catch (const CNimbraException& e) {
      // Code -7 is passed on: in __Uninit it ends the stop and leaves the factory initialised.
      // Other failures are traced and the loop goes on with the next device.
      if (e.GetErrorCode() == -7) throw;
      TraceCloseAllFailure(__LINE__);
      bTraced = true;
    } catch (const std::exception&) {
      TraceCloseAllFailure(__LINE__);
      bTraced = true;
    } catch (...) {
      TraceCloseAllFailure(__LINE__);
      bTraced = true;
    }
    // Still open and listed: closing on another thread. That close may wait for this thread
    // (an offline pass), and the producers' close below would wait for it: refused.
    const auto* pImpl = dynamic_cast<const CQNDevice*>(ptrHead.getPtr());
    // On a thread that is not a callback thread, the same state is no refusal: the entry is
    // dropped from the list below and the loop continues.
    if (pImpl != nullptr && pImpl->GetCDevice() && pImpl->GetCDevice()->IsOpen() && __IsOpenDevice(ptrHead.getPtr()) &&
        __IsCallbackThread()) {
      QN_THROW(CInvalidCallError, "Can't close device in event callback", "CQNFactory::__CloseAllDevice");
    }
    // A head its Close left listed (closed under the factory, or a failed close) would be
    // met again forever.
    CScopedLock lock(m_csOpenDevice);
    // The lock was free during the close, so the front may be another device by now; it is erased
    // only if it is still ptrHead. When Close returned normally yet left the entry listed, the
    // trace line is written here, so one device gives one line.
    if (!m_vecOpenDevice.empty() && m_vecOpenDevice.front().ptrDevice == ptrHead) {
      m_vecOpenDevice.erase(m_vecOpenDevice.begin());
      if (!bTraced) TraceCloseAllFailure(__LINE__);
    }
  }
  // The device-list lock comes before the open-device lock, so it is taken after leaving it.
  std::unique_lock<vexa::platform::ReaderWriterLock> lockList(m_rwDeviceList);
  __DropKnownDevices();
}

void CQNFactory::__DropKnownDevices() {
  for (auto& ptrRecord : m_vecKnownDeviceInfo) {
    // Cuts the ring from the record to its parent interface, on to the interface's record, and
    // through that record's device list back here. Without it the reference counts would not reach
    // zero when the list is cleared. Opens have copied the parent pointer beforehand and are not
    // affected.
    if (!ptrRecord.IsNull()) ptrRecord->SetParentInterface(QNSmartPtr<IQNInterface>());
  }
  m_vecKnownDeviceInfo.clear();
}

void CQNFactory::__DropLists() {
  // The lists are changed without locking here: the caller must hold m_rwDeviceList exclusively,
  // as the shutdown and both kinds of update do.
  __DropKnownDevices();
  m_vecInterfaceInfo.clear();
  m_vecInterface.clear();
}

// --- Record fillers ---

void CQNFactory::__FillCommonDeviceInfo(const std::shared_ptr<CDevice>& pDevice,
                                        QNSmartPtr<IQNDeviceInfoImpl>& ptrRecord) {
  // Set first, because the setter refuses an empty module with CUnexpectedError before the next
  // step would dereference it.
  ptrRecord->SetCDevicePointer(pDevice);
  const GENTL_DEVICE_INFO info = pDevice->GetDeviceInfo();
  const COMMON_DEVICE_INFO common = pDevice->GetCommonDeviceInfo();
  ptrRecord->SetVendorName(info.strVendor);
  ptrRecord->SetModelName(info.strModel);
  ptrRecord->SetSN(common.strSerialNumber);
  ptrRecord->SetDisplayName(info.strDisplayName);
  ptrRecord->SetDeviceID(info.strDeviceID);
  ptrRecord->SetUserID(common.strUserID);
  // Only 0 to 3 are cast to the enum; a producer's 4 or -1 is stored as 0.
  const bool bKnownStatus = info.nAccessStatus >= 0 && info.nAccessStatus <= 3;
  ptrRecord->SetAccessStatus(
      static_cast<QN_ACCESS_STATUS>(bKnownStatus ? info.nAccessStatus : 0));
  ptrRecord->SetDeviceClass(info.strTLType);
}

void CQNFactory::__FillGevDeviceInfo(const std::shared_ptr<CGevDevice>& pDevice,
                                     const std::shared_ptr<CGevInterface>& pInterface,
                                     QNSmartPtr<IQNDeviceInfoImpl>& ptrRecord) {
  const GEV_DEV_INFO dev = pDevice->GetGevDeviceInfo();
  // The addresses are kept as text, and OpenDeviceByMAC and OpenDeviceByIP compare that text
  // exactly. A change of format here also changes which arguments those look-ups accept.
  ptrRecord->SetMAC(MacToString(static_cast<std::uint64_t>(dev.nMACAddress)));
  ptrRecord->SetIP(IPToString(static_cast<std::uint32_t>(dev.nIPAddress)));
  ptrRecord->SetSubnetMask(IPToString(static_cast<std::uint32_t>(dev.nSubnetMask)));
  ptrRecord->SetGateway(IPToString(static_cast<std::uint32_t>(dev.nGateway)));
  // The card's data comes from the interface through which the device was found, not from the
  // device.
  const GEV_IF_INFO nic = pInterface->GetGevInterfaceInfo();
  ptrRecord->SetNICMAC(MacToString(static_cast<std::uint64_t>(nic.nMACAddress)));
  ptrRecord->SetNICIP(IPToString(static_cast<std::uint32_t>(nic.nIPAddress)));
  ptrRecord->SetNICSubnetMask(IPToString(static_cast<std::uint32_t>(nic.nSubnetMask)));
  ptrRecord->SetNICGateway(IPToString(static_cast<std::uint32_t>(nic.nGateway)));
  ptrRecord->SetNICDescription(pInterface->GetCommonInterfaceInfo().strDescription);
}

void CQNFactory::__FillInterfaceInfo(const std::shared_ptr<CInterface>& pInterface,
                                     QNSmartPtr<IQNInterfaceInfoImpl>& ptrRecord) {
  ptrRecord->SetCInterfacePointer(pInterface);
  const GENTL_INTERFACE_INFO info = pInterface->GetInterfaceInfo();
  // Must come before the branch below, which asks the record for the type that it derived from
  // this text.
  ptrRecord->SetType(info.strTLType);
  ptrRecord->SetInterfaceID(info.strInterfaceID);
  ptrRecord->SetDisplayName(info.strDisplayName);
  ptrRecord->SetDescription(pInterface->GetCommonInterfaceInfo().strDescription);
  // Interfaces of other types, U3V for example, keep just the common fields set above.
  if (ptrRecord->GetType() == QN_TL_TYPE_GEV) {
    // Checked: only the GigE Vision module has the GigE record.
    const auto pGev = std::dynamic_pointer_cast<CGevInterface>(pInterface);
    if (!pGev) return;
    const GEV_IF_INFO gev = pGev->GetGevInterfaceInfo();
    ptrRecord->SetGateway(IPToString(static_cast<std::uint32_t>(gev.nGateway)));
    ptrRecord->SetIP(IPToString(static_cast<std::uint32_t>(gev.nIPAddress)));
    ptrRecord->SetSubnetMask(IPToString(static_cast<std::uint32_t>(gev.nSubnetMask)));
    ptrRecord->SetMAC(MacToString(static_cast<std::uint64_t>(gev.nMACAddress)));
    ptrRecord->SetInitFlag(static_cast<std::uint32_t>(gev.nInitFlag));
    ptrRecord->SetSerialNumber(gev.strSerialNumber);
    ptrRecord->SetModelName(gev.strModelName);
    ptrRecord->SetVendorName(gev.strVendorName);
  } else if (ptrRecord->GetType() == QN_TL_TYPE_CXP) {
    const auto pCxp = std::dynamic_pointer_cast<CCxpInterface>(pInterface);
    // The common fields stay as they are; the interface is still listed, without the vendor, model
    // and serial number.
    if (!pCxp) return;
    const CXP_IF_INFO cxp = pCxp->GetCxpInterfaceInfo();
    ptrRecord->SetVendorName(cxp.strVendorName);
    ptrRecord->SetModelName(cxp.strModelName);
    ptrRecord->SetSerialNumber(cxp.strSerialNumber);
    ptrRecord->SetInitFlag(static_cast<std::uint32_t>(cxp.nInitFlag));
  }
}

void CQNFactory::__BuildDeviceInfoFromFeatures(const QNSmartPtr<IQNDevice>& ptrDevice,
                                               QNSmartPtr<IQNDeviceInfoImpl>& ptrRecord) {
  // Used for a device created by its address: the camera's own features replace what the module
  // reported. The device must be open already. An exception from a read is not caught here;
  // __PublishDevice then closes the module.
  QNSmartPtr<IQNFeatureControl> ptrControl = ptrDevice->GetFeatureControl();
  const struct {
    const char* szName;
    void (IQNDeviceInfoImpl::*pSetter)(std::string);
  } strings[] = {
      {"DeviceVendorName", &IQNDeviceInfoImpl::SetVendorName},
      {"DeviceModelName", &IQNDeviceInfoImpl::SetModelName},
      {"DeviceSerialNumber", &IQNDeviceInfoImpl::SetSN},
      {"DeviceDisplayName", &IQNDeviceInfoImpl::SetDisplayName},
      {"DeviceID", &IQNDeviceInfoImpl::SetDeviceID},
      {"DeviceUserID", &IQNDeviceInfoImpl::SetUserID},
  };
  // Name and setter come in pairs, so another text feature needs just one more row. The rows are
  // read in order, and a throwing read skips the rest.
  for (const auto& feature : strings) {
    const std::string strValue = Text(ptrControl->GetStringFeature(feature.szName)->GetValue());
    ((*ptrRecord).*feature.pSetter)(strValue);
  }
  const std::uint64_t nMAC =
      static_cast<std::uint64_t>(ptrControl->GetIntFeature("GevDeviceMACAddress")->GetValue());
  ptrRecord->SetMAC(MacToString(nMAC));
  const struct {
    const char* szName;
    void (IQNDeviceInfoImpl::*pSetter)(std::string);
  } addresses[] = {
      {"GevDeviceIPAddress", &IQNDeviceInfoImpl::SetIP},
      {"GevDeviceSubnetMask", &IQNDeviceInfoImpl::SetSubnetMask},
      {"GevDeviceGateway", &IQNDeviceInfoImpl::SetGateway},
  };
  for (const auto& feature : addresses) {
    // An IPv4 address has 32 bits, so the feature's integer is narrowed before formatting. The MAC
    // above stays at 64 bits because it needs 48.
    const auto nValue =
        static_cast<std::uint32_t>(ptrControl->GetIntFeature(feature.szName)->GetValue());
    ((*ptrRecord).*feature.pSetter)(IPToString(nValue));
  }
}

bool CQNFactory::__IsMACInList(const std::vector<CQNDeviceInfo>& vecResult,
                               const CQNDeviceInfo& objDeviceInfo) {
  // The texts must be equal character for character, so two records without a MAC text count as
  // the same. An empty list gives false.
  const std::string strMAC = Text(objDeviceInfo.GetMAC());
  for (const auto& info : vecResult) {
    if (Text(info.GetMAC()) == strMAC) return true;
  }
  return false;
}

void CheckNullPointer(const void* pObject, const char* szFile, int nLine, const char* szFunction) {
  // The position is the caller's, so the exception points at the place of the check and not at
  // this helper.
  if (pObject == nullptr) throw CInvalidParameterError("NULL Pointer", szFile, nLine, szFunction);
}

bool CompareDeviceInfoByMAC(const CQNDeviceInfo& a, const CQNDeviceInfo& b) {
  const VexaCPP::qnstring strB = b.GetMAC();
  // A strict order, as sorting needs: for equal texts the result is false both ways round.
  return a.GetMAC().compare(strB) < 0;
}

namespace {

// The order of CompareDeviceInfoByMAC, stable, so records of equal MAC texts keep their
// discovery order; each record's text is read once instead of at every comparison.
void SortDeviceInfoByMAC(std::vector<CQNDeviceInfo>& vecResult) {
  std::vector<std::pair<std::string, std::size_t>> vecKeys;
  vecKeys.reserve(vecResult.size());
  for (std::size_t i = 0; i < vecResult.size(); ++i) {
    vecKeys.emplace_back(Text(vecResult[i].GetMAC()), i);
  }
  // For the texts B, A, A at places 0, 1, 2 the sorted keys are (A,1), (A,2), (B,0), so the result
  // holds the old entries 1, 2 and 0.
  std::stable_sort(vecKeys.begin(), vecKeys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<CQNDeviceInfo> vecSorted;
  vecSorted.reserve(vecResult.size());
  for (const auto& key : vecKeys) vecSorted.push_back(vecResult[key.second]);
  vecResult.swap(vecSorted);
}

}  // namespace

// --- Device-list updates ---

std::vector<std::shared_ptr<CTL>> CQNFactory::__GetGevTLList() {
  std::vector<std::shared_ptr<CTL>> vecResult;
  for (const auto& pTL : CTLManager::GetInstance()->GetTLList()) {
    // Decided by the module's class, while __GetTLListByType goes by the type text.
    // __GetOtherTLList uses the same cast negated, so a producer is in exactly one of these two
    // lists and is not searched twice in one update.
    if (std::dynamic_pointer_cast<CGevTL>(pTL)) vecResult.push_back(pTL);
  }
  return vecResult;
}

std::vector<std::shared_ptr<CTL>> CQNFactory::__GetOtherTLList() {
  std::vector<std::shared_ptr<CTL>> vecResult;
  for (const auto& pTL : CTLManager::GetInstance()->GetTLList()) {
    if (!std::dynamic_pointer_cast<CGevTL>(pTL)) vecResult.push_back(pTL);
  }
  return vecResult;
}

std::vector<std::shared_ptr<CTL>> CQNFactory::__GetTLListByType(const std::string& strTLType) {
  std::vector<std::shared_ptr<CTL>> vecResult;
  for (const auto& pTL : CTLManager::GetInstance()->GetTLList()) {
    // An exact comparison: a producer reporting "u3v" is not found under "U3V".
    if (pTL->GetTLInfo().strTLType == strTLType) vecResult.push_back(pTL);
  }
  return vecResult;
}

void CQNFactory::UpdateDeviceList(std::uint32_t nTimeout, VexaCPP::TList_vector& vectorDeviceInfo) {
  try {
    // Differs from UpdateAllDeviceList in the broadcast that finds GigE devices; the rest of the
    // path is shared.
    __UpdateAllKinds(kGevSearchDirected, "CQNFactory::UpdateDeviceList", nTimeout,
                     vectorDeviceInfo);
  }
  QN_CATCH_PUBLIC
}

void CQNFactory::UpdateAllDeviceList(std::uint32_t nTimeout,
                                     VexaCPP::TList_vector& vectorDeviceInfo) {
  try {
    __UpdateAllKinds(kGevSearchLimited, "CQNFactory::UpdateAllDeviceList", nTimeout,
                     vectorDeviceInfo);
  }
  QN_CATCH_PUBLIC
}

void CQNFactory::__UpdateAllKinds(std::uint32_t nGevSearchMode, const char* szFunction,
                                  std::uint32_t nTimeout,
                                  VexaCPP::TList_vector& vectorDeviceInfo) {
  __CheckInit(QN_SOURCE_FILE, __LINE__, szFunction);
  // Results are appended and never replace entries, so the host's list has to start empty. The
  // test comes before the update lock, so a wrong call fails without waiting for another update.
  if (vectorDeviceInfo.size() != 0) {
    QN_THROW(CInvalidParameterError, "vectorDeviceInfo must be empty", szFunction);
  }
  std::unique_ptr<CApiLockGuard> pLock;
  __LockApi(pLock, QN_SOURCE_FILE, __LINE__, szFunction);
  // Written under the update lock, which is held until __CreateKnownDeviceList has read it, so a
  // parallel update cannot change the mode of this search.
  m_nGevSearchMode = nGevSearchMode;
  __RefreshDeviceList(nTimeout, vectorDeviceInfo);
  // Both entries write this text.
  QN_LOG_INFO("", "[UpdateAllDeviceList success! time out: %d]", static_cast<int>(nTimeout));
}

void CQNFactory::__RefreshDeviceList(std::uint32_t nTimeout,
                                     VexaCPP::TList_vector& vectorDeviceInfo) {
  // Exclusive for the whole search: look-ups wait until the new lists are complete. It is taken
  // after the update lock, as in __Uninit, and that order must stay.
  std::unique_lock<vexa::platform::ReaderWriterLock> lock(m_rwDeviceList);
  __DropLists();
  std::vector<CQNDeviceInfo> vecResult;
  __CreateKnownDeviceList(nTimeout, vecResult);
  // The host's list is filled after the whole build has succeeded, so a failing search leaves it
  // empty.
  for (const auto& info : vecResult) vectorDeviceInfo.push_back(info);
}

namespace {

// Runs one producer's build; the kinds the update replaces become CUnexpectedError (-1) with
// the caught text, after the result gathered so far is dropped.
template <class Build>
void BuildGuarded(std::vector<CQNDeviceInfo>& vecResult, const char* szFunction, Build build) {
  try {
    build();
  } catch (const CUnexpectedError& e) {
    // Clearing ensures that no partial result survives the error. Exceptions of other kinds pass
    // through unchanged.
    vecResult.clear();
    QN_THROW_CODE(-1, e.what(), szFunction);
  } catch (const GenICam::GenericException& e) {
    vecResult.clear();
    QN_THROW_CODE(-1, e.GetDescription(), szFunction);
  }
}

}  // namespace

void CQNFactory::__CreateKnownDeviceList(std::uint32_t nTimeout,
                                         std::vector<CQNDeviceInfo>& vecResult) {
  // The agencies report through it, but it is not read: the lists are rebuilt whether or not
  // anything changed.
  bool bChanged = false;
  {
    // The block ends this agency, and the updater it owns, before the one for the remaining
    // producers is built.
    CGevUpdateAgency agency(std::make_unique<CGevParallelUpdater>(__GetGevTLList()));
    if (m_nGevSearchMode == kGevSearchDirected) {
      agency.DoUpdateByDirectedSubnetBroadcast(nTimeout, 0, &bChanged);
    } else {
      agency.DoUpdateByLimitedBroadcast(nTimeout, 1, &bChanged);
    }
  }
  {
    CGenericUpdateAgency agency(std::make_unique<CGenericParallelUpdater>(__GetOtherTLList()));
    agency.DoUpdate(nTimeout, 0, &bChanged);
  }
  // Records are built once both groups are refreshed. The producers add to the same result one
  // after the other, so for GigE devices the first producer that shows a MAC keeps it.
  for (const auto& pTL : CTLManager::GetInstance()->GetTLList()) {
    BuildGuarded(vecResult, "CQNFactory::__CreateKnownDeviceList", [&] {
      __CreateInterfaceList(pTL, pTL->GetTLInfo().strTLType == "GEV", vecResult);
    });
  }
}

void CQNFactory::UpdateAllDeviceListEx(std::uint32_t nTLType, std::uint32_t nTimeout,
                                       VexaCPP::TList_vector& vectorDeviceInfo) {
  try {
    __CheckInit(QN_SOURCE_FILE, __LINE__, "CQNFactory::UpdateAllDeviceListEx");
    if (vectorDeviceInfo.size() != 0) {
      QN_THROW(CInvalidParameterError, "vectorDeviceInfo must be empty",
               "CQNFactory::UpdateAllDeviceListEx");
    }
    std::unique_ptr<CApiLockGuard> pLock;
    __LockApi(pLock, QN_SOURCE_FILE, __LINE__, "CQNFactory::UpdateAllDeviceListEx");
    __UpdateDeviceListByType(nTLType, nTimeout, vectorDeviceInfo);
    QN_LOG_INFO("", "UpdateAllDeviceListEx success! TLType: %d Timeout: %d DeviceNum: %d",
                static_cast<int>(nTLType), static_cast<int>(nTimeout),
                static_cast<int>(vectorDeviceInfo.size()));
  }
  QN_CATCH_PUBLIC
}

void CQNFactory::__UpdateDeviceListByType(std::uint32_t nTLType, std::uint32_t nTimeout,
                                          VexaCPP::TList_vector& vectorDeviceInfo) {
  std::unique_lock<vexa::platform::ReaderWriterLock> lock(m_rwDeviceList);
  __DropLists();
  std::vector<CQNDeviceInfo> vecResult;
  // nTLType is a bit mask whose kinds are searched in this fixed order: GEV together with U3V
  // lists the GigE devices first and the USB3 devices after them. If none of the four bits is set
  // the result is empty, although the old lists are already dropped.
  if (nTLType & QN_TL_TYPE_GEV) __UpdateGevDeviceList(nTimeout, vecResult);
  if (nTLType & QN_TL_TYPE_U3V) __UpdateCommonDeviceList("U3V", nTimeout, vecResult);
  if (nTLType & QN_TL_TYPE_CUSTOM) __UpdateCommonDeviceList("Custom", nTimeout, vecResult);
  if (nTLType & QN_TL_TYPE_CXP) __UpdateCommonDeviceList("CXP", nTimeout, vecResult);
  for (const auto& info : vecResult) vectorDeviceInfo.push_back(info);
}

void CQNFactory::__UpdateGevDeviceList(std::uint32_t nTimeout,
                                       std::vector<CQNDeviceInfo>& vecResult) {
  // Fetched once, so that the search and the record building work on the same producers.
  const std::vector<std::shared_ptr<CTL>> vecTLs = __GetGevTLList();
  CGevUpdateAgency agency(std::make_unique<CGevParallelUpdater>(vecTLs));
  bool bChanged = false;
  // This path uses the limited broadcast whatever m_nGevSearchMode holds from an earlier update.
  agency.DoUpdateByLimitedBroadcast(nTimeout, 1, &bChanged);
  for (const auto& pTL : vecTLs) {
    BuildGuarded(vecResult, "CQNFactory::__UpdateGevDeviceList",
                 [&] { __CreateInterfaceList(pTL, true, vecResult); });
  }
}

void CQNFactory::__UpdateCommonDeviceList(const std::string& strTLType, std::uint32_t nTimeout,
                                          std::vector<CQNDeviceInfo>& vecResult) {
  const std::vector<std::shared_ptr<CTL>> vecTLs = __GetTLListByType(strTLType);
  CGenericUpdateAgency agency(std::make_unique<CGenericParallelUpdater>(vecTLs));
  bool bChanged = false;
  agency.DoUpdate(nTimeout, 0, &bChanged);
  // Without a producer of this type the loop adds nothing, and the update still counts as
  // successful.
  for (const auto& pTL : vecTLs) {
    BuildGuarded(vecResult, "CQNFactory::__UpdateCommonDeviceList",
                 [&] { __CreateInterfaceList(pTL, false, vecResult); });
  }
}

void CQNFactory::__CreateInterfaceList(const std::shared_ptr<CTL>& pTL, bool bGev,
                                       std::vector<CQNDeviceInfo>& vecResult) {
  // One look-up per device instead of a pass over every record listed before it.
  std::unordered_set<std::string> setMACs;
  if (bGev) {
    // Starts with the MACs of earlier producers, so duplicates are found across producers and not
    // just within this one.
    for (const auto& info : vecResult) setMACs.insert(Text(info.GetMAC()));
  }
  for (const auto& pInterface : pTL->GetInterfaceList()) {
    try {
      // The order is fixed by the links: the interface object is built on its filled record, and
      // the devices need that object as their parent.
      QNSmartPtr<IQNInterfaceInfoImpl> ptrInfo(new CQNInterfaceInfoImpl());
      __FillInterfaceInfo(pInterface, ptrInfo);
      QNSmartPtr<IQNInterface> ptrInterface(new CQNInterface(ptrInfo));
      __CreateDeviceList(ptrInfo, ptrInterface, bGev, vecResult, setMACs);
      // Reached only if the interface was filled and its device list could be read. Both vectors
      // grow together, so the same index means the same interface in each, and GetInterface(1)
      // belongs to the first entry from GetAllInterfaceInfo.
      m_vecInterfaceInfo.push_back(ptrInfo);
      m_vecInterface.push_back(ptrInterface);
    } catch (...) {
      // A failing interface is left out; the update goes on.
    }
  }
  // Sorts everything gathered so far, including devices of other producers listed earlier; records
  // without a MAC text move to the front.
  if (bGev) SortDeviceInfoByMAC(vecResult);
}

void CQNFactory::__CreateDeviceList(QNSmartPtr<IQNInterfaceInfoImpl>& ptrInfo,
                                    QNSmartPtr<IQNInterface>& ptrInterface, bool bGev,
                                    std::vector<CQNDeviceInfo>& vecResult,
                                    std::unordered_set<std::string>& setMACs) {
  const std::shared_ptr<CInterface> pInterface = ptrInfo->GetCInterfacePointer();
  const auto pGevInterface = std::dynamic_pointer_cast<CGevInterface>(pInterface);
  for (const auto& pDevice : pInterface->GetDeviceList()) {
    try {
      QNSmartPtr<IQNDeviceInfoImpl> ptrRecord(new CQNDeviceInfoImpl());
      __FillCommonDeviceInfo(pDevice, ptrRecord);
      ptrRecord->SetParentInterface(ptrInterface);
      // Stays false for devices that are not GigE, so the duplicate test below never drops them.
      bool bMACValid = false;
      if (bGev) {
        // Checked: a module of another class gets the common fields only.
        const auto pGevDevice = std::dynamic_pointer_cast<CGevDevice>(pDevice);
        if (pGevDevice && pGevInterface) {
          __FillGevDeviceInfo(pGevDevice, pGevInterface, ptrRecord);
          bMACValid = pGevDevice->GetGevDeviceInfo().bMACAddressValid;
        }
      }
      CQNDeviceInfo info(ptrRecord);
      // Seen on an earlier card or producer: listed once. A device without a valid MAC is
      // never taken for another.
      const std::string strMAC = bGev ? Text(info.GetMAC()) : std::string();
      // A camera seen through two cards keeps the record from the first. The second is skipped
      // before the additions below, so it is also missing from the second interface's own device
      // list.
      if (bMACValid && setMACs.count(strMAC) != 0) continue;
      vecResult.push_back(info);
      if (bGev) setMACs.insert(strMAC);
      // The record is shared by three places: the result for the host, this list for later opens,
      // and the device list of its interface.
      m_vecKnownDeviceInfo.push_back(ptrRecord);
      ptrInfo->AddDeviceInfo(info);
    } catch (...) {
      // A failing device is left out; the update goes on.
    }
  }
}

// --- Interface access ---

void CQNFactory::GetAllInterfaceInfo(VexaCPP::TList_Interface_vector& vectorInterfaceInfo) {
  try {
    __CheckInit(QN_SOURCE_FILE, __LINE__, "CQNFactory::GetAllInterfaceInfo");
    if (!vectorInterfaceInfo.empty()) {
      QN_THROW(CInvalidParameterError, "vectorInterfaceInfo is not empty",
               "CQNFactory::GetAllInterfaceInfo");
    }
    // Shared, so several readers run side by side, but they wait while an update rebuilds the
    // lists.
    std::shared_lock<vexa::platform::ReaderWriterLock> lock(m_rwDeviceList);
    const std::size_t nCount = m_vecInterfaceInfo.size();
    for (std::size_t i = 0; i < nCount; ++i) {
      // The handle becomes a holder of the record, so the host can still read it after the next
      // update has dropped the factory's lists.
      vectorInterfaceInfo.push_back(CQNInterfaceInfo(m_vecInterfaceInfo[i]));
    }
    QN_LOG_INFO("", "GetAllInterfaceInfo success!");
  }
  QN_CATCH_PUBLIC
}

QNSmartPtr<IQNInterface> CQNFactory::GetInterface(std::uint32_t nIndex) {
  try {
    __CheckInit(QN_SOURCE_FILE, __LINE__, "CQNFactory::GetInterface");
    std::shared_lock<vexa::platform::ReaderWriterLock> lock(m_rwDeviceList);
    // Positions count from 1: with three interfaces 1 to 3 are valid, and 0 and 4 are refused.
    // Testing for 0 first keeps nIndex - 1 from wrapping round to a huge index.
    if (nIndex == 0 || nIndex > m_vecInterface.size()) {
      QN_THROW(CInvalidParameterError, "nIndex out of range", "CQNFactory::GetInterface");
    }
    return m_vecInterface[nIndex - 1];
  }
  QN_CATCH_PUBLIC
}

// --- Opening ---

void CQNFactory::__CheckAccessMode(QN_ACCESS_MODE nAccessMode, const char* szFunction) {
  if (nAccessMode == QN_ACCESS_CONTROL || nAccessMode == QN_ACCESS_EXCLUSIVE ||
      nAccessMode == QN_ACCESS_READONLY) {
    return;
  }
  QN_LOG_ERROR("", "AccessMode is undefined");
  QN_THROW(CInvalidParameterError, "AccessMode is undefined", szFunction);
}

void CQNFactory::__Open(QN_ACCESS_MODE nAccessMode, const std::shared_ptr<CDevice>& pDevice) {
  // The public opens have already refused other modes as an invalid parameter; a wrong mode that
  // still gets here is reported with code -1.
  if (nAccessMode != QN_ACCESS_READONLY && nAccessMode != QN_ACCESS_CONTROL &&
      nAccessMode != QN_ACCESS_EXCLUSIVE) {
    QN_THROW_CODE(-1, "Unexpected access mode", "CQNFactory::__Open");
  }
  // One step under the device's lock: of two racing opens one gets the device.
  if (!pDevice->DoOpenClosedDevice(nAccessMode)) {
    QN_LOG_ERROR(pDevice->GetDeviceInfo().strDisplayName.c_str(),
                 "The device has already been opened");
    QN_THROW(CInvalidAccessError, "The device has already been opened", "CQNFactory::__Open");
  }
}

QNSmartPtr<IQNDevice> CQNFactory::__PublishDevice(const std::shared_ptr<CDevice>& pDevice,
                                                  QNSmartPtr<IQNDeviceInfoImpl>& ptrRecord,
                                                  const QNSmartPtr<IQNInterface>& ptrParent, bool bFromFeatures) {
  try {
    QNSmartPtr<IQNDevice> ptrDevice(new CQNDevice(ptrRecord, ptrParent));
    // Done before the device is listed, because OpenDeviceByIP reads the records of listed devices
    // and should find this one complete.
    if (bFromFeatures) __BuildDeviceInfoFromFeatures(ptrDevice, ptrRecord);
    // A shutdown or restart that began meanwhile has closed the listed devices already; this
    // one is closed below, before the producers close, and never reaches the host.
    const int nStopCode = __TryAddOpenDevice(ptrDevice, ptrRecord);
    // Thrown inside the try block, so the handler below closes the module before the error reaches
    // the caller.
    if (nStopCode != 0) __ThrowStopped(nStopCode, "CQNFactory::__PublishDevice");
    return ptrDevice;
  } catch (...) {
    // No public device holds the open module: close it, or it stays open for good.
    try {
      pDevice->DoCloseDevice();
    } catch (...) {
      // A failing close is only traced, so the rethrow below still passes on the first error,
      // which tells why the open failed.
      QN_TRACE("DoCloseDevice Exception", "CQNFactory::__PublishDevice");
    }
    throw;
  }
}

QNSmartPtr<IQNDevice> CQNFactory::__OpenByText(const VexaCPP::qnstring& strText,
                                               QN_ACCESS_MODE nAccessMode,
                                               const SOpenKind& kind) {
  __CheckInit(QN_SOURCE_FILE, __LINE__, kind.szFunction);
  if (strText.empty()) {
    QN_LOG_ERROR("", "%s", kind.szEmpty);
    QN_THROW(CInvalidParameterError, kind.szEmpty, kind.szFunction);
  }
  __CheckAccessMode(nAccessMode, kind.szFunction);
  // Counts from here until the function returns, so a shutdown also waits for the publishing step.
  // Wrong arguments are refused earlier and are never counted.
  COpenScope open(*this, kind.szFunction);
  const std::string strWanted = Text(strText);
  QNSmartPtr<IQNDeviceInfoImpl> ptrRecord;
  QNSmartPtr<IQNInterface> ptrParent;
  {
    // The look-up only: the open builds and connects node maps, and a feature callback may
    // open under a node map's lock. The record and its module live on in the pointers.
    std::shared_lock<vexa::platform::ReaderWriterLock> lock(m_rwDeviceList);
    for (auto& ptrKnown : m_vecKnownDeviceInfo) {
      if (ptrKnown.IsNull()) ThrowNullPointer();
      // An exact comparison, and the first match wins: if two cameras have the same user ID, the
      // one earlier in the list is opened. A MAC must be written as MacToString writes it.
      if (((*ptrKnown).*kind.pGetter)() == strWanted) {
        ptrRecord = ptrKnown;
        // Copied under the lock, because the next update empties the record's parent in
        // __DropKnownDevices.
        ptrParent = ptrRecord->GetParentInterface();
        break;
      }
    }
  }
  if (ptrRecord.IsNull()) {
    QN_LOG_ERROR("", kind.szNotFound, strWanted.c_str());
    QN_THROW(CNotFoundDeviceError, "Not found device", kind.szFunction);
  }
  const std::shared_ptr<CDevice> pDevice = ptrRecord->GetCDevicePointer();
  if (!pDevice) {
    QN_LOG_ERROR("", "%s", kind.szNoDevice);
    QN_THROW_CODE(-1, "NULL pointer dereferenced", kind.szFunction);
  }
  // The order of the three steps matters. A listed module is refused without touching its lock,
  // then __Open claims it, and __PublishDevice closes it again if the public device cannot be
  // completed.
  __RefuseListedDevice(pDevice, kind.szFunction);
  __Open(nAccessMode, pDevice);
  QNSmartPtr<IQNDevice> ptrDevice = __PublishDevice(pDevice, ptrRecord, ptrParent, false);
  QN_LOG_INFO("", kind.szSuccess, strWanted.c_str(), static_cast<int>(nAccessMode));
  return ptrDevice;
}

QNSmartPtr<IQNDevice> CQNFactory::OpenDeviceBySN(const VexaCPP::qnstring& strSN,
                                                 QN_ACCESS_MODE nAccessMode) {
  // The table carries what is special to the serial number; the checks, the look-up and the open
  // are shared through __OpenByText.
  static const SOpenKind kind{"CQNFactory::OpenDeviceBySN", &IQNDeviceInfoImpl::GetSN,
                              "strSN is empty", "Not found device! SN:%s",
                              "NULL pointer dereferenced",
                              "[OpenDeviceBySN success! SN:%s AccessMode: %d]"};
  try {
    return __OpenByText(strSN, nAccessMode, kind);
  }
  QN_CATCH_PUBLIC
}

QNSmartPtr<IQNDevice> CQNFactory::OpenDeviceByMAC(const VexaCPP::qnstring& strMAC,
                                                  QN_ACCESS_MODE nAccessMode) {
  static const SOpenKind kind{"CQNFactory::OpenDeviceByMAC", &IQNDeviceInfoImpl::GetMAC,
                              "strMAC is empty", "Not found device! MAC:%s",
                              "[NULL pointer dereferenced!]",
                              "[OpenDeviceByMAC success! MAC:%s AccessMode: %d"};
  try {
    return __OpenByText(strMAC, nAccessMode, kind);
  }
  QN_CATCH_PUBLIC
}

QNSmartPtr<IQNDevice> CQNFactory::OpenDeviceByUserID(const VexaCPP::qnstring& strUserID,
                                                     QN_ACCESS_MODE nAccessMode) {
  // The look-up uses the ID stored in the record and does not ask the camera, so an ID that was
  // changed elsewhere is found after the next list update.
  static const SOpenKind kind{"CQNFactory::OpenDeviceByUserID", &IQNDeviceInfoImpl::GetUserID,
                              "strUserID is empty", "Not found device! UserID: %s",
                              "NULL pointer dereferenced",
                              "OpenDeviceByUserID success! UserID:%s AccessMode: %d"};
  try {
    return __OpenByText(strUserID, nAccessMode, kind);
  }
  QN_CATCH_PUBLIC
}

QNSmartPtr<IQNDevice> CQNFactory::OpenDeviceByIP(const VexaCPP::qnstring& strIP,
                                                 QN_ACCESS_MODE nAccessMode) {
  try {
    static const char* const kFunction = "CQNFactory::OpenDeviceByIP";
    __CheckInit(QN_SOURCE_FILE, __LINE__, kFunction);
    if (strIP.empty()) {
      QN_LOG_ERROR("", "strIP is empty");
      QN_THROW(CInvalidParameterError, "strIP is empty", kFunction);
    }
    // Checked after the empty case, which has its own message, and before __OpenByCreation
    // converts the text to a number.
    if (!CheckIPAddress(strIP.c_str())) {
      QN_LOG_ERROR("", "strIP is wrong");
      QN_THROW(CInvalidParameterError, "strIP is wrong", kFunction);
    }
    __CheckAccessMode(nAccessMode, kFunction);
    COpenScope open(*this, kFunction);
    const std::string strWanted = Text(strIP);
    {
      // The records' texts, not a refresh through each device: an offline one blocks nothing.
      CScopedLock lock(m_csOpenDevice);
      // Needed besides __RefuseListedDevice: a device opened by creation is not in
      // m_vecKnownDeviceInfo, so the look-up below would miss it and try to create it a second
      // time.
      for (const auto& entry : m_vecOpenDevice) {
        if (!entry.ptrRecord.IsNull() && entry.ptrRecord->GetIP() == strWanted) {
          QN_LOG_ERROR("", "The device has already been opened");
          QN_THROW(CInvalidAccessError, "The device has already been opened", kFunction);
        }
      }
    }
    QNSmartPtr<IQNDeviceInfoImpl> ptrRecord;
    QNSmartPtr<IQNInterface> ptrParent;
    {
      // The look-up only, as in the other opens.
      std::shared_lock<vexa::platform::ReaderWriterLock> lock(m_rwDeviceList);
      for (auto& ptrKnown : m_vecKnownDeviceInfo) {
        if (!ptrKnown.IsNull() && ptrKnown->GetIP() == strWanted) {
          ptrRecord = ptrKnown;
          ptrParent = ptrRecord->GetParentInterface();
          break;
        }
      }
    }
    QNSmartPtr<IQNDevice> ptrDevice;
    // A listed device is opened through its existing module. An address that the last search did
    // not find, or that is asked for before any search, is tried by creation instead.
    if (!ptrRecord.IsNull()) {
      const std::shared_ptr<CDevice> pDevice = ptrRecord->GetCDevicePointer();
      if (!pDevice) {
        QN_LOG_ERROR("", "NULL pointer dereferenced");
        QN_THROW_CODE(-1, "NULL pointer dereferenced", kFunction);
      }
      __RefuseListedDevice(pDevice, kFunction);
      __Open(nAccessMode, pDevice);
      ptrDevice = __PublishDevice(pDevice, ptrRecord, ptrParent, false);
    } else {
      ptrDevice = __OpenByCreation(strIP, nAccessMode);
    }
    QN_LOG_INFO("", "[OpenDeviceByIP success! IP:%s AccessMode: %d]", strWanted.c_str(),
                static_cast<int>(nAccessMode));
    return ptrDevice;
  }
  QN_CATCH_PUBLIC
}

QNSmartPtr<IQNDevice> CQNFactory::__OpenByCreation(const VexaCPP::qnstring& strIP,
                                                   QN_ACCESS_MODE nAccessMode) {
  const std::uint32_t nIP = IPStringToUInt(strIP.c_str());
  for (const auto& pTL : CTLManager::GetInstance()->GetTLList()) {
    if (pTL->GetTLInfo().strTLType != "GEV") continue;
    bool bChanged = false;
    // Refreshes the producer's interfaces, so an open by address works before the first device
    // update. The factory's own interface lists are not changed by it.
    pTL->DoUpdateInterfaceList(kCreationInterfaceTimeoutMs, &bChanged);
    for (const auto& pInterface : pTL->GetInterfaceList()) {
      // Checked: only a GigE Vision interface creates devices by address.
      const auto pGevInterface = std::dynamic_pointer_cast<CGevInterface>(pInterface);
      if (!pGevInterface) continue;
      // The access mode is passed along because the module comes back already open; __Open is not
      // called on this path.
      const std::shared_ptr<CDevice> pDevice = pGevInterface->CreateDeviceByIP(nIP, nAccessMode);
      // No module, or one that is not open, means no success on this interface, and the next one
      // is tried. The first open module ends the search.
      if (!pDevice || !pDevice->IsOpen()) continue;
      QNSmartPtr<IQNDeviceInfoImpl> ptrRecord(new CQNDeviceInfoImpl());
      try {
        __FillCommonDeviceInfo(pDevice, ptrRecord);
        const auto pGevDevice = std::dynamic_pointer_cast<CGevDevice>(pDevice);
        if (pGevDevice) __FillGevDeviceInfo(pGevDevice, pGevInterface, ptrRecord);
      } catch (...) {
        // __PublishDevice has not taken over yet, so nothing else would close the open module when
        // a filler throws.
        pDevice->DoCloseDevice();
        throw;
      }
      // The parent is empty because no public interface object was built for this interface. The
      // last argument makes __PublishDevice read the camera's features into the record.
      return __PublishDevice(pDevice, ptrRecord, QNSmartPtr<IQNInterface>(), true);
    }
  }
  // Reached when no GigE interface opened the address, or when there is none at all. The error
  // names the public function, which is the one the host called.
  const std::string strMessage = FormatString("Can't open device by IP: %s", strIP.c_str());
  QN_LOG_ERROR("", "[%s]", strMessage.c_str());
  QN_THROW(CNotFoundDeviceError, strMessage, "CQNFactory::OpenDeviceByIP");
}
