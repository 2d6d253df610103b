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

  // Loads the producers built into the library (found in GENICAM_GENTL64_PATH) and opens their
  // systems; -2 when none is found. Again on an initialised factory: nothing.
  virtual void Init() = 0;
  // Closes every open device, shuts the producers down and stops the log.
  virtual void Uninit() = 0;
  // Discovery with every network card's directed subnet broadcast; nTimeout in milliseconds.
  // Fills the empty list (-5 otherwise) with every device found, a GigE Vision camera seen on two
  // cards once. The OpenDeviceBy... calls (except by IP) find only devices of the last update.
  virtual void UpdateDeviceList(std::uint32_t nTimeout,
                                VexaCPP::TList_vector& vectorDeviceInfo) = 0;
  // UpdateDeviceList with the limited broadcast on the GigE Vision cards.
  virtual void UpdateAllDeviceList(std::uint32_t nTimeout,
                                   VexaCPP::TList_vector& vectorDeviceInfo) = 0;
  // Opens a device by its IPv4 address text; a GigE Vision camera not in the list is opened too.
  // nAccessMode: read-only, control or exclusive (-5 otherwise); -8 when it is open already.
  virtual QNSmartPtr<IQNDevice> OpenDeviceByIP(const VexaCPP::qnstring& strIP,
                                               QN_ACCESS_MODE nAccessMode) = 0;
  // Opens a device of the last update by its MAC text ("00-11-22-33-44-55"); -3 when not listed.
  virtual QNSmartPtr<IQNDevice> OpenDeviceByMAC(const VexaCPP::qnstring& strMAC,
                                                QN_ACCESS_MODE nAccessMode) = 0;
  // Opens a device of the last update by its serial number; -3 when not listed.
  virtual QNSmartPtr<IQNDevice> OpenDeviceBySN(const VexaCPP::qnstring& strSN,
                                               QN_ACCESS_MODE nAccessMode) = 0;
  // Opens a device of the last update by its user ID (DeviceUserID); -3 when not listed.
  virtual QNSmartPtr<IQNDevice> OpenDeviceByUserID(const VexaCPP::qnstring& strUserID,
                                                   QN_ACCESS_MODE nAccessMode) = 0;
  // GigE Vision tools on a camera found by its MAC text ("00-11-22-33-44-55") in a search of
  // their own (the device list is neither needed nor changed), through the producer's vendor
  // extensions; -3 when no GigE Vision producer sees the camera.
  // Hands the camera an IP configuration: nIPConfigMode 4 to 7 (-5 otherwise), address, mask,
  // gateway and user ID.
  virtual void GigEIpConfiguration(const VexaCPP::qnstring& strDeviceMacAddress,
                                   std::int32_t nIPConfigMode,
                                   const VexaCPP::qnstring& strIPAddress,
                                   const VexaCPP::qnstring& strSubnetMask,
                                   const VexaCPP::qnstring& strDefaultGateway,
                                   const VexaCPP::qnstring& strUserID) = 0;
  // Gives the camera a temporary address, mask and gateway (GigE Vision FORCEIP).
  virtual void GigEForceIp(const VexaCPP::qnstring& strDeviceMacAddress,
                           const VexaCPP::qnstring& strIPAddress,
                           const VexaCPP::qnstring& strSubnetMask,
                           const VexaCPP::qnstring& strDefaultGateway) = 0;
  // Resets the camera; nResetDeviceMode 1 or 2 (-5 otherwise).
  virtual void GigEResetDevice(const VexaCPP::qnstring& strDeviceMacAddress,
                               std::int32_t nResetDeviceMode) = 0;
  // A new pixel-format converter of its own.
  virtual QNSmartPtr<IQNImageFormatConvert> CreateImageFormatConvert() = 0;
  // A new lookup-table and defect-correction tool of its own.
  virtual QNSmartPtr<IQNImageSpecialFunction> CreateImageSpecialFunction() = 0;
  // UpdateAllDeviceList over the producers and interfaces of the transport types of nTLType, a
  // mask of QN_TL_TYPE_LIST bits (1 custom, 2 GigE Vision, 4 USB3 Vision, 8 CoaXPress).
  virtual void UpdateAllDeviceListEx(std::uint32_t nTLType, std::uint32_t nTimeout,
                                     VexaCPP::TList_vector& vectorDeviceInfo) = 0;
  // Fills the empty list (-5 otherwise) with the records of the interfaces of the last update.
  virtual void GetAllInterfaceInfo(VexaCPP::TList_Interface_vector& vectorInterfaceInfo) = 0;
  // nIndex is 1-based: element nIndex - 1 of GetAllInterfaceInfo.
  virtual QNSmartPtr<IQNInterface> GetInterface(std::uint32_t nIndex) = 0;
  // A new image processor of its own.
  virtual QNSmartPtr<IQNImageProcess> CreateImageProcess() = 0;
  // Writes the six filter switches of the log properties file (bits 0x1, 0x10, ... 0x100000)
  // and starts QnLogService first when it does not run (-7 when it cannot be started), which
  // closes the producers' systems and open devices.
  virtual void SetLogType(std::uint32_t nLogType) = 0;
  // Reads the six filter switches back from the log properties file.
  virtual void GetLogType(std::uint32_t& nLogType) = 0;
  // Sends an action command through every GigE Vision interface. With timeoutMs not 0, *pNumResults is
  // the capacity of pResults in, the number of acknowledgements written out.
  virtual void GigEIssueActionCommand(std::uint32_t deviceKey, std::uint32_t groupKey,
                                      std::uint32_t groupMask,
                                      const VexaCPP::qnstring& strBroadcastAddress,
                                      const VexaCPP::qnstring& strSpecialAddress,
                                      std::uint32_t timeoutMs, std::uint32_t* pNumResults,
                                      GenTL::Client::S_GIGE_ACTION_COMMAND_RESULT* pResults) = 0;
  // GigEIssueActionCommand executed at actiontimeNs, in the cameras' time-stamp clock (ns).
  virtual void GigEIssueScheduledActionCommand(
      std::uint32_t deviceKey, std::uint32_t groupKey, std::uint32_t groupMask,
      std::uint64_t actiontimeNs, const VexaCPP::qnstring& strBroadcastAddress,
      const VexaCPP::qnstring& strSpecialAddress, std::uint32_t timeoutMs,
      std::uint32_t* pNumResults, GenTL::Client::S_GIGE_ACTION_COMMAND_RESULT* pResults) = 0;

 private:
  IQNFactory(const IQNFactory&) = delete;
  IQNFactory& operator=(const IQNFactory&) = delete;
};
