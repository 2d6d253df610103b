// The module factories' choice of class, the device factory's refusals, the child list of the
// module base and the typed child lists.
#include <gtest/gtest.h>

#include <typeinfo>

#include "Device.h"
#include "GcFactory.h"
#include "GevInterface.h"
#include "QnException.h"
#include "TL.h"
#include "TraceCapture.h"

namespace {

struct TransportCase {
  const char* szType;
  const std::type_info& tlClass;
  const std::type_info& interfaceClass;
};

class TransportChoiceTest : public ::testing::TestWithParam<TransportCase> {};

TEST_P(TransportChoiceTest, PicksTheClassOfTheExactType) {
  const TransportCase& c = GetParam();
  GENTL_TL_INFO tlInfo;
  tlInfo.strTLType = c.szType;
  auto pTL = CTLFactory::CreateTL(nullptr, tlInfo);
  ASSERT_NE(pTL, nullptr);
  EXPECT_EQ(typeid(*pTL), c.tlClass);
  EXPECT_FALSE(pTL->IsOpen());
  EXPECT_EQ(pTL->GetTLInfo().strTLType, c.szType);

  GENTL_INTERFACE_INFO ifInfo;
  ifInfo.strTLType = c.szType;
  auto pInterface = CInterfaceFactory::CreateInterface(nullptr, pTL, nullptr, ifInfo);
  ASSERT_NE(pInterface, nullptr);
  EXPECT_EQ(typeid(*pInterface), c.interfaceClass);
  EXPECT_EQ(pInterface->GetParent(), pTL);
}

INSTANTIATE_TEST_SUITE_P(
    Types, TransportChoiceTest,
    ::testing::Values(TransportCase{"GEV", typeid(CGevTL), typeid(CGevInterface)},
                      TransportCase{"CXP", typeid(CCxpTL), typeid(CCxpInterface)},
                      TransportCase{"U3V", typeid(CTL), typeid(CInterface)},
                      TransportCase{"Custom", typeid(CTL), typeid(CInterface)},
                      TransportCase{"", typeid(CTL), typeid(CInterface)},
                      TransportCase{"GEVX", typeid(CTL), typeid(CInterface)},
                      TransportCase{"GE", typeid(CTL), typeid(CInterface)},
                      TransportCase{"CX", typeid(CTL), typeid(CInterface)},
                      TransportCase{"gev", typeid(CTL), typeid(CInterface)}));

class DeviceFactoryTest : public ::testing::Test {
 protected:
  std::shared_ptr<CInterface> m_pInterface =
      std::make_shared<CInterface>(nullptr, nullptr, nullptr, GENTL_INTERFACE_INFO());

