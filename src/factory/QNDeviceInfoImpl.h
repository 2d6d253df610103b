/*
 * Stores what the factory learns about one device and hands it out by value. Getters go through
 * Read and setters through Write, which hold the mutex for a single copy. The factory fills a new
 * record setter by setter and then shares it through smart pointers. Consistency therefore holds
 * per field: reading the IP and then the subnet mask takes the lock twice, and a write may come
 * between.
 */
#pragma once
// CQNDeviceInfoImpl: the device record behind CQNDeviceInfo. Every field has one lock of the
// record, since the open device rewrites the user ID while list holders read it.
#include <memory>
#include <mutex>
#include <string>

#include "IQNDeviceInfoImpl.h"

class CQNDeviceInfoImpl : public IQNDeviceInfoImpl {
 public:
  // A new record has empty texts, an unknown class and status, and no module or parent.
  CQNDeviceInfoImpl() = default;
  ~CQNDeviceInfoImpl() override = default;

  std::string GetVendorName() override { return Read(m_strVendorName); }
  std::string GetModelName() override { return Read(m_strModelName); }
  std::string GetSN() override { return Read(m_strSN); }
  std::string GetDisplayName() override { return Read(m_strDisplayName); }
  std::string GetDeviceID() override { return Read(m_strDeviceID); }
  std::string GetUserID() override { return Read(m_strUserID); }
  QN_ACCESS_STATUS GetAccessStatus() override { return Read(m_nAccessStatus); }
  QN_DEVICE_CLASS_LIST GetDeviceClass() override { return Read(m_nDeviceClass); }
  std::string GetMAC() override { return Read(m_strMAC); }
  std::string GetIP() override { return Read(m_strIP); }
  std::string GetSubnetMask() override { return Read(m_strSubnetMask); }
  std::string GetGateway() override { return Read(m_strGateway); }
  std::string GetNICMAC() override { return Read(m_strNICMAC); }
  std::string GetNICIP() override { return Read(m_strNICIP); }
  std::string GetNICSubnetMask() override { return Read(m_strNICSubnetMask); }
  std::string GetNICGateway() override { return Read(m_strNICGateway); }
  std::string GetNICDescription() override { return Read(m_strNICDescription); }
  // The caller gets its own shared_ptr, so the module stays alive after the lock is released and
  // even after the record is gone.
  std::shared_ptr<CDevice> GetCDevicePointer() override { return Read(m_pDevice); }
  // The by-value argument is copied before the lock is taken, so the mutex covers only the
  // assignment.
  void SetVendorName(std::string strValue) override { Write(m_strVendorName, strValue); }
  void SetModelName(std::string strValue) override { Write(m_strModelName, strValue); }
  void SetSN(std::string strValue) override { Write(m_strSN, strValue); }
  void SetDisplayName(std::string strValue) override { Write(m_strDisplayName, strValue); }
  void SetDeviceID(std::string strValue) override { Write(m_strDeviceID, strValue); }
  void SetUserID(std::string strValue) override { Write(m_strUserID, strValue); }
  void SetAccessStatus(const QN_ACCESS_STATUS& nStatus) override {
    Write(m_nAccessStatus, nStatus);
  }
  void SetDeviceClass(std::string strTLType) override;
  void SetMAC(std::string strValue) override { Write(m_strMAC, strValue); }
  void SetIP(std::string strValue) override { Write(m_strIP, strValue); }
  void SetSubnetMask(std::string strValue) override { Write(m_strSubnetMask, strValue); }
  void SetGateway(std::string strValue) override { Write(m_strGateway, strValue); }
  void SetNICMAC(std::string strValue) override { Write(m_strNICMAC, strValue); }
  void SetNICIP(std::string strValue) override { Write(m_strNICIP, strValue); }
  void SetNICSubnetMask(std::string strValue) override { Write(m_strNICSubnetMask, strValue); }
  void SetNICGateway(std::string strValue) override { Write(m_strNICGateway, strValue); }
  void SetNICDescription(std::string strValue) override { Write(m_strNICDescription, strValue); }
  // An empty pointer is stored, then refused with CUnexpectedError.
  void SetCDevicePointer(const std::shared_ptr<CDevice>& ptrDevice) override;
  // The parent closes a ring of references, because the interface's record lists this device in
  // turn. CQNFactory::__DropKnownDevices sets an empty parent to break it.
  void SetParentInterface(const QNSmartPtr<IQNInterface>& ptrInterface) override {
    Write(m_ptrParent, ptrInterface);
  }
  QNSmartPtr<IQNInterface> GetParentInterface() override { return Read(m_ptrParent); }

  // The device class of a transport-layer type text, by exact comparison.
  static QN_DEVICE_CLASS_LIST DeviceClassOf(const std::string& strTLType);

 private:
  // The result is copied while the lock is held. Returning a reference would let the caller read
  // the field unlocked.
  template <class T>
  T Read(const T& field) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return field;
  }
  // T is deduced from both arguments, so field and value must have exactly the same type or the
  // call does not compile.
  template <class T>
  void Write(T& field, const T& value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    field = value;
  }

  // Not recursive: code running under it must not call this record again. That includes the
  // destructor of a module or parent whose last pointer Write replaces.
  std::mutex m_mutex;
  std::string m_strVendorName;
  std::string m_strModelName;
  std::string m_strSN;
  std::string m_strDisplayName;
  std::string m_strDeviceID;
  std::string m_strUserID;
  std::string m_strMAC;
  std::string m_strIP;
  std::string m_strSubnetMask;
  std::string m_strGateway;
  std::string m_strNICMAC;
  std::string m_strNICIP;
  std::string m_strNICSubnetMask;
  std::string m_strNICGateway;
  std::string m_strNICDescription;
  QN_DEVICE_CLASS_LIST m_nDeviceClass = QN_DEVICE_CLASS_UNKNOWN;
  QN_ACCESS_STATUS m_nAccessStatus = QN_ACCESS_STATUS_UNKNOWN;
  std::shared_ptr<CDevice> m_pDevice;
  QNSmartPtr<IQNInterface> m_ptrParent;
};
