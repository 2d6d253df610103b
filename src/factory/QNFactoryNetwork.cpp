// The GigE Vision IP tools (configuration, forced address, reset of a camera named by its MAC
// text), the action commands through every GigE Vision interface, and log-type control.
// The library builds no packet: each goes through the producers' vendor extensions.
#include <GenICam/GCException.h>
#include <arpa/inet.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "Broadcast.h"
#include "DebugTrace.h"
#include "Device.h"
#include "GevInterface.h"
#include "Helper.h"
#include "Interface.h"
#include "Log.h"
#include "LogConfig.h"
#include "ParallelUpdater.h"
#include "QNDeviceInfoImpl.h"
#include "QNFactory.h"
#include "QNOwnerToken.h"
#include "TL.h"
#include "TLManager.h"
#include "UpdateAgency.h"

namespace {

// The IP tools' discovery: every GigE Vision producer, limited broadcast.
constexpr std::uint64_t kGevToolTimeoutMs = 200;
constexpr std::uint64_t kGevToolIntervalMs = 1;

// The device key authorises an action, so the log never shows it.
constexpr const char* kMaskedKey = "********";

// Empties the IP-tool device list on every way out of an IP tool.
class CGevToolListGuard {
 public:
  // The guard keeps a reference, so the vector must outlive it. Construction leaves the list as it
  // is; the emptying happens when the scope ends, by return or by exception.
  explicit CGevToolListGuard(std::vector<QNSmartPtr<IQNDeviceInfoImpl>>& vecList) : m_vecList(vecList) {}
  ~CGevToolListGuard() { m_vecList.clear(); }
  // Copying is deleted because the destructor of a copy would empty the list while the first
  // guard's scope still needs it.
  CGevToolListGuard(const CGevToolListGuard&) = delete;
  CGevToolListGuard& operator=(const CGevToolListGuard&) = delete;

 private:
  std::vector<QNSmartPtr<IQNDeviceInfoImpl>>& m_vecList;
};

// Tests for emptiness alone. A malformed text passes here and later ends as "Not found device",
// since no camera's MAC equals it. bErrorLine decides whether a log line precedes the exception;
// the reset tool passes false.
void CheckMacNotEmpty(const VexaCPP::qnstring& strMac, const char* szFunction, bool bErrorLine) {
  if (!strMac.empty()) return;
  if (bErrorLine) QN_LOG_ERROR("", "strDeviceMacAddress is empty");
  QN_THROW(CInvalidParameterError, "strDeviceMacAddress is empty", szFunction);
}

}  // namespace

// --- IP tools ---

void CQNFactory::GigEIpConfiguration(const VexaCPP::qnstring& strDeviceMacAddress,
                                     std::int32_t nIPConfigMode,
                                     const VexaCPP::qnstring& strIPAddress,
                                     const VexaCPP::qnstring& strSubnetMask,
                                     const VexaCPP::qnstring& strDefaultGateway,
                                     const VexaCPP::qnstring& strUserID) {
  static constexpr const char* kFunction = "CQNFactory::GigEIpConfiguration";
  try {
    __CheckInit(QN_SOURCE_FILE, __LINE__, kFunction);
    CheckMacNotEmpty(strDeviceMacAddress, kFunction, true);
    // Modes 4 to 7 are accepted, both ends included, so 3 and 8 are refused. Refusing negative
    // values here also keeps the later cast to unsigned in __DoIpConfiguration from turning them
    // into large numbers.
    if (nIPConfigMode < 4 || nIPConfigMode > 7) {
      QN_LOG_ERROR("", "Ip configure mode is undefined");
      QN_THROW(CInvalidParameterError, "Ip configure mode is undefined", kFunction);
    }
    // The lambda captures the host's strings by reference. That holds because __RunGevTool calls
    // it before returning and does not store it.
    __RunGevTool(strDeviceMacAddress, kFunction, true, [&](const std::shared_ptr<CDevice>& pDevice) {
      __DoIpConfiguration(pDevice, nIPConfigMode, strIPAddress, strSubnetMask, strDefaultGateway, strUserID);
    });
    // Reached when neither the search nor the device call threw, so this line in the log means the
    // producer's extension returned normally.
    QN_LOG_INFO("",
                "GigEIpConfiguration success! MAC:%s IPConfigMode: %d IP:%s SubnetMask:%s DefaultGateway:%s "
                "UserID:%s",
                strDeviceMacAddress.c_str(), nIPConfigMode, strIPAddress.c_str(), strSubnetMask.c_str(),
                strDefaultGateway.c_str(), strUserID.c_str());
  }
  QN_CATCH_PUBLIC
}

