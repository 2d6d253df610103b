#pragma once
// IQNDeviceInfoImpl: the record behind CQNDeviceInfo. Created with new, held only through
// QNSmartPtr<IQNDeviceInfoImpl> (the factory's lists, every CQNDeviceInfo copy, the open
// device) and deleted by its last holder. Filled by the thread that builds it; afterwards the
// open device rewrites its user ID while others read, so the record guards its fields.
#include <memory>
#include <string>

#include "IQNInterface.h"
#include "QNSmartPtr.h"
#include "QNTypes.h"

class CDevice;

class IQNDeviceInfoImpl {
 public:
  virtual ~IQNDeviceInfoImpl() = default;

  virtual std::string GetVendorName() = 0;
  virtual std::string GetModelName() = 0;
  virtual std::string GetSN() = 0;
  virtual std::string GetDisplayName() = 0;
  virtual std::string GetDeviceID() = 0;
  virtual std::string GetUserID() = 0;
  virtual QN_ACCESS_STATUS GetAccessStatus() = 0;
  virtual QN_DEVICE_CLASS_LIST GetDeviceClass() = 0;
  virtual std::string GetMAC() = 0;
  virtual std::string GetIP() = 0;
  virtual std::string GetSubnetMask() = 0;
  virtual std::string GetGateway() = 0;
  virtual std::string GetNICMAC() = 0;
  virtual std::string GetNICIP() = 0;
  virtual std::string GetNICSubnetMask() = 0;
  virtual std::string GetNICGateway() = 0;
  virtual std::string GetNICDescription() = 0;
  virtual std::shared_ptr<CDevice> GetCDevicePointer() = 0;
  virtual void SetVendorName(std::string strValue) = 0;
  virtual void SetModelName(std::string strValue) = 0;
  virtual void SetSN(std::string strValue) = 0;
  virtual void SetDisplayName(std::string strValue) = 0;
  virtual void SetDeviceID(std::string strValue) = 0;
  virtual void SetUserID(std::string strValue) = 0;
  virtual void SetAccessStatus(const QN_ACCESS_STATUS& nStatus) = 0;
  // The producer's transport-layer type text ("GEV", "Custom", "U3V", "CXP").
  virtual void SetDeviceClass(std::string strTLType) = 0;
  virtual void SetMAC(std::string strValue) = 0;
  virtual void SetIP(std::string strValue) = 0;
  virtual void SetSubnetMask(std::string strValue) = 0;
  virtual void SetGateway(std::string strValue) = 0;
  virtual void SetNICMAC(std::string strValue) = 0;
  virtual void SetNICIP(std::string strValue) = 0;
  virtual void SetNICSubnetMask(std::string strValue) = 0;
  virtual void SetNICGateway(std::string strValue) = 0;
  virtual void SetNICDescription(std::string strValue) = 0;
  virtual void SetCDevicePointer(const std::shared_ptr<CDevice>& ptrDevice) = 0;
  virtual void SetParentInterface(const QNSmartPtr<IQNInterface>& ptrInterface) = 0;
  virtual QNSmartPtr<IQNInterface> GetParentInterface() = 0;
};
