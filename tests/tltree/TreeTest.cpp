// Interface and device lists across updates: module classes per transport, transport
// records, identity by GenTL ID, the removed lists, and updates that fail half-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "GcFactory.h"
#include "GenTLLib.h"
#include "TreeFixture.h"

namespace {

TEST_F(TreeTest, EveryTransportGetsItsInterfaceAndDeviceClasses) {
  InitAndDiscover();
  auto pGevIf = InterfaceByID("GEV-IF0");
  ASSERT_NE(pGevIf, nullptr);
  EXPECT_NE(dynamic_cast<CGevInterface*>(pGevIf.get()), nullptr);
  EXPECT_TRUE(pGevIf->IsOpen());
  EXPECT_EQ(pGevIf->GetParent(), TLOfType("GEV"));
  EXPECT_EQ(pGevIf->GetCommonInterfaceInfo().strDescription, "Vexa Sim NIC 0");
  auto pGevDevice = std::dynamic_pointer_cast<CGevDevice>(DeviceByID(pGevIf, "GEV-DEV0"));
  ASSERT_NE(pGevDevice, nullptr);
  EXPECT_EQ(pGevDevice->GetGevDeviceInfo().nIPAddress, 0xC0A80A0B);
  EXPECT_EQ(pGevDevice->GetGevDeviceInfo().nMACAddress, 0x001A2B000001LL);
  EXPECT_EQ(pGevDevice->GetCommonDeviceInfo().strSerialNumber, "VX0001");
  EXPECT_EQ(pGevDevice->GetCommonDeviceInfo().strUserID, "Left");
  EXPECT_EQ(pGevDevice->GetDeviceInfo().strModel, "VX-500G");
  EXPECT_EQ(pGevDevice->GetDeviceInfo().pCommonInfo, nullptr);

  auto pCxpIf = InterfaceByID("CXP-IF0");
  ASSERT_NE(dynamic_cast<CCxpInterface*>(pCxpIf.get()), nullptr);
  EXPECT_EQ(dynamic_cast<CCxpInterface&>(*pCxpIf).GetCxpInterfaceInfo().strModelName, "VexaSimNIC");
  EXPECT_EQ(typeid(*DeviceByID(pCxpIf, "CXP-DEV0")), typeid(CDevice));

  auto pU3vIf = InterfaceByID("U3V-IF0");
  ASSERT_NE(pU3vIf, nullptr);
  EXPECT_EQ(typeid(*pU3vIf), typeid(CInterface));
  EXPECT_EQ(pU3vIf->GetInterfaceInfo().pSpecialInfo, nullptr);
  EXPECT_NE(DeviceByID(pU3vIf, "U3V-DEV0"), nullptr);

  // GigE Vision devices are GigE everywhere in that producer, and only there.
  EXPECT_EQ(InterfaceByID("GEV-IF1")->_GetGcObjectList<CGevDevice>().size(), 2u);
  EXPECT_EQ(GetAllInterfacesOfTLs(Registry().GetTLList()).size(), 2u + 1u + 1u + 2u + 1u);
}

TEST_F(TreeTest, GigEInterfaceKeepsItsOwnRecordAcrossSystemUpdates) {
  InitAndDiscover({"VexaSimCam.cti"});
  auto pInterface = std::dynamic_pointer_cast<CGevInterface>(InterfaceByID("GEV-IF1"));
  ASSERT_NE(pInterface, nullptr);
  auto pTL = TLOfType("GEV");
  pTL->GetFeatureControl()->DoSendCommand("InterfaceUpdateList");
  bool bChanged = false;
  pTL->DoUpdateInterfaceList(0, &bChanged);
  EXPECT_TRUE(bChanged);
  EXPECT_EQ(InterfaceByID("GEV-IF1"), pInterface);
  const GEV_IF_INFO info = pInterface->GetGevInterfaceInfo();
  EXPECT_TRUE(info.bModelNameValid);
  EXPECT_EQ(info.strModelName, "VexaSimNIC");
  EXPECT_TRUE(info.bIPAddressValid);
  EXPECT_EQ(info.nIPAddress, 0xC0A81401);
  EXPECT_EQ(info.nMACAddress, 0x000C29A00002LL);
  EXPECT_EQ(pInterface->GetInterfaceInfo().pSpecialInfo.get() != nullptr, true);
}

TEST_F(TreeTest, UnchangedAndRepeatedInterfaceListsKeepTheObjects) {
  InitAndDiscover({"VexaSimCam4.cti"});
  auto pTL = TLOfType("Custom");
  const auto vecBefore = pTL->GetInterfaceList();
  ASSERT_EQ(vecBefore.size(), 2u);  // the two IDs differ only in the case of letters
  EXPECT_NE(vecBefore[0]->GetInterfaceInfo().strInterfaceID, vecBefore[1]->GetInterfaceInfo().strInterfaceID);

  bool bChanged = true;
  pTL->DoUpdateInterfaceList(0, &bChanged);
  EXPECT_FALSE(bChanged);
  pTL->GetFeatureControl()->DoSendCommand("InterfaceUpdateList");
  pTL->DoUpdateInterfaceList(0, &bChanged);
  EXPECT_TRUE(bChanged);
  EXPECT_EQ(pTL->GetInterfaceList(), vecBefore);
  EXPECT_EQ(Sim("VexaSimCam4.cti").Count("TLOpenInterface"), 2u);
  EXPECT_TRUE(pTL->GetRemovedInterfaceList().empty());
}

TEST_F(TreeTest, InterfaceThatFailsToOpenIsLeftOutUntilTheNextUpdate) {
  Registry().DoInit({"VexaSimCam4.cti"});
  auto pTL = TLOfType("Custom");
  Sim("VexaSimCam4.cti").Inject("GCGetNumPortURLs", 1, GC_ERR_IO);
  TraceCapture trace;
  bool bChanged = false;
  pTL->DoUpdateInterfaceList(0, &bChanged);
  ASSERT_EQ(pTL->GetInterfaceList().size(), 1u);
  EXPECT_EQ(pTL->GetInterfaceList()[0]->GetInterfaceInfo().strInterfaceID, "cus-IF0");
  EXPECT_EQ(Sim("VexaSimCam4.cti").Count("IFClose"), 1u);
  EXPECT_FALSE(trace.Lines().empty());
  pTL->GetFeatureControl()->DoSendCommand("InterfaceUpdateList");
  pTL->DoUpdateInterfaceList(0, &bChanged);
  EXPECT_EQ(pTL->GetInterfaceList().size(), 2u);
}

TEST_F(TreeTest, FailingRefreshesLeaveTheListsAsTheyWere) {
  InitAndDiscover({"VexaSimCam.cti"});
  auto pTL = TLOfType("GEV");
  auto pInterface = InterfaceByID("GEV-IF0");
  const auto vecInterfaces = pTL->GetInterfaceList();
  const auto vecDevices = pInterface->GetDeviceList();
  TraceCapture trace;
  Sim("VexaSimCam.cti").Inject("TLUpdateInterfaceList", 1, GC_ERR_ERROR);
  Sim("VexaSimCam.cti").Inject("IFUpdateDeviceList", 1, GC_ERR_ERROR);
  bool bChanged = true;
  pTL->DoUpdateInterfaceList(0, &bChanged);
  pInterface->DoUpdateDeviceList(0, &bChanged);
  EXPECT_FALSE(bChanged);
  // A list that cannot be read is abandoned.
  pTL->GetFeatureControl()->DoSendCommand("InterfaceUpdateList");
  Sim("VexaSimCam.cti").Inject("TLGetNumInterfaces", 1, GC_ERR_ERROR);
  pTL->DoUpdateInterfaceList(0, &bChanged);
  EXPECT_EQ(pTL->GetInterfaceList(), vecInterfaces);
  EXPECT_EQ(pInterface->GetDeviceList(), vecDevices);
  EXPECT_GE(trace.Lines().size(), 3u);
}

// The flag tells a completed producer search of the current opening from everything else.
TEST_F(TreeTest, SearchFlagFollowsTheLastRefreshOfTheCurrentOpening) {
  InitAndDiscover({"VexaSimCam.cti"});
  auto pInterface = InterfaceByID("GEV-IF0");
  ASSERT_NE(pInterface, nullptr);
  EXPECT_TRUE(pInterface->HasLastUpdateSearched());
  bool bChanged = false;
  Sim("VexaSimCam.cti").Inject("IFUpdateDeviceList", 1, GC_ERR_ERROR);
  pInterface->DoUpdateDeviceList(0, &bChanged);
  EXPECT_FALSE(pInterface->HasLastUpdateSearched());
  // A search that succeeds counts even when reading the list fails afterwards.
  Sim("VexaSimCam.cti").Inject("IFGetNumDevices", 1, GC_ERR_ERROR);
  pInterface->DoUpdateDeviceList(0, &bChanged);
  EXPECT_TRUE(pInterface->HasLastUpdateSearched());
  pInterface->DoCloseInterface();
  EXPECT_FALSE(pInterface->HasLastUpdateSearched());
  const uint64_t nSearches = Sim("VexaSimCam.cti").Count("IFUpdateDeviceList");
  pInterface->DoUpdateDeviceList(0, &bChanged);
  EXPECT_FALSE(pInterface->HasLastUpdateSearched());
  EXPECT_EQ(Sim("VexaSimCam.cti").Count("IFUpdateDeviceList"), nSearches);  // none while closed
  pInterface->DoOpenInterface();
  EXPECT_FALSE(pInterface->HasLastUpdateSearched());
  pInterface->DoUpdateDeviceList(0, &bChanged);
  EXPECT_TRUE(pInterface->HasLastUpdateSearched());
}

TEST_F(TreeTest, OpenDeviceThatVanishesStaysOpenAndReturnsAsTheSameObject) {
  InitAndDiscover({"VexaSimCam.cti"});
  auto pInterface = InterfaceByID("GEV-IF0");
  auto pDevice = DeviceByID(pInterface, "GEV-DEV0");
  ASSERT_NE(pDevice, nullptr);
  pDevice->DoOpenDevice(DEVICE_ACCESS_CONTROL);
  const DEV_HANDLE hDevice = pDevice->GetHandle();

  Sim("VexaSimCam.cti").SetOffline("VX0001", true);
  bool bChanged = false;
  pInterface->DoUpdateDeviceList(0, &bChanged);
  EXPECT_TRUE(bChanged);
  EXPECT_EQ(DeviceByID(pInterface, "GEV-DEV0"), nullptr);
  EXPECT_EQ(pInterface->GetRemovedDeviceList(), std::vector<std::shared_ptr<CDevice>>{pDevice});
  EXPECT_TRUE(pDevice->IsOpen());

  Sim("VexaSimCam.cti").SetOffline("VX0001", false);
  pInterface->DoUpdateDeviceList(0, &bChanged);
  EXPECT_EQ(DeviceByID(pInterface, "GEV-DEV0"), pDevice);
  EXPECT_TRUE(pDevice->IsOpen());
  EXPECT_EQ(pDevice->GetHandle(), hDevice);
  EXPECT_TRUE(pInterface->GetRemovedDeviceList().empty());
}

TEST_F(TreeTest, ClosedDevicesThatVanishAreDropped) {
  InitAndDiscover({"VexaSimCam.cti"});
  auto pInterface = InterfaceByID("GEV-IF0");
  auto pClosed = DeviceByID(pInterface, "GEV-DEV1");
  auto pOpen = DeviceByID(pInterface, "GEV-DEV0");
  pOpen->DoOpenDevice(DEVICE_ACCESS_CONTROL);
  Sim("VexaSimCam.cti").SetOffline("VX0001", true);
  Sim("VexaSimCam.cti").SetOffline("VX0002", true);
  bool bChanged = false;
  pInterface->DoUpdateDeviceList(0, &bChanged);
  EXPECT_EQ(pInterface->GetRemovedDeviceList(), std::vector<std::shared_ptr<CDevice>>{pOpen});
  // An unchanged list still drops removed devices that have been closed since.
  pOpen->DoCloseDevice();
  pInterface->DoUpdateDeviceList(0, &bChanged);
  EXPECT_FALSE(bChanged);
  EXPECT_TRUE(pInterface->GetRemovedDeviceList().empty());

  Sim("VexaSimCam.cti").SetOffline("VX0002", false);
  pInterface->DoUpdateDeviceList(0, &bChanged);
  auto pBack = DeviceByID(pInterface, "GEV-DEV1");
  ASSERT_NE(pBack, nullptr);
  EXPECT_NE(pBack, pClosed);
}

TEST_F(TreeTest, SecondRecordWithTheSameIDGetsItsOwnDevice) {
  InitAndDiscover({"VexaSimCam4.cti"});
  auto pInterface = InterfaceByID("cus-IF0");
  const auto vecFirst = pInterface->GetDeviceList();
  ASSERT_EQ(vecFirst.size(), 2u);
  EXPECT_NE(vecFirst[0], vecFirst[1]);
  EXPECT_EQ(vecFirst[1]->GetDeviceInfo().strDeviceID, "CUS-DEV4");

  Sim("VexaSimCam4.cti").SetOffline("VM0006", true);
  bool bChanged = false;
  pInterface->DoUpdateDeviceList(0, &bChanged);
  ASSERT_EQ(pInterface->GetDeviceList(), std::vector<std::shared_ptr<CDevice>>{vecFirst[0]});
  Sim("VexaSimCam4.cti").SetOffline("VM0006", false);
  pInterface->DoUpdateDeviceList(0, &bChanged);
  const auto vecAgain = pInterface->GetDeviceList();
  ASSERT_EQ(vecAgain.size(), 2u);
  EXPECT_EQ(vecAgain[0], vecFirst[0]);
  EXPECT_NE(vecAgain[1], vecFirst[1]);
  EXPECT_EQ(vecAgain[1]->GetCommonDeviceInfo().strSerialNumber, "VM0006");
}

TEST_F(TreeTest, InterfaceCloseClosesItsDevicesAndTheNextUpdateReopensIt) {
  InitAndDiscover({"VexaSimCam.cti"});
  auto pInterface = InterfaceByID("GEV-IF0");
  auto pDevice = DeviceByID(pInterface, "GEV-DEV0");
  pDevice->DoOpenDevice(DEVICE_ACCESS_CONTROL);
  pInterface->DoCloseInterface();
  EXPECT_FALSE(pInterface->IsOpen());
  EXPECT_FALSE(pDevice->IsOpen());
  EXPECT_TRUE(pInterface->GetDeviceList().empty());
  EXPECT_EQ(pInterface->GetFeatureControl(), nullptr);
  EXPECT_FALSE(pInterface->GetCommonInterfaceInfo().bDescriptionValid);
  pInterface->DoCloseInterface();

  auto pTL = TLOfType("GEV");
  pTL->GetFeatureControl()->DoSendCommand("InterfaceUpdateList");
  bool bChanged = false;
  pTL->DoUpdateInterfaceList(0, &bChanged);
  EXPECT_TRUE(pInterface->IsOpen());
  EXPECT_EQ(InterfaceByID("GEV-IF0"), pInterface);
}

TEST_F(TreeTest, SystemCloseLeavesNoInterfacesAndReopens) {
  InitAndDiscover({"VexaSimCam.cti"});
  auto pTL = TLOfType("GEV");
  auto vecInterfaces = pTL->GetInterfaceList();
  pTL->DoCloseTL();
  pTL->DoCloseTL();
  EXPECT_FALSE(pTL->IsOpen());
  EXPECT_TRUE(pTL->GetInterfaceList().empty());
  EXPECT_TRUE(pTL->GetTLInfo().strTLType.empty());
  for (const auto& p : vecInterfaces) EXPECT_FALSE(p->IsOpen());
  bool bChanged = true;
  pTL->DoUpdateInterfaceList(0, &bChanged);
  EXPECT_FALSE(bChanged);
  pTL->DoOpenTL();
  pTL->DoOpenTL();
  EXPECT_EQ(Sim("VexaSimCam.cti").Count("TLOpen"), 2u);
  EXPECT_EQ(pTL->GetTLInfo().strTLType, "GEV");
  Discover();
  EXPECT_NE(DeviceByID("GEV-IF1", "GEV-DEV2"), nullptr);
}

TEST_F(TreeTest, SystemOpenUndoesTLOpenWhenTheDescriptionFails) {
  Registry().DoInit({"VexaSimCam.cti"});
  auto pTL = TLOfType("GEV");
  pTL->DoCloseTL();
  Sim("VexaSimCam.cti").Inject("GCGetPortURLInfo", 1, GC_ERR_IO);
  EXPECT_THROW(pTL->DoOpenTL(), CUnexpectedError);
  EXPECT_FALSE(pTL->IsOpen());
  EXPECT_EQ(pTL->GetFeatureControl(), nullptr);
  EXPECT_EQ(Sim("VexaSimCam.cti").Count("TLClose"), 2u);
  pTL->DoOpenTL();
  EXPECT_TRUE(pTL->IsOpen());
}

// Updates of all interfaces run in parallel with device opens and list reads.
TEST_F(TreeTest, ParallelUpdatesOpensAndReads) {
  InitAndDiscover();
  std::atomic<bool> bStop{false};
  std::vector<std::thread> vecThreads;
  for (const auto& pTL : Registry().GetTLList()) {
    for (const auto& pInterface : pTL->GetInterfaceList()) {
      vecThreads.emplace_back([pInterface, &bStop] {
        for (int i = 0; i < 20 && !bStop; ++i) {
          bool bChanged = false;
          pInterface->DoUpdateDeviceList(0, &bChanged);
        }
      });
    }
  }
  vecThreads.emplace_back([] {
    for (int i = 0; i < 5; ++i) {
      auto pDevice = DeviceByID("GEV-IF1", "GEV-DEV2");
      if (!pDevice) continue;
      pDevice->DoOpenDevice(DEVICE_ACCESS_CONTROL);
      pDevice->DoCloseDevice();
    }
  });
  vecThreads.emplace_back([] {
    for (int i = 0; i < 50; ++i) {
      for (const auto& pTL : Registry().GetTLList()) {
        for (const auto& pInterface : pTL->GetInterfaceList()) {
          for (const auto& pDevice : pInterface->GetDeviceList()) (void)pDevice->GetDeviceInfo();
          (void)pInterface->GetInterfaceInfo();
        }
      }
    }
  });
  for (auto& t : vecThreads) t.join();
  Sim("VexaSimCam.cti").SetOffline("VX0002", true);
  vecThreads.clear();
  for (const char* szInterface : {"GEV-IF0", "GEV-IF1"}) {
    vecThreads.emplace_back([szInterface] {
      bool bChanged = false;
      InterfaceByID(szInterface)->DoUpdateDeviceList(0, &bChanged);
    });
  }
  for (auto& t : vecThreads) t.join();
  EXPECT_EQ(DeviceByID("GEV-IF1", "GEV-DEV1"), nullptr);
  EXPECT_NE(DeviceByID("GEV-IF1", "GEV-DEV2"), nullptr);
}

}  // namespace