// Unlike the configuration tool there is no mode to check. The three address texts are not
// examined here and go on to the device call as given.
void CQNFactory::GigEForceIp(const VexaCPP::qnstring& strDeviceMacAddress,
                             const VexaCPP::qnstring& strIPAddress, const VexaCPP::qnstring& strSubnetMask,
                             const VexaCPP::qnstring& strDefaultGateway) {
  static constexpr const char* kFunction = "CQNFactory::GigEForceIp";
  try {
    __CheckInit(QN_SOURCE_FILE, __LINE__, kFunction);
    CheckMacNotEmpty(strDeviceMacAddress, kFunction, true);
    __RunGevTool(strDeviceMacAddress, kFunction, true, [&](const std::shared_ptr<CDevice>& pDevice) {
      __DoForceIp(pDevice, strIPAddress, strSubnetMask, strDefaultGateway);
    });
    QN_LOG_INFO("", "GigEForceIp success! MAC:%s IP:%s SubnetMask:%s DefaultGateway:%s",
                strDeviceMacAddress.c_str(), strIPAddress.c_str(), strSubnetMask.c_str(),
                strDefaultGateway.c_str());
  }
  QN_CATCH_PUBLIC
}

void CQNFactory::GigEResetDevice(const VexaCPP::qnstring& strDeviceMacAddress, std::int32_t nResetDeviceMode) {
  static constexpr const char* kFunction = "CQNFactory::GigEResetDevice";
  try {
    __CheckInit(QN_SOURCE_FILE, __LINE__, kFunction);
    CheckMacNotEmpty(strDeviceMacAddress, kFunction, false);
    // Checked before __RunGevTool, so a wrong mode costs neither a lock nor a discovery round.
    if (nResetDeviceMode != 1 && nResetDeviceMode != 2) QN_THROW(CInvalidParameterError, "Invalid Param", kFunction);
    __RunGevTool(strDeviceMacAddress, kFunction, false, [&](const std::shared_ptr<CDevice>& pDevice) {
      __DoResetDevice(pDevice, nResetDeviceMode);
    });
    QN_LOG_INFO("", "GigEResetDevice success! MAC:%s ResetDeviceMode: %d", strDeviceMacAddress.c_str(),
                nResetDeviceMode);
  }
  QN_CATCH_PUBLIC
}

