#pragma once
// CQNInterfaceInfo: the value record of one interface, a thin handle on a record inside the
// library (shared with the factory and the interface object).
//
// Copies share that record, which lives until its last holder is gone. A default-constructed
// record has no record behind it; its getters throw CNimbraException (-1, "Access through NULL
// pointer").
// Thread safety: copying and destroying handles on different threads is safe (atomic counts);
// the record itself has no lock and is not changed after the update that made it.
#include <cstdint>

#include "IQNInterfaceInfo.h"
#include "QNSmartPtr.h"
#include "QNTypes.h"
#include "VexaExport.h"
#include "qnstring.h"

class IQNInterfaceInfoImpl;

class VEXA_API CQNInterfaceInfo : public IQNInterfaceInfo {
 public:
  CQNInterfaceInfo();
  explicit CQNInterfaceInfo(QNSmartPtr<IQNInterfaceInfoImpl>& ptrImpl);  // shares the record
  CQNInterfaceInfo(const CQNInterfaceInfo& other);
  CQNInterfaceInfo& operator=(const CQNInterfaceInfo& other);
  ~CQNInterfaceInfo() override;

  QN_TL_TYPE_LIST GetType() const override;
  VexaCPP::qnstring GetVendorName() const override;
  VexaCPP::qnstring GetModelName() const override;
  VexaCPP::qnstring GetSerialNumber() const override;
  VexaCPP::qnstring GetDisplayName() const override;
  VexaCPP::qnstring GetInterfaceID() const override;
  std::uint32_t GetInitFlag() const override;

 private:
  QNSmartPtr<IQNInterfaceInfoImpl> m_ptrImpl;
};
