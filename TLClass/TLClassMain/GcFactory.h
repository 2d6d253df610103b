#pragma once
// Factories that pick the concrete module class from the transport-layer type ("GEV" and
// "CXP", matched exactly; anything else gives the plain class), and helpers over module lists.
// No state; thread-safe.
#include <memory>
#include <vector>

#include "GenTLApi.h"
#include "GenTLInfoRecords.h"

class CGenTLLib;
class CTL;
class CInterface;
class CDevice;

class CTLFactory {
 public:
  // CGevTL, CCxpTL or CTL, closed.
  static std::shared_ptr<CTL> CreateTL(CGenTLLib* pLib, const GENTL_TL_INFO& tlInfo);
};

class CInterfaceFactory {
 public:
  // CGevInterface, CCxpInterface or CInterface, closed.
  static std::shared_ptr<CInterface> CreateInterface(CGenTLLib* pLib, const std::shared_ptr<CTL>& pParent,
                                                     TL_HANDLE hTL, const GENTL_INTERFACE_INFO& info);
};

class CDeviceFactory {
 public:
  // CGevDevice for "GEV" (its record must hold a GEV_DEV_INFO), CDevice otherwise; the new
  // device copies the common and GigE Vision records, the given record keeps neither.
  // Throws CUnexpectedError "Invalid parameter" when the record holds no common record or a
  // GigE Vision record without its GEV_DEV_INFO; what the device's constructor throws.
  static std::shared_ptr<CDevice> CreateDevice(CGenTLLib* pLib, const std::shared_ptr<CInterface>& pParent,
                                               IF_HANDLE hInterface, GENTL_DEVICE_INFO info);
};

// The interface lists of the system modules, one after another in list order.
std::vector<std::shared_ptr<CInterface>> GetAllInterfacesOfTLs(const std::vector<std::shared_ptr<CTL>>& vecTLs);
// The devices of the old list that the new list does not hold (as objects), in old-list order.
std::vector<std::shared_ptr<CDevice>> SelectVanishedDevices(const std::vector<std::shared_ptr<CDevice>>& vecOld,
                                                            const std::vector<std::shared_ptr<CDevice>>& vecNew);
// The open devices of the list, in order.
std::vector<std::shared_ptr<CDevice>> SelectOpenDevices(const std::vector<std::shared_ptr<CDevice>>& vecDevices);