// Common path of the three IP tools: lock, discover afresh, find the camera by its MAC text, then
// run fnCall on it. An exception from any step leaves through the guard and both locks, so the
// list is emptied and the locks are released on failure too.
void CQNFactory::__RunGevTool(const VexaCPP::qnstring& strDeviceMacAddress, const char* szFunction,
                              bool bErrorLines, const std::function<void(const std::shared_ptr<CDevice>&)>& fnCall) {
  // The update lock holds off Uninit and the producers' restart for the whole run: the
  // discovery below works on interface node maps that those free.
  std::unique_ptr<CApiLockGuard> pApiLock;
  // Locks are taken in the order API lock, m_csGevTool, then the discovery's own update lock
  // further down. New code that needs several of them must keep this order to avoid a deadlock.
  __LockApi(pApiLock, QN_SOURCE_FILE, __LINE__, szFunction);
  CScopedLock lock(m_csGevTool);
  // Declared after the lock on m_csGevTool, so it is destroyed first and the list is emptied while
  // that lock is still held. It stands before the discovery so that a list half filled by a
  // failing producer is emptied as well.
  CGevToolListGuard guard(m_vecGevToolDeviceInfo);
  __UpdateDeviceInWholeNetwork();
  const std::string strMac(strDeviceMacAddress.c_str());
  // The text is compared as the host gave it, with no change of case or separators here, so it
  // must have the form GetMAC() returns. The first match wins.
  const auto it = std::find_if(m_vecGevToolDeviceInfo.begin(), m_vecGevToolDeviceInfo.end(),
                               [&](const QNSmartPtr<IQNDeviceInfoImpl>& p) { return p->GetMAC() == strMac; });
  if (it == m_vecGevToolDeviceInfo.end()) {
    if (bErrorLines) QN_LOG_ERROR("", "Not found device");
    QN_THROW(CNotFoundDeviceError, "Not found device", szFunction);
  }
  // A shared pointer of its own keeps the device object alive during fnCall, independently of the
  // record in the list.
  const std::shared_ptr<CDevice> pDevice = (*it)->GetCDevicePointer();
  if (!pDevice) {
    if (bErrorLines) QN_LOG_ERROR("", "NULL pointer dereferenced");
    QN_THROW(CUnexpectedError, "NULL pointer dereferenced", szFunction);
  }
  fnCall(pDevice);
}

// Works in two passes: one broadcast discovery across the GigE Vision producers refreshes their
// device lists, then each producer's list is turned into records in m_vecGevToolDeviceInfo. The
// caller holds m_csGevTool, which guards that member.
void CQNFactory::__UpdateDeviceInWholeNetwork() {
  const std::vector<std::shared_ptr<CTL>> vecTLs = __GetGevTLList();
  {
    // The inner block limits the update lock to the discovery itself. The agency is built before
    // the lock is taken, so on leaving the block the lock is released first and the agency is
    // destroyed after it.
    CGevUpdateAgency agency(std::make_unique<CGevParallelUpdater>(vecTLs));
    CScopedLock lock(GetGevUpdateLock());
    // Needed as an output argument; the value is not used, because the records are collected
    // whether or not the discovery changed anything.
    bool bChanged = false;
    agency.DoUpdateByLimitedBroadcast(kGevToolTimeoutMs, kGevToolIntervalMs, &bChanged);
  }
  for (const auto& pTL : vecTLs) {
    try {
      // A fresh list for each producer, so duplicates are dropped within one producer. A camera
      // reached through two producers gives two records in the member list, and the search by MAC
      // takes the one from the earlier producer.
      std::vector<CQNDeviceInfo> vecRecords;
      __CollectGevDeviceInfo(pTL, vecRecords);
    } catch (const CUnexpectedError& e) {
      // Both handlers end in CUnexpectedError carrying the first error's text, so one failing
      // producer ends the whole tool run instead of being skipped.
      QN_THROW(CUnexpectedError, e.what(), "CQNFactory::__UpdateDeviceInWholeNetwork");
    } catch (const GenICam::GenericException& e) {
      QN_THROW(CUnexpectedError, e.GetDescription(), "CQNFactory::__UpdateDeviceInWholeNetwork");
    }
  }
}

// Appends each new camera to two lists: vecRecords, which serves the duplicate check, and
// m_vecGevToolDeviceInfo, which the search by MAC reads. Both refer to the same record object.
void CQNFactory::__CollectGevDeviceInfo(const std::shared_ptr<CTL>& pTL, std::vector<CQNDeviceInfo>& vecRecords) {
  for (const auto& pInterface : pTL->GetInterfaceList()) {
    // A card of another kind under a GigE Vision producer has no camera a MAC text can name.
    const auto pGevInterface = std::dynamic_pointer_cast<CGevInterface>(pInterface);
    if (!pGevInterface) continue;
    for (const auto& pDevice : pInterface->GetDeviceList()) {
      const auto pGevDevice = std::dynamic_pointer_cast<CGevDevice>(pDevice);
      // A device without a valid MAC address is left out, since the tools could not find it by MAC
      // text.
      if (!pGevDevice || !pGevDevice->GetGevDeviceInfo().bMACAddressValid) continue;
      QNSmartPtr<IQNDeviceInfoImpl> ptrRecord(new CQNDeviceInfoImpl());
      // The record is filled before the duplicate check below, because that check compares the MAC
      // stored in it.
      __FillCommonDeviceInfo(pDevice, ptrRecord);
      __FillGevDeviceInfo(pGevDevice, pGevInterface, ptrRecord);
      CQNDeviceInfo info(ptrRecord);
      // With one camera visible through interfaces A and B, in that order, the record from A is
      // kept and the one from B is dropped. The tool then reaches the camera through A.
      if (__IsMACInList(vecRecords, info)) continue;  // seen through an earlier interface
      vecRecords.push_back(info);
      m_vecGevToolDeviceInfo.push_back(ptrRecord);
    }
  }
}

