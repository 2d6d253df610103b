#pragma once
// Plain in-memory records behind CQNDeviceInfo and CQNInterfaceInfo, counting their deletion.
#include <atomic>
#include <string>
#include <vector>

#include "IQNDeviceInfoImpl.h"
#include "IQNInterfaceInfoImpl.h"

class FakeDeviceRecord : public IQNDeviceInfoImpl {
 public:
  explicit FakeDeviceRecord(std::atomic<int>* pDeleted = nullptr) : m_pDeleted(pDeleted) {}
  ~FakeDeviceRecord() override {
    if (m_pDeleted != nullptr) ++*m_pDeleted;
  }

#define FAKE_TEXT(Name) \
  std::string Get##Name() override { return m_str##Name; } \
  void Set##Name(std::string strValue) override { m_str##Name = strValue; } \
  std::string m_str##Name;
  FAKE_TEXT(VendorName)
  FAKE_TEXT(ModelName)
  FAKE_TEXT(SN)
  FAKE_TEXT(DisplayName)
  FAKE_TEXT(DeviceID)
  FAKE_TEXT(UserID)
  FAKE_TEXT(MAC)
  FAKE_TEXT(IP)
  FAKE_TEXT(SubnetMask)
  FAKE_TEXT(Gateway)
  FAKE_TEXT(NICMAC)
  FAKE_TEXT(NICIP)
  FAKE_TEXT(NICSubnetMask)
  FAKE_TEXT(NICGateway)
  FAKE_TEXT(NICDescription)
#undef FAKE_TEXT

  QN_ACCESS_STATUS GetAccessStatus() override { return m_nAccessStatus; }
  void SetAccessStatus(const QN_ACCESS_STATUS& nStatus) override { m_nAccessStatus = nStatus; }
  QN_DEVICE_CLASS_LIST GetDeviceClass() override { return m_nDeviceClass; }
  void SetDeviceClass(std::string strTLType) override {
    m_nDeviceClass = strTLType == "GEV" ? QN_DEVICE_CLASS_GEV : QN_DEVICE_CLASS_UNKNOWN;
  }
  std::shared_ptr<CDevice> GetCDevicePointer() override { return m_ptrDevice; }
  void SetCDevicePointer(const std::shared_ptr<CDevice>& ptrDevice) override {
    m_ptrDevice = ptrDevice;
  }
  void SetParentInterface(const QNSmartPtr<IQNInterface>& ptrInterface) override {
    m_ptrParent = ptrInterface;
  }
  QNSmartPtr<IQNInterface> GetParentInterface() override { return m_ptrParent; }

  QN_ACCESS_STATUS m_nAccessStatus = QN_ACCESS_STATUS_UNKNOWN;
  QN_DEVICE_CLASS_LIST m_nDeviceClass = QN_DEVICE_CLASS_UNKNOWN;

 private:
  std::atomic<int>* m_pDeleted;
  std::shared_ptr<CDevice> m_ptrDevice;
  QNSmartPtr<IQNInterface> m_ptrParent;
};

class FakeInterfaceRecord : public IQNInterfaceInfoImpl {
 public:
  explicit FakeInterfaceRecord(std::atomic<int>* pDeleted = nullptr) : m_pDeleted(pDeleted) {}
  ~FakeInterfaceRecord() override {
    if (m_pDeleted != nullptr) ++*m_pDeleted;
  }

#define FAKE_TEXT(Name) \
  std::string Get##Name() override { return m_str##Name; } \
  void Set##Name(const std::string& strValue) override { m_str##Name = strValue; } \
  std::string m_str##Name;
  FAKE_TEXT(VendorName)
  FAKE_TEXT(ModelName)
  FAKE_TEXT(SerialNumber)
  FAKE_TEXT(DisplayName)
  FAKE_TEXT(InterfaceID)
  FAKE_TEXT(IP)
  FAKE_TEXT(SubnetMask)
  FAKE_TEXT(Gateway)
  FAKE_TEXT(MAC)
  FAKE_TEXT(Description)
#undef FAKE_TEXT

  std::shared_ptr<CInterface> GetCInterfacePointer() override { return m_ptrInterface; }
  void SetCInterfacePointer(const std::shared_ptr<CInterface>& ptr) override {
    m_ptrInterface = ptr;
  }
  QN_TL_TYPE_LIST GetType() override { return m_nType; }
  void SetType(const std::string& strTLType) override {
    m_nType = strTLType == "GEV" ? QN_TL_TYPE_GEV : QN_TL_TYPE_UNKNOWN;
  }
  std::uint32_t GetInitFlag() override { return m_nInitFlag; }
  void SetInitFlag(const std::uint32_t& nInitFlag) override { m_nInitFlag = nInitFlag; }
  void AddDeviceInfo(const CQNDeviceInfo& objDeviceInfo) override {
    m_vecDevices.push_back(objDeviceInfo);
  }
  std::vector<CQNDeviceInfo>& GetDeviceInfoList() override { return m_vecDevices; }

 private:
  std::atomic<int>* m_pDeleted;
  std::shared_ptr<CInterface> m_ptrInterface;
  QN_TL_TYPE_LIST m_nType = QN_TL_TYPE_UNKNOWN;
  std::uint32_t m_nInitFlag = 0;
  std::vector<CQNDeviceInfo> m_vecDevices;
};
