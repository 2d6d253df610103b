#pragma once
// CQNDeviceInfo: the value record of one device, a thin handle on a record inside the library.
//
// Copies share that record: a text the library writes into it later (the user ID refreshed by
// the open device) shows in every copy, and the record lives until its last holder is gone.
// A default-constructed record has no record behind it; its getters throw CNimbraException
// (-1, "Access through NULL pointer").
// Thread safety: copying and destroying handles on different threads is safe (atomic counts);
// the record has a lock of its own, so reading it while the open device refreshes the user ID
// is safe too.
#include "IQNDeviceInfo.h"
#include "QNSmartPtr.h"
#include "QNTypes.h"
#include "VexaExport.h"
#include "qnstring.h"

class IQNDeviceInfoImpl;

class VEXA_API CQNDeviceInfo : public IQNDeviceInfo {
 public:
  CQNDeviceInfo();
  explicit CQNDeviceInfo(QNSmartPtr<IQNDeviceInfoImpl>& ptrImpl);  // shares the record
  CQNDeviceInfo(const CQNDeviceInfo& other);
  CQNDeviceInfo& operator=(const CQNDeviceInfo& other);
  ~CQNDeviceInfo() override;

  VexaCPP::qnstring GetVendorName() const override;
  VexaCPP::qnstring GetModelName() const override;
  VexaCPP::qnstring GetSN() const override;
  VexaCPP::qnstring GetDisplayName() const override;
  VexaCPP::qnstring GetDeviceID() const override;
  VexaCPP::qnstring GetUserID() const override;
  QN_ACCESS_STATUS GetAccessStatus() const override;
  QN_DEVICE_CLASS_LIST GetDeviceClass() const override;
  VexaCPP::qnstring GetMAC() const override;
  VexaCPP::qnstring GetIP() const override;
  VexaCPP::qnstring GetSubnetMask() const override;
  VexaCPP::qnstring GetGateway() const override;
  VexaCPP::qnstring GetNICMAC() const override;
  VexaCPP::qnstring GetNICIP() const override;
  VexaCPP::qnstring GetNICSubnetMask() const override;
  VexaCPP::qnstring GetNICGateway() const override;
  VexaCPP::qnstring GetNICDescription() const override;

 private:
  QNSmartPtr<IQNDeviceInfoImpl> m_ptrImpl;
};