void CQNFactory::__DoIpConfiguration(const std::shared_ptr<CDevice>& pDevice, std::int32_t nMode,
                                     const VexaCPP::qnstring& strIP, const VexaCPP::qnstring& strMask,
                                     const VexaCPP::qnstring& strGateway, const VexaCPP::qnstring& strUserID) {
  // The cast keeps the value because the mode was limited to 4 to 7 in GigEIpConfiguration. The
  // text pointers belong to the host's strings and stay valid during the call.
  pDevice->DoIpConfiguration(static_cast<std::uint32_t>(nMode), strIP.c_str(), strMask.c_str(), strGateway.c_str(),
                             strUserID.c_str());
}

void CQNFactory::__DoForceIp(const std::shared_ptr<CDevice>& pDevice, const VexaCPP::qnstring& strIP,
                             const VexaCPP::qnstring& strMask, const VexaCPP::qnstring& strGateway) {
  pDevice->DoForceIp(strIP.c_str(), strMask.c_str(), strGateway.c_str());
}

void CQNFactory::__DoResetDevice(const std::shared_ptr<CDevice>& pDevice, std::int32_t nMode) {
  // The mode is 1 or 2 by now, checked in GigEResetDevice, so the cast does not change it.
  pDevice->DoResetDevice(static_cast<std::uint32_t>(nMode));
}

// --- Action commands ---

struct CQNFactory::SActionCommand {
  std::uint32_t nDeviceKey, nGroupKey, nGroupMask;
  std::uint64_t nActionTime;  // 0 for the immediate form
  // Both addresses are references to the host's strings, so a command must not be kept beyond the
  // public call that built it.
  const VexaCPP::qnstring& strBroadcastAddress;
  const VexaCPP::qnstring& strSpecialAddress;
  std::uint32_t nTimeoutMs;
  // Works in both directions: on entry the number of elements pResults can hold, on return the
  // number written. Both pointers go unused when nTimeoutMs is 0.
  std::uint32_t* pNumResults;
  GenTL::Client::S_GIGE_ACTION_COMMAND_RESULT* pResults;
  bool bScheduled;
};

void CQNFactory::GigEIssueActionCommand(std::uint32_t deviceKey, std::uint32_t groupKey, std::uint32_t groupMask,
                                        const VexaCPP::qnstring& strBroadcastAddress,
                                        const VexaCPP::qnstring& strSpecialAddress, std::uint32_t timeoutMs,
                                        std::uint32_t* pNumResults,
                                        GenTL::Client::S_GIGE_ACTION_COMMAND_RESULT* pResults) {
  try {
    __CheckInit(QN_SOURCE_FILE, __LINE__, "CQNFactory::GigEIssueActionCommand");
    // The braces fill SActionCommand by position. A member added or moved in the struct must be
    // followed here and in the scheduled form, or values land in the wrong fields.
    __GigEIssueActionCommand({deviceKey, groupKey, groupMask, 0, strBroadcastAddress, strSpecialAddress, timeoutMs,
                              pNumResults, pResults, false});
  }
  QN_CATCH_PUBLIC
}

