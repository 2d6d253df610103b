#pragma once
// CQNFactory: the one factory of the process behind IQNFactory. Created on first use by
// GetInstance and never destroyed. It owns the producer registry's start and stop, the records
// and interface objects of the last device-list update and the list of open devices.
//
// Locks, in the order they may be nested: m_csApi (Init, Uninit, the restart, updates, action
// commands, IP tools), then m_csGevTool (the IP tools' list), then m_rwDeviceList (exclusive
// for rebuilds and shutdowns, shared for look-ups, an open's look-up of its record included,
// never across a module's open), then m_csOpenDevice (the open-device list, never held across
// a close). Uninit and the restart wait for the opens in progress on their count
// (m_mtxOpens). Lock order: src/LOCKS.md.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "ApiLock.h"
#include "HelperSync.h"
#include "IQNDevice.h"
#include "IQNDeviceInfoImpl.h"
#include "IQNFactory.h"
#include "IQNInterface.h"
#include "IQNInterfaceInfoImpl.h"
#include "QNDeviceInfo.h"
#include "QNSmartPtr.h"
#include "QNOwnerToken.h"
#include "QnException.h"
#include "platform/Lock.h"

class CDevice;
class CGevDevice;
class CGevInterface;
class CInterface;
class CQNDevice;
class CTL;

class CQNFactory : public IQNFactory {
 public:
  // The singleton; created under the creation lock on first use.
  static CQNFactory& GetInstance();

  void Init() override;
  void Uninit() override;
  void UpdateDeviceList(std::uint32_t nTimeout, VexaCPP::TList_vector& vectorDeviceInfo) override;
  void UpdateAllDeviceList(std::uint32_t nTimeout,
                           VexaCPP::TList_vector& vectorDeviceInfo) override;
  QNSmartPtr<IQNDevice> OpenDeviceByIP(const VexaCPP::qnstring& strIP,
                                       QN_ACCESS_MODE nAccessMode) override;
  QNSmartPtr<IQNDevice> OpenDeviceByMAC(const VexaCPP::qnstring& strMAC,
                                        QN_ACCESS_MODE nAccessMode) override;
  QNSmartPtr<IQNDevice> OpenDeviceBySN(const VexaCPP::qnstring& strSN,
                                       QN_ACCESS_MODE nAccessMode) override;
  QNSmartPtr<IQNDevice> OpenDeviceByUserID(const VexaCPP::qnstring& strUserID,
                                           QN_ACCESS_MODE nAccessMode) override;
  void GigEIpConfiguration(const VexaCPP::qnstring& strDeviceMacAddress, std::int32_t nIPConfigMode,
                           const VexaCPP::qnstring& strIPAddress,
                           const VexaCPP::qnstring& strSubnetMask,
                           const VexaCPP::qnstring& strDefaultGateway,
                           const VexaCPP::qnstring& strUserID) override;
  void GigEForceIp(const VexaCPP::qnstring& strDeviceMacAddress,
                   const VexaCPP::qnstring& strIPAddress, const VexaCPP::qnstring& strSubnetMask,
                   const VexaCPP::qnstring& strDefaultGateway) override;
  void GigEResetDevice(const VexaCPP::qnstring& strDeviceMacAddress,
                       std::int32_t nResetDeviceMode) override;
  QNSmartPtr<IQNImageFormatConvert> CreateImageFormatConvert() override;
  QNSmartPtr<IQNImageSpecialFunction> CreateImageSpecialFunction() override;
  void UpdateAllDeviceListEx(std::uint32_t nTLType, std::uint32_t nTimeout,
                             VexaCPP::TList_vector& vectorDeviceInfo) override;
  void GetAllInterfaceInfo(VexaCPP::TList_Interface_vector& vectorInterfaceInfo) override;
  QNSmartPtr<IQNInterface> GetInterface(std::uint32_t nIndex) override;
  QNSmartPtr<IQNImageProcess> CreateImageProcess() override;
  void SetLogType(std::uint32_t nLogType) override;
  void GetLogType(std::uint32_t& nLogType) override;
  void GigEIssueActionCommand(std::uint32_t deviceKey, std::uint32_t groupKey,
                              std::uint32_t groupMask,
                              const VexaCPP::qnstring& strBroadcastAddress,
                              const VexaCPP::qnstring& strSpecialAddress, std::uint32_t timeoutMs,
                              std::uint32_t* pNumResults,
                              GenTL::Client::S_GIGE_ACTION_COMMAND_RESULT* pResults) override;
  void GigEIssueScheduledActionCommand(
      std::uint32_t deviceKey, std::uint32_t groupKey, std::uint32_t groupMask,
      std::uint64_t actiontimeNs, const VexaCPP::qnstring& strBroadcastAddress,
      const VexaCPP::qnstring& strSpecialAddress, std::uint32_t timeoutMs,
      std::uint32_t* pNumResults, GenTL::Client::S_GIGE_ACTION_COMMAND_RESULT* pResults) override;

