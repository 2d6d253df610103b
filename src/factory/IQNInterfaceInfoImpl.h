#pragma once
// IQNInterfaceInfoImpl: the record behind CQNInterfaceInfo. Created with new, held only through
// QNSmartPtr<IQNInterfaceInfoImpl> (the factory's list, the interface object, every
// CQNInterfaceInfo copy) and deleted by its last holder. Filled by the update that creates it
// and not changed afterwards. No operation checks its argument or takes a lock.
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "QNDeviceInfo.h"
#include "QNTypes.h"

class CInterface;

class IQNInterfaceInfoImpl {
 public:
  virtual ~IQNInterfaceInfoImpl() = default;

  virtual std::shared_ptr<CInterface> GetCInterfacePointer() = 0;
  virtual void SetCInterfacePointer(const std::shared_ptr<CInterface>& ptrInterface) = 0;
  virtual QN_TL_TYPE_LIST GetType() = 0;
  // The producer's transport-layer type text ("Custom", "GEV", "U3V", "CXP").
  virtual void SetType(const std::string& strTLType) = 0;
  virtual std::string GetVendorName() = 0;
  virtual void SetVendorName(const std::string& strValue) = 0;
  virtual std::string GetModelName() = 0;
  virtual void SetModelName(const std::string& strValue) = 0;
  virtual std::string GetSerialNumber() = 0;
  virtual void SetSerialNumber(const std::string& strValue) = 0;
  virtual std::string GetDisplayName() = 0;
  virtual void SetDisplayName(const std::string& strValue) = 0;
  virtual std::string GetInterfaceID() = 0;
  virtual void SetInterfaceID(const std::string& strValue) = 0;
  virtual std::uint32_t GetInitFlag() = 0;
  virtual void SetInitFlag(const std::uint32_t& nInitFlag) = 0;
  virtual std::string GetIP() = 0;
  virtual void SetIP(const std::string& strValue) = 0;
  virtual std::string GetSubnetMask() = 0;
  virtual void SetSubnetMask(const std::string& strValue) = 0;
  virtual std::string GetGateway() = 0;
  virtual void SetGateway(const std::string& strValue) = 0;
  virtual std::string GetMAC() = 0;
  virtual void SetMAC(const std::string& strValue) = 0;
  virtual std::string GetDescription() = 0;
  virtual void SetDescription(const std::string& strValue) = 0;
  // Appends a copy that shares the device's record.
  virtual void AddDeviceInfo(const CQNDeviceInfo& objDeviceInfo) = 0;
  // The record's own device list, valid as long as the record lives.
  virtual std::vector<CQNDeviceInfo>& GetDeviceInfoList() = 0;
};