void CQNFactory::GigEIssueScheduledActionCommand(std::uint32_t deviceKey, std::uint32_t groupKey,
                                                 std::uint32_t groupMask, std::uint64_t actiontimeNs,
                                                 const VexaCPP::qnstring& strBroadcastAddress,
                                                 const VexaCPP::qnstring& strSpecialAddress, std::uint32_t timeoutMs,
                                                 std::uint32_t* pNumResults,
                                                 GenTL::Client::S_GIGE_ACTION_COMMAND_RESULT* pResults) {
  try {
    __CheckInit(QN_SOURCE_FILE, __LINE__, "CQNFactory::GigEIssueScheduledActionCommand");
    // The action time is passed on as given; no step here compares it with the present time.
    __GigEIssueScheduledActionCommand({deviceKey, groupKey, groupMask, actiontimeNs, strBroadcastAddress,
                                       strSpecialAddress, timeoutMs, pNumResults, pResults, true});
  }
  QN_CATCH_PUBLIC
}

void CQNFactory::__GigEIssueActionCommand(const SActionCommand& cmd) {
  // Logged before the checks, so a refused call leaves its arguments in the log too. Keys and
  // masks are printed as signed numbers: a group mask of 0xFFFFFFFF appears as -1.
  QN_LOG_INFO("",
              "[GigEIssueActionCommand deviceKey:%s, groupKey:%d, groupMask:%d, strBroadcastAddress:%s, \t\t\t\t "
              "strSpecialAddress:%s, timeoutMs:%d, pNumResults:%p, pResults:%p]",
              kMaskedKey, static_cast<int>(cmd.nGroupKey), static_cast<int>(cmd.nGroupMask),
              cmd.strBroadcastAddress.c_str(), cmd.strSpecialAddress.c_str(), static_cast<int>(cmd.nTimeoutMs),
              static_cast<void*>(cmd.pNumResults),
              static_cast<void*>(cmd.pResults));
  // The arguments are checked before the API lock is taken, so a wrong call fails at once without
  // waiting for a running update.
  __CheckActionCommand(cmd, "CQNFactory::__GigEIssueActionCommand");
  std::unique_ptr<CApiLockGuard> pLock;
  __LockApi(pLock, QN_SOURCE_FILE, __LINE__, "CQNFactory::GigEIssueActionCommand");
  __IssueActionCommandFunc(cmd, "CQNFactory::__GigEIssueActionCommandFunc");
}

void CQNFactory::__GigEIssueScheduledActionCommand(const SActionCommand& cmd) {
  QN_LOG_INFO("",
              "[GigEIssueScheduledActionCommand deviceKey:%s, groupKey:%d, groupMask:%d, actiontimeNs:%ld, "
              "\t\t\t\t strBroadcastAddress:%s, strSpecialAddress:%s, timeoutMs:%d, pNumResults:%p, pResults:%p]",
              kMaskedKey, static_cast<int>(cmd.nGroupKey), static_cast<int>(cmd.nGroupMask),
              static_cast<long>(cmd.nActionTime), cmd.strBroadcastAddress.c_str(), cmd.strSpecialAddress.c_str(),
              static_cast<int>(cmd.nTimeoutMs), static_cast<void*>(cmd.pNumResults),
              static_cast<void*>(cmd.pResults));
  __CheckActionCommand(cmd, "CQNFactory::__GigEIssueScheduledActionCommand");
  std::unique_ptr<CApiLockGuard> pLock;
  // Held until the method returns, so it covers the sending, the wait for answers and the copy to
  // the host's array.
  __LockApi(pLock, QN_SOURCE_FILE, __LINE__, "CQNFactory::GigEIssueScheduledActionCommand");
  __IssueActionCommandFunc(cmd, "CQNFactory::__GigEIssueScheduledActionCommandFunc");
}

