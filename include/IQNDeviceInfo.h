#pragma once
// IQNDeviceInfo: the information of one device as the last device-list update or the opening
// found it. Implemented by the value record CQNDeviceInfo (QNDeviceInfo.h). The network fields
// are set for GigE Vision devices only and empty otherwise.
// Getters read the shared record; a record-less object (default-constructed) throws
// CNimbraException -1 "Access through NULL pointer". Texts are returned as new strings.
// Thread safety: no lock; the open device may refresh the user ID while others read.

#include "QNSmartPtr.h"
#include "QNTypes.h"
#include "VexaExport.h"
#include "qnstring.h"

class VEXA_API IQNDeviceInfo {
 public:
  IQNDeviceInfo() {}
  IQNDeviceInfo(const IQNDeviceInfo&) {}
  virtual ~IQNDeviceInfo();
  IQNDeviceInfo& operator=(const IQNDeviceInfo& other);  // copies nothing

  virtual VexaCPP::qnstring GetVendorName() const = 0;
  virtual VexaCPP::qnstring GetModelName() const = 0;
  virtual VexaCPP::qnstring GetSN() const = 0;
  virtual VexaCPP::qnstring GetDisplayName() const = 0;
  virtual VexaCPP::qnstring GetDeviceID() const = 0;
  virtual VexaCPP::qnstring GetUserID() const = 0;
  virtual QN_ACCESS_STATUS GetAccessStatus() const = 0;
  virtual QN_DEVICE_CLASS_LIST GetDeviceClass() const = 0;
  virtual VexaCPP::qnstring GetMAC() const = 0;
  virtual VexaCPP::qnstring GetIP() const = 0;
  virtual VexaCPP::qnstring GetSubnetMask() const = 0;
  virtual VexaCPP::qnstring GetGateway() const = 0;
  virtual VexaCPP::qnstring GetNICMAC() const = 0;
  virtual VexaCPP::qnstring GetNICIP() const = 0;
  virtual VexaCPP::qnstring GetNICSubnetMask() const = 0;
  virtual VexaCPP::qnstring GetNICGateway() const = 0;
  virtual VexaCPP::qnstring GetNICDescription() const = 0;
};
