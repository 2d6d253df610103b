#pragma once
// CQNFactory: the one factory of the process behind IQNFactory. Created on first use by
// GetInstance and never destroyed. It owns the producer registry's start and stop, the records
// and interface objects of the last device-list update and the list of open devices.
//
// Locks, in the order they may be nested: m_csApi (Init, Uninit, updates, action commands),
// then m_rwDeviceList (exclusive for rebuilds, shared for look-ups and opens), then
// m_csOpenDevice (the open-device list). m_csGevTool serialises the IP tools only.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HelperSync.h"
#include "IQNDevice.h"
#include "IQNDeviceInfoImpl.h"
#include "IQNFactory.h"
#include "IQNInterface.h"
#include "IQNInterfaceInfoImpl.h"
#include "QNSmartPtr.h"
#include "QnException.h"
#include "platform/Lock.h"

class CDevice;
class CGevDevice;
class CGevInterface;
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
  // Whether the device is in the open-device list.
  bool __IsOpenDevice(const IQNDevice* pDevice);

  CQNFactory();
  ~CQNFactory() override;
  CQNFactory(const CQNFactory&) = delete;
  CQNFactory& operator=(const CQNFactory&) = delete;

 private:
  void __CloseAllDevice();

  // GigE Vision tools and log type

  CCriticalSection m_csApi;
  CCriticalSection m_csOpenDevice;
  CCriticalSection m_csGevTool;
  std::uint32_t m_nGevSearchMode = 0;
  std::atomic<bool> m_bInit{false};
  std::vector<QNSmartPtr<IQNDeviceInfoImpl>> m_vecKnownDeviceInfo;
  std::vector<QNSmartPtr<IQNDeviceInfoImpl>> m_vecGevToolDeviceInfo;
  std::vector<QNSmartPtr<IQNDevice>> m_vecOpenDevice;
  vexa::platform::ReaderWriterLock m_rwDeviceList;
  std::vector<QNSmartPtr<IQNInterfaceInfoImpl>> m_vecInterfaceInfo;
  std::vector<QNSmartPtr<IQNInterface>> m_vecInterface;
};

// The guard at the top of a public method of any object: QN_CHECK_INIT("CQNDevice::Close");
#define QN_CHECK_INIT(szFunction) \
  CQNFactory::GetInstance().__CheckInit(QN_SOURCE_FILE, __LINE__, (szFunction))