  // The not-initialised guard every public object calls first: CNotInitApiError "Not init
  // API" with the caller's place. Takes no lock.
  void __CheckInit(const char* szFile, int nLine, const char* szFunction);
  // The close of one open device: its streams, the GenTL device, then its list entry.
  void __CloseOpenDevice(CQNDevice* pDevice);
  // Lists an opened device with the record it was opened on.
  void __AddOpenDevice(const QNSmartPtr<IQNDevice>& ptrDevice,
                       const QNSmartPtr<IQNDeviceInfoImpl>& ptrRecord);
  // The open state of a public interface object; Uninit and the restart close every one that
  // still lives (waiting for its calls in progress) before the producers close.
  void __AddInterfaceToken(const std::weak_ptr<CQNOwnerToken>& pToken);
  // Whether the caller runs on a thread that a device close may wait for: an offline pass, a
  // remote-device event, or inside a counted call (a capture or feature callback).
  static bool __IsCallbackThread();
  // Drops the device's entry (the first one); nothing when it has none.
  void __RemoveOpenDevice(const IQNDevice* pDevice);
  // Whether the device is in the open-device list.
  bool __IsOpenDevice(const IQNDevice* pDevice);
  // Sizes of the factory's lists, for diagnostics and tests.
  std::size_t __GetOpenDeviceCount();
  std::size_t __GetKnownDeviceCount();
  // How long Uninit and the restart wait for the opens in progress; returns the previous
  // value. For tests; the default is kDefaultOpenWaitMs.
  static std::uint64_t SetOpenWaitMs(std::uint64_t nWaitMs);
  static constexpr std::uint64_t kDefaultOpenWaitMs = 20000;

  CQNFactory();
  ~CQNFactory() override;
  CQNFactory(const CQNFactory&) = delete;
  CQNFactory& operator=(const CQNFactory&) = delete;

 private:
  // One entry of the open-device list: the device and the record it was opened on.
  struct SOpenDevice {
    QNSmartPtr<IQNDevice> ptrDevice;
    QNSmartPtr<IQNDeviceInfoImpl> ptrRecord;
  };
  // What the three look-up opens differ in.
  struct SOpenKind;

