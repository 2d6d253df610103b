#pragma once
// IQNDeviceInfo: the information of one device as the last device-list update or the opening
// found it. Implemented by the value record CQNDeviceInfo (QNDeviceInfo.h). The network fields
// are set for GigE Vision devices only and empty otherwise.
// Getters read the shared record; a record-less object (default-constructed) throws
// CNimbraException -1 "Access through NULL pointer". Texts are returned as new strings.
// Thread safety: the record behind the object is locked; reading from several threads while the
// open device refreshes the user ID is safe.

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

  // The device's vendor, model, serial number and display name, as its producer reports them.
  virtual VexaCPP::qnstring GetVendorName() const = 0;
  virtual VexaCPP::qnstring GetModelName() const = 0;
  virtual VexaCPP::qnstring GetSN() const = 0;
  virtual VexaCPP::qnstring GetDisplayName() const = 0;
  // The producer's device ID (unique within its interface).
  virtual VexaCPP::qnstring GetDeviceID() const = 0;
  // The user-given name (DeviceUserID); the open device refreshes it.
  virtual VexaCPP::qnstring GetUserID() const = 0;
  // Whether the device could be opened when it was listed (free, read-only, in use, ...).
  virtual QN_ACCESS_STATUS GetAccessStatus() const = 0;
  // The transport: GigE Vision, USB3 Vision, CoaXPress or custom.
  virtual QN_DEVICE_CLASS_LIST GetDeviceClass() const = 0;
  // GigE Vision only: the camera's MAC ("00-1A-2B-00-00-01"), IPv4 address, mask and gateway.
  virtual VexaCPP::qnstring GetMAC() const = 0;
  virtual VexaCPP::qnstring GetIP() const = 0;
  virtual VexaCPP::qnstring GetSubnetMask() const = 0;
  virtual VexaCPP::qnstring GetGateway() const = 0;
  // GigE Vision only: the network card the camera was found on: MAC, address, mask, gateway and
  // description.
  virtual VexaCPP::qnstring GetNICMAC() const = 0;
  virtual VexaCPP::qnstring GetNICIP() const = 0;
  virtual VexaCPP::qnstring GetNICSubnetMask() const = 0;
  virtual VexaCPP::qnstring GetNICGateway() const = 0;
  virtual VexaCPP::qnstring GetNICDescription() const = 0;
};