// Shared by both forms. The output pointers are tested last, and just when a timeout asks for
// answers; the mask and address rules apply in either case.
void CQNFactory::__CheckActionCommand(const SActionCommand& cmd, const char* szFunction) {
  if (cmd.nGroupMask == 0) {
    QN_THROW(CInvalidParameterError, "No action can be triggered. The parameter GroupMask must not be 0.", szFunction);
  }
  // Compared as a whole text: "255.255.255.255" is also the parser's failure value.
  const char* szBroadcast = cmd.strBroadcastAddress.c_str();
  if (std::strcmp(szBroadcast, "255.255.255.255") != 0 && ntohl(inet_addr(szBroadcast)) == 0xFFFFFFFFu) {
    QN_LOG_ERROR("", "[Invalid Broadcast IP, IP: %s]", szBroadcast);
    QN_THROW(CInvalidParameterError, "Invalid Broadcast IP", szFunction);
  }
  const char* szSpecial = cmd.strSpecialAddress.c_str();
  // The special address is optional: an empty text skips the check, any other must be an IP
  // address.
  if (*szSpecial != '\0' && !CheckIPAddress(szSpecial)) {
    QN_LOG_ERROR("", "[Invalid Special IP, IP: %s]", szSpecial);
    QN_THROW(CInvalidParameterError, "Invalid Special IP", szFunction);
  }
  // Without a timeout no answers are collected, so the host may pass null for both result
  // pointers.
  if (cmd.nTimeoutMs == 0) return;
  if (cmd.pNumResults == nullptr || cmd.pResults == nullptr) QN_THROW(CInvalidParameterError, "NULL Pointer", szFunction);
  // Read after the null test above. A capacity of 0 is refused because a call with a timeout needs
  // room for at least one answer.
  if (*cmd.pNumResults == 0) QN_THROW(CInvalidParameterError, "pNumResults should not be 0", szFunction);
}

// Expects a command that passed __CheckActionCommand, and the API lock held. It relies on that
// check when it reads through pNumResults without testing it again.
void CQNFactory::__IssueActionCommandFunc(const SActionCommand& cmd, const char* szFunction) {
  GIGE_ACTION_COMMAND_PARAM param;
  param.nDeviceKey = cmd.nDeviceKey;
  param.nGroupKey = cmd.nGroupKey;
  param.nGroupMask = cmd.nGroupMask;
  param.nActionTime = cmd.nActionTime;
  param.nTimeout = cmd.nTimeoutMs;
  // The parameter block borrows these pointers from the command's strings, which live until the
  // public call returns.
  param.szBroadcastAddress = cmd.strBroadcastAddress.c_str();
  param.szSpecialAddress = cmd.strSpecialAddress.c_str();
  const std::vector<std::shared_ptr<CTL>> vecTLs = __GetGevTLList();
  if (vecTLs.empty()) QN_THROW(CUnexpectedError, "TL list is empty!", szFunction);
  CGevParallelUpdater updater(vecTLs);
  // This branch must return before the capacity is read below, since pNumResults may be null here.
  // The failure comes back as an exception_ptr and is rethrown in the calling thread.
  if (cmd.nTimeoutMs == 0) {
    const std::exception_ptr pFailure = ParallelIssueActionCommand(updater, &param, nullptr, nullptr, cmd.bScheduled);
    if (pFailure) std::rethrow_exception(pFailure);  // no interface took it
    return;
  }
  // The capacity is saved now because the same variable receives the count at the end.
  const std::uint32_t nCapacity = *cmd.pNumResults;
  // Sized by what the interfaces can report; the host's capacity bounds only the copy.
  std::vector<S_GIGE_ACTION_COMMAND_RESULT> vecWork;
  const std::exception_ptr pFailure = ParallelIssueActionCommand(updater, param, nCapacity, vecWork, cmd.bScheduled);
  if (pFailure) std::rethrow_exception(pFailure);  // the caller's count and array stay as they were
  // Five answers with room for 3 give 3; two answers with room for 8 give 2. The minimum is taken
  // in size_t, and the result fits 32 bits because it cannot exceed nCapacity. Elements of the
  // host's array beyond the count are not touched.
  const auto nCount = static_cast<std::uint32_t>(std::min<std::size_t>(vecWork.size(), nCapacity));
  for (std::uint32_t i = 0; i < nCount; ++i) {
    GenTL::Client::S_GIGE_ACTION_COMMAND_RESULT& out = cmd.pResults[i];
    const S_GIGE_ACTION_COMMAND_RESULT& in = vecWork[i];
    // Within the 16 bytes, NUL included, whatever the worker array holds.
    const std::size_t nLength = strnlen(in.szDeviceAddress, sizeof in.szDeviceAddress - 1);
    std::memset(out.szDeviceAddress, 0, sizeof out.szDeviceAddress);
    std::memcpy(out.szDeviceAddress, in.szDeviceAddress, nLength);
    out.status = in.status;
  }
  *cmd.pNumResults = nCount;
  if (cmd.bScheduled) {
    QN_LOG_INFO("", "GigEIssueScheduledActionCommand success! number:%d", static_cast<int>(nCount));
  } else if (nCount != 0) {  // without a record there is nothing to show
    QN_LOG_INFO("", "IssueActionCommand FINISH will back to user! param status:%d, ip:%s",
                static_cast<int>(cmd.pResults[0].status), cmd.pResults[0].szDeviceAddress);
  }
}