  void __Init();
  void __Uninit();
  // Takes the update lock for one public call and checks again that the factory is still
  // initialised (an Uninit may have run while the caller waited).
  void __LockApi(std::unique_ptr<CApiLockGuard>& pGuard, const char* szFile, int nLine, const char* szFunction);
  // The open-device list refuses new entries from now (opens then fail with nCode) until
  // __EndStopping; the devices listed before are closed by the caller.
  void __BeginStopping(int nCode);
  void __EndStopping();
  // Counts an open in from its start to its end (COpenScope); fails with the stop's code while
  // a shutdown or restart runs, and -13 once the factory is no longer initialised.
  class COpenScope;
  void __BeginOpen(const char* szFunction);
  void __EndOpen();
  // Waits until no open is in progress, in slices of at most a second, at most the open wait
  // (a callback thread, which an open may wait for, one slice). CInvalidCallError (-7) when
  // they do not end: "Can't close while a call is in progress", on a callback thread "Can't
  // close device in event callback".
  void __WaitForOpens(const char* szFunction);
  [[noreturn]] static void __ThrowStopped(int nCode, const char* szFunction);
  // Lists the device unless a shutdown or restart began: 0, else the stop's code.
  int __TryAddOpenDevice(const QNSmartPtr<IQNDevice>& ptrDevice, const QNSmartPtr<IQNDeviceInfoImpl>& ptrRecord);
  // CInvalidAccessError "The device has already been opened" when a listed public device
  // holds the module.
  void __RefuseListedDevice(const std::shared_ptr<CDevice>& pDevice, const char* szFunction);
  // Closes every live interface object's open state; -7 when a call in progress does not end.
  void __CloseInterfaceTokens();
  std::string __CComBSTRConvertTostring(unsigned nId);
  void __CloseAllDevice();
  // Drops the known-device list after clearing its records' parent links (the cycle record →
  // interface object → interface record → record). The caller holds m_rwDeviceList exclusively.
  void __DropKnownDevices();
  // All three lists of an update; the caller holds m_rwDeviceList exclusively.
  void __DropLists();
  // UpdateDeviceList and UpdateAllDeviceList, which differ in the GigE Vision search mode.
  void __UpdateAllKinds(std::uint32_t nGevSearchMode, const char* szFunction,
                        std::uint32_t nTimeout, VexaCPP::TList_vector& vectorDeviceInfo);
  void __RefreshDeviceList(std::uint32_t nTimeout, VexaCPP::TList_vector& vectorDeviceInfo);
  void __CreateKnownDeviceList(std::uint32_t nTimeout, std::vector<CQNDeviceInfo>& vecResult);
  void __UpdateDeviceListByType(std::uint32_t nTLType, std::uint32_t nTimeout,
                                VexaCPP::TList_vector& vectorDeviceInfo);
  void __UpdateGevDeviceList(std::uint32_t nTimeout, std::vector<CQNDeviceInfo>& vecResult);
  void __UpdateCommonDeviceList(const std::string& strTLType, std::uint32_t nTimeout,
                                std::vector<CQNDeviceInfo>& vecResult);
  // The interfaces, their objects and devices of one producer; bGev: the GigE Vision rules
  // (GigE fields, MAC duplicates dropped, the whole result sorted by MAC afterwards).
  void __CreateInterfaceList(const std::shared_ptr<CTL>& pTL, bool bGev,
                             std::vector<CQNDeviceInfo>& vecResult);
  // setMACs: the MAC texts of vecResult (GigE Vision only), kept in step with it.
  void __CreateDeviceList(QNSmartPtr<IQNInterfaceInfoImpl>& ptrInfo,
                          QNSmartPtr<IQNInterface>& ptrInterface, bool bGev,
                          std::vector<CQNDeviceInfo>& vecResult,
                          std::unordered_set<std::string>& setMACs);
  QNSmartPtr<IQNDevice> __OpenByText(const VexaCPP::qnstring& strText, QN_ACCESS_MODE nAccessMode,
                                     const SOpenKind& kind);
  // Builds the public device on an open GenTL device and lists it; closes the GenTL device
  // again when that fails.
  // ptrParent: the record's interface object as the look-up found it (an update meanwhile
  // drops it from the record).
  QNSmartPtr<IQNDevice> __PublishDevice(const std::shared_ptr<CDevice>& pDevice,
                                        QNSmartPtr<IQNDeviceInfoImpl>& ptrRecord,
                                        const QNSmartPtr<IQNInterface>& ptrParent, bool bFromFeatures);
  QNSmartPtr<IQNDevice> __OpenByCreation(const VexaCPP::qnstring& strIP,
                                         QN_ACCESS_MODE nAccessMode);

 public:
  // Record fillers and helpers shared with the IP tools.
  static void __CheckAccessMode(QN_ACCESS_MODE nAccessMode, const char* szFunction);
  static void __Open(QN_ACCESS_MODE nAccessMode, const std::shared_ptr<CDevice>& pDevice);
  static void __FillCommonDeviceInfo(const std::shared_ptr<CDevice>& pDevice,
                                     QNSmartPtr<IQNDeviceInfoImpl>& ptrRecord);
  static void __FillGevDeviceInfo(const std::shared_ptr<CGevDevice>& pDevice,
                                  const std::shared_ptr<CGevInterface>& pInterface,
                                  QNSmartPtr<IQNDeviceInfoImpl>& ptrRecord);
  static void __FillInterfaceInfo(const std::shared_ptr<CInterface>& pInterface,
                                  QNSmartPtr<IQNInterfaceInfoImpl>& ptrRecord);
  static void __BuildDeviceInfoFromFeatures(const QNSmartPtr<IQNDevice>& ptrDevice,
                                            QNSmartPtr<IQNDeviceInfoImpl>& ptrRecord);
  static bool __IsMACInList(const std::vector<CQNDeviceInfo>& vecResult,
                            const CQNDeviceInfo& objDeviceInfo);
  // The producers of the registry split by kind, registry order kept.
  static std::vector<std::shared_ptr<CTL>> __GetGevTLList();
  static std::vector<std::shared_ptr<CTL>> __GetOtherTLList();
  static std::vector<std::shared_ptr<CTL>> __GetTLListByType(const std::string& strTLType);

