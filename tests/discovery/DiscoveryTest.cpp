// Discovery end to end on the simulated producers' default trees: a GigE Vision producer with
// two network cards, U3V, CoaXPress and custom producers, and a GigE Vision producer without
// the vendor extensions.
#include <gtest/gtest.h>

#include "FeatureControl.h"
#include "Registry.h"
#include "SimCam.h"
#include "TraceCapture.h"
#include "UpdateAgency.h"
#include "Updater.h"

namespace {

const std::vector<std::string> kGevFiles{"VexaSimCam.cti", "VexaSimCamNoExt.cti"};
const std::vector<std::string> kOtherFiles{"VexaSimCam2.cti", "VexaSimCam3.cti", "VexaSimCam4.cti"};

::testing::Environment* const g_registry = ::testing::AddGlobalTestEnvironment(new RegistryEnvironment(
    {"VexaSimCam.cti", "VexaSimCam2.cti", "VexaSimCam3.cti", "VexaSimCam4.cti", "VexaSimCamNoExt.cti"}));

bool UpdateGev(const std::vector<std::string>& vecFiles, uint64_t nTimeoutMs, bool bLimited = true) {
  CGevUpdateAgency agency(std::make_unique<CGevParallelUpdater>(FindTLs(vecFiles)));
  bool bChanged = false;
  if (bLimited) {
    agency.DoUpdateByLimitedBroadcast(nTimeoutMs, 1, &bChanged);
  } else {
    agency.DoUpdateByDirectedSubnetBroadcast(nTimeoutMs, 0, &bChanged);
  }
  return bChanged;
}

bool UpdateGeneric(const std::vector<std::string>& vecFiles, uint64_t nTimeoutMs) {
  CGenericUpdateAgency agency(std::make_unique<CGenericParallelUpdater>(FindTLs(vecFiles)));
  bool bChanged = false;
  agency.DoUpdate(nTimeoutMs, 0, &bChanged);
  return bChanged;
}

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* szFile : {"VexaSimCam.cti", "VexaSimCam2.cti", "VexaSimCamNoExt.cti"}) SimCam(szFile).Reset();
    UpdateGev(kGevFiles, 0);
    UpdateGeneric(kOtherFiles, 0);
    for (const char* szFile : {"VexaSimCam.cti", "VexaSimCam2.cti", "VexaSimCamNoExt.cti"}) SimCam(szFile).Reset();
  }
  void TearDown() override {
    for (const char* szFile : {"VexaSimCam.cti", "VexaSimCam2.cti", "VexaSimCamNoExt.cti"}) SimCam(szFile).Reset();
  }
};

using Serial = std::vector<std::string>;

TEST_F(Discovery, FindsTheDevicesOfEveryProducerAndTransport) {
  UpdateGev(kGevFiles, 50);
  UpdateGeneric(kOtherFiles, 50);
  EXPECT_EQ(Serials(FindInterface("VexaSimCam.cti", "GEV-IF0")), (Serial{"VX0001", "VX0002"}));
  EXPECT_EQ(Serials(FindInterface("VexaSimCam.cti", "GEV-IF1")), (Serial{"VX0002", "VX0003"}));
  EXPECT_EQ(Serials(FindInterface("VexaSimCamNoExt.cti", "GEVN-IF0")), (Serial{"VN0001"}));
  EXPECT_EQ(Serials(FindInterface("VexaSimCam2.cti", "U3V-IF0")), (Serial{"VU0001"}));
  EXPECT_EQ(Serials(FindInterface("VexaSimCam3.cti", "CXP-IF0")), (Serial{"VC0001"}));
  EXPECT_EQ(Serials(FindInterface("VexaSimCam4.cti", "CUS-IF0")), (Serial{"VexaSimCam4-0001"}));
}