  static GENTL_DEVICE_INFO Record(const char* szType, std::shared_ptr<SPECIAL_INFO> pSpecial,
                                  bool bCommon = true) {
    GENTL_DEVICE_INFO info;
    info.strDeviceID = "DEV";
    info.strTLType = szType;
    if (bCommon) {
      info.pCommonInfo = std::make_shared<COMMON_DEVICE_INFO>();
      info.pCommonInfo->strSerialNumber = "SN1";
      info.pCommonInfo->bSerialNumberValid = true;
    }
    info.pSpecialInfo = std::move(pSpecial);
    return info;
  }
};

TEST_F(DeviceFactoryTest, GigEVisionRecordGivesAGigEDeviceWithItsRecords) {
  auto pGev = std::make_shared<GEV_DEV_INFO>();
  pGev->nIPAddress = 0xC0A80A0B;
  pGev->bIPAddressValid = true;
  auto pDevice = CDeviceFactory::CreateDevice(nullptr, m_pInterface, nullptr, Record("GEV", pGev));
  auto* pGevDevice = dynamic_cast<CGevDevice*>(pDevice.get());
  ASSERT_NE(pGevDevice, nullptr);
  EXPECT_EQ(pGevDevice->GetGevDeviceInfo().nIPAddress, 0xC0A80A0B);
  EXPECT_EQ(pDevice->GetCommonDeviceInfo().strSerialNumber, "SN1");
  EXPECT_EQ(pDevice->GetDeviceInfo().pCommonInfo, nullptr);
  EXPECT_EQ(pDevice->GetDeviceInfo().pSpecialInfo, nullptr);
  EXPECT_EQ(pDevice->GetAccessMode(), 1u);
  EXPECT_FALSE(pDevice->IsOpen());
  EXPECT_EQ(pDevice->GetParent(), m_pInterface);
}

TEST_F(DeviceFactoryTest, OtherTypesGivePlainDevicesWithoutTheTransportRecord) {
  auto pDevice = CDeviceFactory::CreateDevice(nullptr, m_pInterface, nullptr,
                                              Record("U3V", std::make_shared<GEV_DEV_INFO>()));
  EXPECT_EQ(typeid(*pDevice), typeid(CDevice));
  EXPECT_EQ(pDevice->GetCommonDeviceInfo().strSerialNumber, "SN1");
}

TEST_F(DeviceFactoryTest, RefusesIncompleteRecordsAndAMissingParent) {
  const GENTL_DEVICE_INFO vecBad[] = {Record("U3V", nullptr, false), Record("GEV", nullptr),
                                      Record("GEV", std::make_shared<CXP_IF_INFO>())};
  for (const auto& info : vecBad) {
    try {
      CDeviceFactory::CreateDevice(nullptr, m_pInterface, nullptr, info);
      ADD_FAILURE() << info.strTLType;
    } catch (const CUnexpectedError& e) {
      EXPECT_EQ(e.GetDescription(), "Invalid parameter");
    }
  }
  EXPECT_THROW(CDeviceFactory::CreateDevice(nullptr, nullptr, nullptr, Record("U3V", nullptr)),
               CInvalidParameterError);
}

TEST_F(DeviceFactoryTest, ChildListKeepsOrderAndRemovesByIdentity) {
  auto pA = CDeviceFactory::CreateDevice(nullptr, m_pInterface, nullptr, Record("U3V", nullptr));
  auto pB = CDeviceFactory::CreateDevice(nullptr, m_pInterface, nullptr, Record("U3V", nullptr));
  m_pInterface->AddChild(pA);
  m_pInterface->AddChild(pB);
  m_pInterface->AddChild(pA);
  EXPECT_EQ(m_pInterface->FindChild(pB.get()), pB);
  m_pInterface->RemoveChild(pA);
  EXPECT_EQ(m_pInterface->GetDeviceList(), std::vector<std::shared_ptr<CDevice>>{pB});
  m_pInterface->RemoveChild(pA);
  EXPECT_EQ(m_pInterface->FindChild(pA.get()), nullptr);
  m_pInterface->ClearChildren();
  EXPECT_TRUE(m_pInterface->GetDeviceList().empty());
}

TEST_F(DeviceFactoryTest, TypedChildListLeavesOtherKindsOutWithATraceLine) {
  auto pGev = CDeviceFactory::CreateDevice(nullptr, m_pInterface, nullptr,
                                           Record("GEV", std::make_shared<GEV_DEV_INFO>()));
  auto pPlain = CDeviceFactory::CreateDevice(nullptr, m_pInterface, nullptr, Record("U3V", nullptr));
  m_pInterface->AddChild(pPlain);
  m_pInterface->AddChild(pGev);
  TraceCapture trace;
  const auto vecGev = m_pInterface->_GetGcObjectList<CGevDevice>();
  ASSERT_EQ(vecGev.size(), 1u);
  EXPECT_EQ(vecGev[0], pGev);
  const auto vecLines = trace.Lines();
  ASSERT_EQ(vecLines.size(), 1u);
  EXPECT_NE(vecLines[0].find("'CGcObject::_GetGcObjectList':Invalid CGcObject type"), std::string::npos) << vecLines[0];
  m_pInterface->ClearChildren();
}

TEST(ModuleListTest, VanishedAndOpenSelectionsKeepOrder) {
  auto pInterface = std::make_shared<CInterface>(nullptr, nullptr, nullptr, GENTL_INTERFACE_INFO());
  GENTL_DEVICE_INFO info;
  info.pCommonInfo = std::make_shared<COMMON_DEVICE_INFO>();
  std::vector<std::shared_ptr<CDevice>> vecOld;
  for (int i = 0; i < 3; ++i) vecOld.push_back(CDeviceFactory::CreateDevice(nullptr, pInterface, nullptr, info));
  const auto vecVanished = SelectVanishedDevices(vecOld, {vecOld[1]});
  EXPECT_EQ(vecVanished, (std::vector<std::shared_ptr<CDevice>>{vecOld[0], vecOld[2]}));
  EXPECT_TRUE(SelectOpenDevices(vecOld).empty());
  EXPECT_TRUE(GetAllInterfacesOfTLs({nullptr}).empty());
}

}  // namespace
