#pragma once
// IQNFactory: the entry object of the library, reached through IQNFactory::GetInstance. The
// factory is created on first use and never destroyed while the library is loaded; the host can
// neither create nor delete it.
//
// Call Init before anything else and Uninit at the end; every other method (and every method of
// the objects it hands out) fails with -13 until Init has succeeded.
// The factory keeps the open devices and the interface objects of the last update; the objects
// it returns are shared with the host through QNSmartPtr. Lists passed in to be filled must be
// empty.
// Errors: CNimbraException with the codes of NimbraException.h (-13 not initialised, -5 invalid
// argument, -3 device not found, -8 device already open, a producer's own status, ...).
// Thread safety: every method may be called from any thread; updates, Init, Uninit and action
// commands are serialised by the factory's update lock.
#include <cstdint>

#include "IQNDevice.h"
#include "IQNImageFormatConvert.h"
#include "IQNImageProcess.h"
#include "IQNImageSpecialFunction.h"
#include "IQNInterface.h"
#include "QNSmartPtr.h"
#include "QNTypes.h"
#include "TList_Interface_vector.h"
#include "TList_vector.h"
#include "VexaExport.h"
#include "qnstring.h"

class VEXA_API IQNFactory {
 protected:
  IQNFactory() {}
  virtual ~IQNFactory();

 public:
  // The singleton, created on first use; never fails except when memory runs out.
  static IQNFactory& GetInstance();

  virtual void Init() = 0;
  virtual void Uninit() = 0;
  // Discovery with every network card's directed subnet broadcast; nTimeout in milliseconds.
  virtual void UpdateDeviceList(std::uint32_t nTimeout,
                                VexaCPP::TList_vector& vectorDeviceInfo) = 0;
  // Discovery with the limited broadcast.
  virtual void UpdateAllDeviceList(std::uint32_t nTimeout,
                                   VexaCPP::TList_vector& vectorDeviceInfo) = 0;
  virtual QNSmartPtr<IQNDevice> OpenDeviceByIP(const VexaCPP::qnstring& strIP,
                                               QN_ACCESS_MODE nAccessMode) = 0;
  virtual QNSmartPtr<IQNDevice> OpenDeviceByMAC(const VexaCPP::qnstring& strMAC,
                                                QN_ACCESS_MODE nAccessMode) = 0;
  virtual QNSmartPtr<IQNDevice> OpenDeviceBySN(const VexaCPP::qnstring& strSN,
                                               QN_ACCESS_MODE nAccessMode) = 0;
  virtual QNSmartPtr<IQNDevice> OpenDeviceByUserID(const VexaCPP::qnstring& strUserID,
                                                   QN_ACCESS_MODE nAccessMode) = 0;
  // GigE Vision tools on a camera found by its MAC text ("00-11-22-33-44-55").
  virtual void GigEIpConfiguration(const VexaCPP::qnstring& strDeviceMacAddress,
                                   std::int32_t nIPConfigMode,
                                   const VexaCPP::qnstring& strIPAddress,
                                   const VexaCPP::qnstring& strSubnetMask,
                                   const VexaCPP::qnstring& strDefaultGateway,
                                   const VexaCPP::qnstring& strUserID) = 0;
  virtual void GigEForceIp(const VexaCPP::qnstring& strDeviceMacAddress,
                           const VexaCPP::qnstring& strIPAddress,
                           const VexaCPP::qnstring& strSubnetMask,
                           const VexaCPP::qnstring& strDefaultGateway) = 0;
  virtual void GigEResetDevice(const VexaCPP::qnstring& strDeviceMacAddress,
                               std::int32_t nResetDeviceMode) = 0;
  virtual QNSmartPtr<IQNImageFormatConvert> CreateImageFormatConvert() = 0;
  virtual QNSmartPtr<IQNImageSpecialFunction> CreateImageSpecialFunction() = 0;
  // nTLType: a mask of QN_TL_TYPE_LIST bits.
  virtual void UpdateAllDeviceListEx(std::uint32_t nTLType, std::uint32_t nTimeout,
                                     VexaCPP::TList_vector& vectorDeviceInfo) = 0;
  virtual void GetAllInterfaceInfo(VexaCPP::TList_Interface_vector& vectorInterfaceInfo) = 0;
  // nIndex is 1-based: element nIndex - 1 of GetAllInterfaceInfo.
  virtual QNSmartPtr<IQNInterface> GetInterface(std::uint32_t nIndex) = 0;
  virtual QNSmartPtr<IQNImageProcess> CreateImageProcess() = 0;
  virtual void SetLogType(std::uint32_t nLogType) = 0;
  virtual void GetLogType(std::uint32_t& nLogType) = 0;
  // Action commands through every GigE Vision interface. With timeoutMs not 0, *pNumResults is
  // the capacity of pResults in, the number of acknowledgements written out.
  virtual void GigEIssueActionCommand(std::uint32_t deviceKey, std::uint32_t groupKey,
                                      std::uint32_t groupMask,
                                      const VexaCPP::qnstring& strBroadcastAddress,
                                      const VexaCPP::qnstring& strSpecialAddress,
                                      std::uint32_t timeoutMs, std::uint32_t* pNumResults,
                                      GenTL::Client::S_GIGE_ACTION_COMMAND_RESULT* pResults) = 0;
  virtual void GigEIssueScheduledActionCommand(
      std::uint32_t deviceKey, std::uint32_t groupKey, std::uint32_t groupMask,
      std::uint64_t actiontimeNs, const VexaCPP::qnstring& strBroadcastAddress,
      const VexaCPP::qnstring& strSpecialAddress, std::uint32_t timeoutMs,
      std::uint32_t* pNumResults, GenTL::Client::S_GIGE_ACTION_COMMAND_RESULT* pResults) = 0;

 private:
  IQNFactory(const IQNFactory&) = delete;
  IQNFactory& operator=(const IQNFactory&) = delete;
};