TEST_F(Discovery, AGigEDeviceSeenOnTwoInterfacesHasOneMAC) {
  std::vector<int64_t> vecMACs;
  for (const char* szInterface : {"GEV-IF0", "GEV-IF1"}) {
    for (const auto& pDevice : FindInterface("VexaSimCam.cti", szInterface)->GetDeviceList()) {
      auto pGev = std::dynamic_pointer_cast<CGevDevice>(pDevice);
      ASSERT_TRUE(pGev);
      if (pGev->GetCommonDeviceInfo().strSerialNumber == "VX0002") vecMACs.push_back(pGev->GetGevDeviceInfo().nMACAddress);
    }
  }
  EXPECT_EQ(vecMACs, (std::vector<int64_t>{0x001A2B000002, 0x001A2B000002}));
}

TEST_F(Discovery, InterfaceListsGetTimeOutZeroAndDeviceListsTheCallers) {
  SimCam gev("VexaSimCam.cti");
  SimCam u3v("VexaSimCam2.cti");
  UpdateGev({"VexaSimCam.cti"}, 321);
  UpdateGeneric({"VexaSimCam2.cti"}, 456);
  EXPECT_EQ(gev.LastArg("TLUpdateInterfaceList", "iTimeout"), "0");
  EXPECT_EQ(gev.LastArg("IFUpdateDeviceList", "iTimeout"), "321");
  EXPECT_EQ(gev.CallCount("IFUpdateDeviceList"), 2u);  // one per network card
  EXPECT_EQ(u3v.LastArg("TLUpdateInterfaceList", "iTimeout"), "0");
  EXPECT_EQ(u3v.LastArg("IFUpdateDeviceList", "iTimeout"), "456");
}

TEST_F(Discovery, TheGigEAgencyWritesItsSearchModeToEveryInterface) {
  auto modeOf = [](const char* szFile, const char* szInterface) {
    CFeatureControl* pFeatureControl = FindInterface(szFile, szInterface)->GetFeatureControl();
    const int64_t nValue = pFeatureControl->DoGetEnum("DeviceUpdateListMode");
    return nValue == pFeatureControl->DoGetEnumEntryValue("DeviceUpdateListMode", "LimitedBroadcast")
               ? "LimitedBroadcast"
               : "DirectedSubnetBroadcast";
  };
  for (const bool bLimited : {true, false, true}) {
    UpdateGev(kGevFiles, 0, bLimited);
    const char* szExpected = bLimited ? "LimitedBroadcast" : "DirectedSubnetBroadcast";
    EXPECT_STREQ(modeOf("VexaSimCam.cti", "GEV-IF0"), szExpected);
    EXPECT_STREQ(modeOf("VexaSimCam.cti", "GEV-IF1"), szExpected);
    EXPECT_STREQ(modeOf("VexaSimCamNoExt.cti", "GEVN-IF0"), szExpected);
  }
  CGevUpdateAgency agency(std::make_unique<CGevParallelUpdater>(FindTLs(kGevFiles)));
  bool bChanged = true;
  agency.DoUpdate(0, 0, &bChanged);  // the plain entry searches by directed subnet broadcast
  EXPECT_STREQ(modeOf("VexaSimCam.cti", "GEV-IF0"), "DirectedSubnetBroadcast");
}

TEST_F(Discovery, OnlyGigEInterfacesSearchUnderTheGigEAgency) {
  // A U3V producer under the GigE agency: its interface gets the search mode but never searches.
  SimCam u3v("VexaSimCam2.cti");
  u3v.Reset();
  UpdateGev({"VexaSimCam2.cti"}, 0, false);
  EXPECT_EQ(u3v.CallCount("TLUpdateInterfaceList"), 1u);
  EXPECT_EQ(u3v.CallCount("IFUpdateDeviceList"), 0u);
  CFeatureControl* pFeatureControl = FindInterface("VexaSimCam2.cti", "U3V-IF0")->GetFeatureControl();
  EXPECT_EQ(pFeatureControl->DoGetEnum("DeviceUpdateListMode"),
            pFeatureControl->DoGetEnumEntryValue("DeviceUpdateListMode", "DirectedSubnetBroadcast"));
}

