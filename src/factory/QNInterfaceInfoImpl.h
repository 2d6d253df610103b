/*
 * Holds the data of one interface, together with shared ownership of its module and a list of
 * device records. The setters store their argument as given, except that the type arrives as text
 * and is kept as an enum value. The getters return copies, except for the device list, which is
 * handed out by reference. Nothing here locks, so the filling must be finished before other
 * threads read.
 */
#pragma once
// CQNInterfaceInfoImpl: the interface record behind CQNInterfaceInfo. Written only by the update
// that creates it (under the factory's device-list lock held exclusively), read-only afterwards.
#include <memory>
#include <string>
#include <vector>

#include "IQNInterfaceInfoImpl.h"

class CQNInterfaceInfoImpl : public IQNInterfaceInfoImpl {
 public:
  CQNInterfaceInfoImpl() = default;
  ~CQNInterfaceInfoImpl() override = default;

  // Null until the setter has run; the CQNInterface constructor turns that null into an exception.
  // The returned copy keeps the module alive even after this record is gone.
  std::shared_ptr<CInterface> GetCInterfacePointer() override { return m_pInterface; }
  void SetCInterfacePointer(const std::shared_ptr<CInterface>& ptrInterface) override {
    m_pInterface = ptrInterface;
  }
  QN_TL_TYPE_LIST GetType() override { return m_nType; }
  // The text itself is not kept: "GEV" is stored as QN_TL_TYPE_GEV, and a text that TypeOf does
  // not know can't be recovered later.
  void SetType(const std::string& strTLType) override { m_nType = TypeOf(strTLType); }
  std::string GetVendorName() override { return m_strVendorName; }
  void SetVendorName(const std::string& strValue) override { m_strVendorName = strValue; }
  std::string GetModelName() override { return m_strModelName; }
  void SetModelName(const std::string& strValue) override { m_strModelName = strValue; }
  std::string GetSerialNumber() override { return m_strSerialNumber; }
  void SetSerialNumber(const std::string& strValue) override { m_strSerialNumber = strValue; }
  std::string GetDisplayName() override { return m_strDisplayName; }
  void SetDisplayName(const std::string& strValue) override { m_strDisplayName = strValue; }
  std::string GetInterfaceID() override { return m_strInterfaceID; }
  void SetInterfaceID(const std::string& strValue) override { m_strInterfaceID = strValue; }
  std::uint32_t GetInitFlag() override { return m_nInitFlag; }
  void SetInitFlag(const std::uint32_t& nInitFlag) override { m_nInitFlag = nInitFlag; }
  std::string GetIP() override { return m_strIP; }
  void SetIP(const std::string& strValue) override { m_strIP = strValue; }
  std::string GetSubnetMask() override { return m_strSubnetMask; }
  void SetSubnetMask(const std::string& strValue) override { m_strSubnetMask = strValue; }
  std::string GetGateway() override { return m_strGateway; }
  void SetGateway(const std::string& strValue) override { m_strGateway = strValue; }
  std::string GetMAC() override { return m_strMAC; }
  void SetMAC(const std::string& strValue) override { m_strMAC = strValue; }
  std::string GetDescription() override { return m_strDescription; }
  void SetDescription(const std::string& strValue) override { m_strDescription = strValue; }
  // Appends without looking for duplicates, so the list keeps the order of the calls.
  void AddDeviceInfo(const CQNDeviceInfo& objDeviceInfo) override {
    m_vecDeviceInfo.push_back(objDeviceInfo);
  }
  // The reference is to the record's own vector: it is valid only while the record lives, and an
  // append during a walk over it may move the elements.
  std::vector<CQNDeviceInfo>& GetDeviceInfoList() override { return m_vecDeviceInfo; }

  // The interface type of a transport-layer type text, by exact comparison.
  static QN_TL_TYPE_LIST TypeOf(const std::string& strTLType) {
    // Case and spaces count: "gev" or "GEV " falls through to QN_TL_TYPE_UNKNOWN.
    if (strTLType == "GEV") return QN_TL_TYPE_GEV;
    if (strTLType == "U3V") return QN_TL_TYPE_U3V;
    if (strTLType == "CXP") return QN_TL_TYPE_CXP;
    if (strTLType == "Custom") return QN_TL_TYPE_CUSTOM;
    return QN_TL_TYPE_UNKNOWN;
  }

 private:
  std::shared_ptr<CInterface> m_pInterface;
  // The same value as for an unmatched text, so a reader can't tell a type never set from one not
  // recognised.
  QN_TL_TYPE_LIST m_nType = QN_TL_TYPE_UNKNOWN;
  std::string m_strVendorName;
  std::string m_strModelName;
  std::string m_strSerialNumber;
  std::string m_strDisplayName;
  std::string m_strInterfaceID;
  std::uint32_t m_nInitFlag = 0;
  std::string m_strIP;
  std::string m_strSubnetMask;
  std::string m_strGateway;
  std::string m_strMAC;
  std::string m_strDescription;
  std::vector<CQNDeviceInfo> m_vecDeviceInfo;
};