// --- Log type ---

void CQNFactory::SetLogType(std::uint32_t nLogType) {
  try {
    __CheckInit(QN_SOURCE_FILE, __LINE__, "CQNFactory::SetLogType");
    // The start closes every open device, so it is done just when the service is not running. If
    // it throws, the log type is not set.
    if (!IsLogServiceRunning()) __StartLogService();
    CQnLogConfig::GetInstance().SetLogType(nLogType);
  }
  QN_CATCH_PUBLIC
}

void CQNFactory::GetLogType(std::uint32_t& nLogType) {
  try {
    // Unlike the setter, the read does not start the log service, so asking for the type closes no
    // device.
    __CheckInit(QN_SOURCE_FILE, __LINE__, "CQNFactory::GetLogType");
    std::uint32_t nBits = 0;
    CQnLogConfig::GetInstance().GetLogType(&nBits);
    nLogType = nBits;  // untouched when the read fails
  }
  QN_CATCH_PUBLIC
}

void CQNFactory::__StartLogService() {
  // Serialised with Init, Uninit and the updates: the producers' system modules are closed and
  // reopened below, and the public devices on them must not outlive their modules.
  // From an event callback, or a feature callback fired by the host's own write (its node-map
  // lock held), the restart would close the device calling back, which waits for itself, or
  // take the update lock after a node-map lock; refused before any lock is taken.
  if (__IsCallbackThread()) {
    QN_THROW(CInvalidCallError, "Can't close device in event callback", "CQNFactory::SetLogType");
  }
  std::unique_ptr<CApiLockGuard> pLock;
  __LockApi(pLock, QN_SOURCE_FILE, __LINE__, "CQNFactory::SetLogType");
  // Started before any device is closed: when the service cannot start, the exception leaves the
  // host's devices open.
  if (!StartLogService()) QN_THROW(CInvalidCallError, "QnLogService is stopped", "CQNFactory::SetLogType");
  StartModuleLogging(GetLoggerName());
  CClosingDevicesScope closing(m_csApi);
  // Opens that finish from now on close what they opened and fail with -7; none starts.
  __BeginStopping(-7);
  // The block between __BeginStopping and __EndStopping must not let an exception pass without
  // ending the stopping state, or later opens would go on being refused.
  try {
    __WaitForOpens("CQNFactory::SetLogType");  // the opens in progress end first
    __CloseAllDevice();  // a device refusing with -7 stops here, before the producers are touched
    // The order runs from the inside out: devices, then interfaces, then the system modules they
    // depend on.
    __CloseInterfaceTokens();
    // Exclusive: the look-ups still running end before the system modules close.
    std::unique_lock<vexa::platform::ReaderWriterLock> lockList(m_rwDeviceList);
    // The exclusive lock on the device list ends with the try block, so it is released before
    // __EndStopping on success and on failure.
    CTLManager::GetInstance()->DoInitLogSystem();
  } catch (...) {
    // Ends the stopping state, then passes the same exception on to SetLogType. Devices closed
    // before the failure are not reopened here.
    __EndStopping();
    throw;
  }
  __EndStopping();
  QN_LOG_INFO("", "QnLogService start success");
}