TEST_F(Discovery, ChangedTellsWhetherAnyListChanged) {
  SimCam gev("VexaSimCam.cti");
  EXPECT_FALSE(UpdateGev(kGevFiles, 0));
  gev.SetDeviceOffline("VX0003", true);
  EXPECT_TRUE(UpdateGev(kGevFiles, 0));
  EXPECT_EQ(Serials(FindInterface("VexaSimCam.cti", "GEV-IF1")), (Serial{"VX0002"}));
  EXPECT_FALSE(UpdateGev(kGevFiles, 0));
  gev.SetDeviceOffline("VX0003", false);
  EXPECT_TRUE(UpdateGev(kGevFiles, 0));
  EXPECT_EQ(Serials(FindInterface("VexaSimCam.cti", "GEV-IF1")), (Serial{"VX0002", "VX0003"}));
}

TEST_F(Discovery, AFailingProducerLeavesTheOthersAndItsOldList) {
  TraceCapture trace;
  SimCam noExt("VexaSimCamNoExt.cti");
  SimCam gev("VexaSimCam.cti");
  noExt.InjectStatus("IFUpdateDeviceList", 1, GC_ERR_ERROR, 0);
  noExt.InjectStatus("TLUpdateInterfaceList", 1, GC_ERR_ERROR, 0);
  gev.SetDeviceOffline("VX0001", true);
  EXPECT_TRUE(UpdateGev(kGevFiles, 50));
  gev.SetDeviceOffline("VX0001", false);
  EXPECT_EQ(Serials(FindInterface("VexaSimCam.cti", "GEV-IF0")), (Serial{"VX0002"}));
  EXPECT_EQ(Serials(FindInterface("VexaSimCamNoExt.cti", "GEVN-IF0")), (Serial{"VN0001"}));
  EXPECT_GE(trace.Count("CInterface::DoUpdateDeviceList"), 1u);
  EXPECT_GE(trace.Count("CTL::DoUpdateInterfaceList"), 1u);
}

TEST_F(Discovery, DelayedProducerCallsAreWaitedFor) {
  SimCam gev("VexaSimCam.cti");
  SimCam u3v("VexaSimCam2.cti");
  for (SimCam* p : {&gev, &u3v}) {
    p->SetDelay("TLUpdateInterfaceList", 150);
    p->SetDelay("IFUpdateDeviceList", 150);
  }
  gev.SetDeviceOffline("VX0002", true);
  u3v.SetDeviceOffline("VU0001", true);
  EXPECT_TRUE(UpdateGev(kGevFiles, 20));
  EXPECT_TRUE(UpdateGeneric(kOtherFiles, 20));
  gev.SetDeviceOffline("VX0002", false);
  u3v.SetDeviceOffline("VU0001", false);
  EXPECT_EQ(gev.CallCount("IFUpdateDeviceList"), 2u);
  EXPECT_EQ(Serials(FindInterface("VexaSimCam.cti", "GEV-IF1")), (Serial{"VX0003"}));
  EXPECT_EQ(Serials(FindInterface("VexaSimCam2.cti", "U3V-IF0")), Serial{});
}

TEST_F(Discovery, RefusedThreadsKeepTheOldLists) {
  TraceCapture trace;
  SimCam gev("VexaSimCam.cti");
  gev.SetDeviceOffline("VX0001", true);
  {
    RefuseWorkerThreads refuse;
    EXPECT_FALSE(UpdateGev(kGevFiles, 50));
    EXPECT_FALSE(UpdateGeneric(kOtherFiles, 50));
  }
  gev.SetDeviceOffline("VX0001", false);
  EXPECT_EQ(gev.CallCount("TLUpdateInterfaceList"), 0u);
  EXPECT_EQ(gev.CallCount("IFUpdateDeviceList"), 0u);
  EXPECT_EQ(Serials(FindInterface("VexaSimCam.cti", "GEV-IF0")), (Serial{"VX0001", "VX0002"}));
  EXPECT_GE(trace.Count("Failed to start thread"), 4u);
}

TEST_F(Discovery, SystemsRunInParallelAndTheCallerWaitsForAll) {
  bool bChanged = true;
  ParallelUpdateTLs(FindTLs({"VexaSimCam.cti", "VexaSimCam2.cti", "VexaSimCam3.cti"}), 0, &bChanged);
  EXPECT_FALSE(bChanged);
  EXPECT_EQ(FindTL("VexaSimCam.cti")->GetInterfaceList().size(), 2u);
}

}  // namespace
