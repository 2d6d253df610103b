#pragma once
// IQNInterfaceInfo: the information of one interface (network card, frame grabber, USB host).
// Implemented by the value record CQNInterfaceInfo (QNInterfaceInfo.h); obtained from
// IQNFactory::GetAllInterfaceInfo or IQNInterface::GetInterfaceInfo.
// Getters read the shared record; a record-less object (default-constructed) throws
// CNimbraException -1 "Access through NULL pointer". Texts are returned as new strings.
// Thread safety: reading from several threads is safe; the record has no lock.

#include <cstdint>

#include "QNSmartPtr.h"
#include "QNTypes.h"
#include "VexaExport.h"
#include "qnstring.h"

class VEXA_API IQNInterfaceInfo {
 public:
  IQNInterfaceInfo() {}
  IQNInterfaceInfo(const IQNInterfaceInfo&) {}
  virtual ~IQNInterfaceInfo();
  IQNInterfaceInfo& operator=(const IQNInterfaceInfo& other);  // copies nothing

  // The transport type of the interface (a QN_TL_TYPE_LIST bit).
  virtual QN_TL_TYPE_LIST GetType() const = 0;
  // The interface's vendor, model, serial number and display name as its producer reports them.
  virtual VexaCPP::qnstring GetVendorName() const = 0;
  virtual VexaCPP::qnstring GetModelName() const = 0;
  virtual VexaCPP::qnstring GetSerialNumber() const = 0;
  virtual VexaCPP::qnstring GetDisplayName() const = 0;
  // The producer's interface ID.
  virtual VexaCPP::qnstring GetInterfaceID() const = 0;
  // The interface's InitFlag feature as its producer reports it.
  virtual std::uint32_t GetInitFlag() const = 0;
};
