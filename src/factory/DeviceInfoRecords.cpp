// The exported value records CQNDeviceInfo and CQNInterfaceInfo: thin handles that share one
// record inside the library and read it through its getters.
#include "IQNDeviceInfoImpl.h"
#include "IQNInterfaceInfoImpl.h"
#include "NimbraException.h"
#include "QNDeviceInfo.h"
#include "QNInterfaceInfo.h"

namespace {

// The record, or the public null-pointer error for a record-less handle.
template <class T>
T& Record(const QNSmartPtr<T>& ptr) {
  // A default-constructed handle has no record and ends here with the error, before a getter could
  // dereference null. ThrowNullPointer must not return, since the next step uses the pointer. The
  // reference given back is borrowed and lasts as long as some handle holds the record.
  T* pRecord = ptr.getPtr();
  if (pRecord == nullptr) ThrowNullPointer();
  return *pRecord;
}

// The conversion goes through c_str(), so the exported text ends at the first NUL character even
// if the record's string is longer.
VexaCPP::qnstring Text(const std::string& strValue) { return VexaCPP::qnstring(strValue.c_str()); }

}  // namespace

// --- CQNDeviceInfo ---

CQNDeviceInfo::CQNDeviceInfo() = default;
// The new handle becomes one more holder of the record; the caller's pointer stays as it was.
CQNDeviceInfo::CQNDeviceInfo(QNSmartPtr<IQNDeviceInfoImpl>& ptrImpl) : m_ptrImpl(ptrImpl) {}
// A copy sees later changes too: when the open device rewrites the user ID, older copies return
// the new text.
CQNDeviceInfo::CQNDeviceInfo(const CQNDeviceInfo& other)
    : IQNDeviceInfo(other), m_ptrImpl(other.m_ptrImpl) {}
CQNDeviceInfo& CQNDeviceInfo::operator=(const CQNDeviceInfo& other) {
  // Assignment lets go of the record held before, which is deleted if this was its last holder.
  m_ptrImpl = other.m_ptrImpl;
  return *this;
}
CQNDeviceInfo::~CQNDeviceInfo() = default;

// The text getters of both classes work alike: Record checks the handle, the virtual getter
// returns a std::string by value, and Text converts it within the same expression.
VexaCPP::qnstring CQNDeviceInfo::GetVendorName() const {
  return Text(Record(m_ptrImpl).GetVendorName());
}
VexaCPP::qnstring CQNDeviceInfo::GetModelName() const {
  return Text(Record(m_ptrImpl).GetModelName());
}
VexaCPP::qnstring CQNDeviceInfo::GetSN() const { return Text(Record(m_ptrImpl).GetSN()); }
VexaCPP::qnstring CQNDeviceInfo::GetDisplayName() const {
  return Text(Record(m_ptrImpl).GetDisplayName());
}
VexaCPP::qnstring CQNDeviceInfo::GetDeviceID() const {
  return Text(Record(m_ptrImpl).GetDeviceID());
}
VexaCPP::qnstring CQNDeviceInfo::GetUserID() const { return Text(Record(m_ptrImpl).GetUserID()); }
// The two enum getters need no conversion, but a handle without a record is refused here as well.
QN_ACCESS_STATUS CQNDeviceInfo::GetAccessStatus() const {
  return Record(m_ptrImpl).GetAccessStatus();
}
QN_DEVICE_CLASS_LIST CQNDeviceInfo::GetDeviceClass() const {
  return Record(m_ptrImpl).GetDeviceClass();
}
VexaCPP::qnstring CQNDeviceInfo::GetMAC() const { return Text(Record(m_ptrImpl).GetMAC()); }
VexaCPP::qnstring CQNDeviceInfo::GetIP() const { return Text(Record(m_ptrImpl).GetIP()); }
VexaCPP::qnstring CQNDeviceInfo::GetSubnetMask() const {
  return Text(Record(m_ptrImpl).GetSubnetMask());
}
VexaCPP::qnstring CQNDeviceInfo::GetGateway() const { return Text(Record(m_ptrImpl).GetGateway()); }
VexaCPP::qnstring CQNDeviceInfo::GetNICMAC() const { return Text(Record(m_ptrImpl).GetNICMAC()); }
VexaCPP::qnstring CQNDeviceInfo::GetNICIP() const { return Text(Record(m_ptrImpl).GetNICIP()); }
VexaCPP::qnstring CQNDeviceInfo::GetNICSubnetMask() const {
  return Text(Record(m_ptrImpl).GetNICSubnetMask());
}
VexaCPP::qnstring CQNDeviceInfo::GetNICGateway() const {
  return Text(Record(m_ptrImpl).GetNICGateway());
}
VexaCPP::qnstring CQNDeviceInfo::GetNICDescription() const {
  return Text(Record(m_ptrImpl).GetNICDescription());
}

// --- CQNInterfaceInfo ---

CQNInterfaceInfo::CQNInterfaceInfo() = default;
// Interface handles follow the ownership rules of the device handles above.
CQNInterfaceInfo::CQNInterfaceInfo(QNSmartPtr<IQNInterfaceInfoImpl>& ptrImpl)
    : m_ptrImpl(ptrImpl) {}
CQNInterfaceInfo::CQNInterfaceInfo(const CQNInterfaceInfo& other)
    : IQNInterfaceInfo(other), m_ptrImpl(other.m_ptrImpl) {}
CQNInterfaceInfo& CQNInterfaceInfo::operator=(const CQNInterfaceInfo& other) {
  // Only the record changes hands, so copies made from this handle earlier keep the old one.
  m_ptrImpl = other.m_ptrImpl;
  return *this;
}
CQNInterfaceInfo::~CQNInterfaceInfo() = default;

QN_TL_TYPE_LIST CQNInterfaceInfo::GetType() const { return Record(m_ptrImpl).GetType(); }
VexaCPP::qnstring CQNInterfaceInfo::GetVendorName() const {
  return Text(Record(m_ptrImpl).GetVendorName());
}
VexaCPP::qnstring CQNInterfaceInfo::GetModelName() const {
  return Text(Record(m_ptrImpl).GetModelName());
}
VexaCPP::qnstring CQNInterfaceInfo::GetSerialNumber() const {
  return Text(Record(m_ptrImpl).GetSerialNumber());
}
VexaCPP::qnstring CQNInterfaceInfo::GetDisplayName() const {
  return Text(Record(m_ptrImpl).GetDisplayName());
}
VexaCPP::qnstring CQNInterfaceInfo::GetInterfaceID() const {
  return Text(Record(m_ptrImpl).GetInterfaceID());
}
// Returned as stored; a record whose interface has neither the GigE nor the CXP type never gets
// this value from the factory's filler.
std::uint32_t CQNInterfaceInfo::GetInitFlag() const { return Record(m_ptrImpl).GetInitFlag(); }