 private:
  // GigE Vision tools and log type
  struct SActionCommand;  // the arguments of one action command
  // The frame of the three IP tools after their argument tests: under m_csGevTool, the refresh,
  // the search by MAC text and the producer call; the IP-tool list is empty on every way out.
  void __RunGevTool(const VexaCPP::qnstring& strDeviceMacAddress, const char* szFunction, bool bErrorLines,
                    const std::function<void(const std::shared_ptr<CDevice>&)>& fnCall);
  void __UpdateDeviceInWholeNetwork();
  void __CollectGevDeviceInfo(const std::shared_ptr<CTL>& pTL, std::vector<CQNDeviceInfo>& vecRecords);
  static void __DoIpConfiguration(const std::shared_ptr<CDevice>& pDevice, std::int32_t nMode,
                                  const VexaCPP::qnstring& strIP, const VexaCPP::qnstring& strMask,
                                  const VexaCPP::qnstring& strGateway, const VexaCPP::qnstring& strUserID);
  static void __DoForceIp(const std::shared_ptr<CDevice>& pDevice, const VexaCPP::qnstring& strIP,
                          const VexaCPP::qnstring& strMask, const VexaCPP::qnstring& strGateway);
  static void __DoResetDevice(const std::shared_ptr<CDevice>& pDevice, std::int32_t nMode);
  void __GigEIssueActionCommand(const SActionCommand& cmd);
  void __GigEIssueScheduledActionCommand(const SActionCommand& cmd);
  static void __CheckActionCommand(const SActionCommand& cmd, const char* szFunction);
  static void __IssueActionCommandFunc(const SActionCommand& cmd, const char* szFunction);
  // The log service had to be started: the open devices closed, the producers' logs restarted.
  void __StartLogService();

  CApiLock m_csApi;
  CCriticalSection m_csOpenDevice;
  CCriticalSection m_csGevTool;
  std::uint32_t m_nGevSearchMode = 0;
  std::atomic<bool> m_bInit{false};
  std::vector<QNSmartPtr<IQNDeviceInfoImpl>> m_vecKnownDeviceInfo;
  std::vector<QNSmartPtr<IQNDeviceInfoImpl>> m_vecGevToolDeviceInfo;
  std::vector<SOpenDevice> m_vecOpenDevice;
  vexa::platform::ReaderWriterLock m_rwDeviceList;
  std::vector<QNSmartPtr<IQNInterfaceInfoImpl>> m_vecInterfaceInfo;
  std::vector<QNSmartPtr<IQNInterface>> m_vecInterface;
  int m_nStopCode = 0;  // guarded by m_csOpenDevice; 0: opens may list their devices
  std::atomic<int> m_nOpensInProgress{0};  // raised under m_csOpenDevice with the stop check
  std::mutex m_mtxOpens;  // a leaf: the wait for m_nOpensInProgress
  std::condition_variable m_cvOpensDone;
  std::mutex m_mtxInterfaceTokens;  // a leaf: guards m_vecInterfaceTokens only
  std::vector<std::weak_ptr<CQNOwnerToken>> m_vecInterfaceTokens;
};

// The null-argument guard of the public objects: CInvalidParameterError "NULL Pointer" with the
// caller's place when pObject is null.
void CheckNullPointer(const void* pObject, const char* szFile, int nLine, const char* szFunction);

// Less-than on the MAC texts of two records.
bool CompareDeviceInfoByMAC(const CQNDeviceInfo& a, const CQNDeviceInfo& b);

// The guard at the top of a public method of any object: QN_CHECK_INIT("CQNDevice::Close");
#define QN_CHECK_INIT(szFunction) \
  CQNFactory::GetInstance().__CheckInit(QN_SOURCE_FILE, __LINE__, (szFunction))
