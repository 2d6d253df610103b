// Device modules: access modes, the rollback of every open step, closes that never throw,
// data-stream children, devices made by address, and the GigE Vision vendor extensions.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "DataStream.h"
#include "GenTLLib.h"
#include "NewBufferEvent.h"
#include "Helper.h"
#include "InstanceEventFactory.h"
#include "QnException.h"
#include "TreeFixture.h"

namespace {

class DeviceTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    InitAndDiscover({"VexaSimCam.cti", "VexaSimCam4.cti", "VexaSimCamNoExt.cti"});
  }
  SimControl& Custom() { return Sim("VexaSimCam4.cti"); }
};

class AccessModeTest : public DeviceTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(AccessModeTest, OpensWithTheFlagsGivenAndRefusesOthersWhileOpen) {
  const uint32_t nMode = GetParam();
  auto pDevice = DeviceByID("CUS-IF0", "CUS-DEV0");
  ASSERT_NE(pDevice, nullptr);
  EXPECT_EQ(pDevice->GetAccessMode(), 1u);
  pDevice->DoOpenDevice(nMode);
  EXPECT_TRUE(pDevice->IsOpen());
  EXPECT_EQ(pDevice->GetAccessMode(), nMode);
  EXPECT_NE(Custom().LastArgs("IFOpenDevice").find("iOpenFlags=" + std::to_string(nMode)), std::string::npos);
  EXPECT_NE(pDevice->GetNodeMap(), nullptr);
  EXPECT_NE(pDevice->GetRemoteNodeMap(), nullptr);
  EXPECT_NE(pDevice->GetFeatureControl(), nullptr);
  ASSERT_NE(pDevice->GetRemoteFeatureControl(), nullptr);
  EXPECT_EQ(pDevice->GetRemoteFeatureControl()->DoGetString("DeviceSerialNumber"), "VM0001");
  EXPECT_FALSE(pDevice->GetRemoteXML().empty());
  EXPECT_EQ(pDevice->GetDataStreamList().size(), 2u);

  pDevice->DoOpenDevice(nMode);
  EXPECT_EQ(Custom().Count("IFOpenDevice"), 1u);
  const uint32_t nOther = nMode == DEVICE_ACCESS_EXCLUSIVE ? uint32_t{DEVICE_ACCESS_READONLY} : nMode + 1;
  EXPECT_THROW(pDevice->DoOpenDevice(nOther), CInvalidAccessError);
  EXPECT_TRUE(pDevice->IsOpen());

  pDevice->DoCloseDevice();
  EXPECT_FALSE(pDevice->IsOpen());
  EXPECT_EQ(pDevice->GetHandle(), nullptr);
  EXPECT_EQ(pDevice->GetRemoteFeatureControl(), nullptr);
  EXPECT_EQ(pDevice->GetRemoteNodeMap(), nullptr);
  EXPECT_TRUE(pDevice->GetDataStreamList().empty());
  pDevice->DoCloseDevice();
  EXPECT_EQ(Custom().Count("DevClose"), 1u);
  pDevice->DoOpenDevice(nOther);
  EXPECT_EQ(pDevice->GetAccessMode(), nOther);
}

INSTANTIATE_TEST_SUITE_P(Modes, AccessModeTest,
                         ::testing::Values(DEVICE_ACCESS_READONLY, DEVICE_ACCESS_CONTROL, DEVICE_ACCESS_EXCLUSIVE));

TEST_F(DeviceTest, RefusedAccessIsAnAccessError) {
  EXPECT_THROW(DeviceByID("CUS-IF0", "CUS-DEV2")->DoOpenDevice(DEVICE_ACCESS_CONTROL), CInvalidAccessError);
  auto pBusy = DeviceByID("CUS-IF0", "CUS-DEV3");
  EXPECT_THROW(pBusy->DoOpenDevice(DEVICE_ACCESS_CONTROL), CInvalidAccessError);
  EXPECT_FALSE(pBusy->IsOpen());
  pBusy->DoOpenDevice(DEVICE_ACCESS_READONLY);
  EXPECT_TRUE(pBusy->IsOpen());
}

TEST_F(DeviceTest, DeviceWithoutStreamsOpensWithoutChildren) {
  auto pDevice = DeviceByID("CUS-IF0", "CUS-DEV1");
  pDevice->DoOpenDevice(DEVICE_ACCESS_CONTROL);
  EXPECT_TRUE(pDevice->GetDataStreamList().empty());
}

struct OpenStepCase {
  const char* szFunction;
  uint32_t nth;
  uint64_t nDevClose;  // calls of DevClose by the undo
};

class OpenRollbackTest : public DeviceTest, public ::testing::WithParamInterface<OpenStepCase> {};

TEST_P(OpenRollbackTest, FailingStepUndoesTheEarlierOnesAndTheDeviceOpensLater) {
  const OpenStepCase& c = GetParam();
  auto pDevice = DeviceByID("CUS-IF0", "CUS-DEV0");
  Custom().Inject(c.szFunction, c.nth, GC_ERR_IO);
  TraceCapture trace;
  try {
    pDevice->DoOpenDevice(DEVICE_ACCESS_CONTROL);
    FAIL() << "open succeeded";
  } catch (const CUnexpectedError& e) {
    EXPECT_EQ(e.GetErrorCode(), GC_ERR_IO);
  }
  EXPECT_FALSE(pDevice->IsOpen());
  EXPECT_EQ(pDevice->GetAccessMode(), 1u);
  EXPECT_EQ(Custom().Count("DevClose"), c.nDevClose);
  EXPECT_EQ(pDevice->GetNodeMap(), nullptr);
  EXPECT_EQ(pDevice->GetRemoteNodeMap(), nullptr);
  EXPECT_EQ(pDevice->GetFeatureControl(), nullptr);
  EXPECT_TRUE(pDevice->GetDataStreamList().empty());
  pDevice->DoOpenDevice(DEVICE_ACCESS_CONTROL);
  EXPECT_TRUE(pDevice->IsOpen());
  EXPECT_EQ(pDevice->GetDataStreamList().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(EachStep, OpenRollbackTest,
                         ::testing::Values(OpenStepCase{"IFOpenDevice", 1, 0}, OpenStepCase{"GCGetNumPortURLs", 1, 1},
                                           OpenStepCase{"DevGetPort", 1, 1}, OpenStepCase{"GCGetNumPortURLs", 2, 1},
                                           OpenStepCase{"DevGetNumDataStreams", 1, 1}));

TEST_F(DeviceTest, MissingStreamCountMakesTheOpenFailAndClosesTheHandle) {
  auto pDevice = DeviceByID("CUS-IF0", "CUS-DEV0");
  Custom().SetEnabled("DevGetNumDataStreams", false);
  EXPECT_THROW(pDevice->DoOpenDevice(DEVICE_ACCESS_CONTROL), CNotImplementedError);
  EXPECT_EQ(Custom().Count("DevClose"), 1u);
}

TEST_F(DeviceTest, CloseEndsClosedWhenTheProducerRefuses) {
  auto pDevice = DeviceByID("CUS-IF0", "CUS-DEV0");
  pDevice->DoOpenDevice(DEVICE_ACCESS_EXCLUSIVE);
  Custom().Inject("DevClose", 1, GC_ERR_ERROR);
  TraceCapture trace;
  EXPECT_NO_THROW(pDevice->DoCloseDevice());
  EXPECT_FALSE(pDevice->IsOpen());
  bool bFound = false;
  for (const auto& strLine : trace.Lines()) bFound = bFound || strLine.find("CDevice::DoCloseDevice") != std::string::npos;
  EXPECT_TRUE(bFound);
}

TEST_F(DeviceTest, DeviceByAddressOpensUnlistedDevicesAndReplacesClosedOnes) {
  auto pInterface = std::dynamic_pointer_cast<CGevInterface>(InterfaceByID("GEV-IF0"));
  ASSERT_NE(pInterface, nullptr);
  const uint64_t nHidden = IPStringToUInt("192.168.10.50");
  auto pHidden = pInterface->CreateDeviceByIP(nHidden, DEVICE_ACCESS_CONTROL);
  ASSERT_NE(pHidden, nullptr);
  EXPECT_TRUE(pHidden->IsOpen());
  EXPECT_EQ(pHidden->GetDeviceInfo().strDeviceID, "IP::192.168.10.50");
  EXPECT_EQ(pHidden->GetDeviceInfo().strTLType, "GEV");
  EXPECT_EQ(std::dynamic_pointer_cast<CGevDevice>(pHidden)->GetGevDeviceInfo().nIPAddress, static_cast<int64_t>(nHidden));
  EXPECT_EQ(DeviceByID(pInterface, "IP::192.168.10.50"), pHidden);
  EXPECT_THROW(pInterface->CreateDeviceByIP(nHidden, DEVICE_ACCESS_CONTROL), CInvalidAccessError);

  auto pListed = DeviceByID(pInterface, "GEV-DEV0");
  ASSERT_NE(pListed, nullptr);
  auto pByIP = pInterface->CreateDeviceByIP(IPStringToUInt("192.168.10.11"), DEVICE_ACCESS_CONTROL);
  EXPECT_TRUE(pByIP->IsOpen());
  EXPECT_EQ(DeviceByID(pInterface, "GEV-DEV0"), nullptr);
  EXPECT_EQ(DeviceByID(pInterface, "IP::192.168.10.11"), pByIP);

  // A refused access leaves the children as they were, less a closed device of that address.
  const uint64_t nDev1 = IPStringToUInt("192.168.10.12");
  auto pDev1 = DeviceByID(pInterface, "GEV-DEV1");
  ASSERT_NE(pDev1, nullptr);
  Sim("VexaSimCam.cti").Inject("IFOpenDevice", 1, GC_ERR_ACCESS_DENIED);
  EXPECT_THROW(pInterface->CreateDeviceByIP(nDev1, DEVICE_ACCESS_CONTROL), CInvalidAccessError);
  EXPECT_EQ(DeviceByID(pInterface, "GEV-DEV1"), nullptr);
  EXPECT_EQ(DeviceByID(pInterface, "IP::192.168.10.12"), nullptr);

  const size_t nChildren = pInterface->GetDeviceList().size();
  auto pNobody = pInterface->CreateDeviceByIP(IPStringToUInt("192.168.10.99"), DEVICE_ACCESS_CONTROL);
  ASSERT_NE(pNobody, nullptr);
  EXPECT_FALSE(pNobody->IsOpen());
  EXPECT_EQ(pInterface->GetDeviceList().size(), nChildren);
}

struct NetworkCase {
  const char* szFunction;
  void (*call)(CDevice&);
  const char* szArgs;
};

class NetworkOperationTest : public DeviceTest, public ::testing::WithParamInterface<NetworkCase> {};

TEST_P(NetworkOperationTest, ReachesTheProducerForAListedDeviceAndMapsItsStatus) {
  const NetworkCase& c = GetParam();
  auto pDevice = DeviceByID("GEV-IF0", "GEV-DEV1");
  ASSERT_FALSE(pDevice->IsOpen());
  c.call(*pDevice);
  const std::string strArgs = Sim("VexaSimCam.cti").LastArgs(c.szFunction);
  EXPECT_NE(strArgs.find("sDeviceID=GEV-DEV1"), std::string::npos) << strArgs;
  EXPECT_NE(strArgs.find(c.szArgs), std::string::npos) << strArgs;
  Sim("VexaSimCam.cti").Inject(c.szFunction, 1, GC_ERR_ACCESS_DENIED);
  EXPECT_THROW(c.call(*pDevice), CInvalidAccessError);
  // A producer without the vendor extensions.
  auto pNoExt = DeviceByID("GEVN-IF0", "GEVN-DEV0");
  ASSERT_NE(pNoExt, nullptr);
  try {
    c.call(*pNoExt);
    ADD_FAILURE() << "call without the extension succeeded";
  } catch (const CUnexpectedError& e) {
    EXPECT_EQ(e.GetDescription(), "The TL library is not complete");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Extensions, NetworkOperationTest,
    ::testing::Values(
        NetworkCase{"IFIpConfiguration",
                    [](CDevice& d) { d.DoIpConfiguration(5, "192.168.10.77", "255.255.255.0", "192.168.10.254", "Cam"); },
                    "sIpAddress=192.168.10.77"},
        NetworkCase{"IFForceIp", [](CDevice& d) { d.DoForceIp("192.168.10.78", "255.255.255.0", "0.0.0.0"); },
                    "sIpAddress=192.168.10.78"},
        NetworkCase{"IFResetDevice", [](CDevice& d) { d.DoResetDevice(1); }, "iMode=1"}));

TEST_F(DeviceTest, ActionCommandCollectsAcknowledgementsAndNeverThrows) {
  auto pInterface = InterfaceByID("GEV-IF0");
  GIGE_ACTION_COMMAND_PARAM param;
  param.nDeviceKey = 1;
  param.nGroupKey = 1;
  param.nGroupMask = 0xFFFFFFFF;
  param.nTimeout = 100;
  param.szBroadcastAddress = "255.255.255.255";
  param.szSpecialAddress = "";
  S_GIGE_ACTION_COMMAND_RESULT results[8] = {};
  uint32_t nResults = 8;
  pInterface->DoIssueActionCommand(&param, &nResults, results, false);
  EXPECT_GE(nResults, 1u);
  EXPECT_EQ(Sim("VexaSimCam.cti").Count("IFIssueActionCommand"), 1u);
  nResults = 8;
  pInterface->DoIssueActionCommand(&param, &nResults, results, true);
  EXPECT_EQ(Sim("VexaSimCam.cti").Count("IFIssueScheduledActionCommand"), 1u);

  TraceCapture trace;
  Sim("VexaSimCam.cti").Inject("IFIssueActionCommand", 1, GC_ERR_ERROR);
  EXPECT_NO_THROW(pInterface->DoIssueActionCommand(&param, &nResults, results, false));
  EXPECT_NO_THROW(pInterface->DoIssueActionCommand(nullptr, nullptr, nullptr, false));
  EXPECT_EQ(trace.Lines().size(), 2u);
  // Other interfaces ignore action commands.
  EXPECT_NO_THROW(InterfaceByID("CUS-IF0")->DoIssueActionCommand(&param, &nResults, results, false));
}

TEST_F(DeviceTest, RemoteDeviceEventThreadRunsUntilTheDeviceCloses) {
  auto pDevice = DeviceByID("GEV-IF0", "GEV-DEV0");
  pDevice->DoOpenDevice(DEVICE_ACCESS_CONTROL);
  EXPECT_EQ(pDevice->GetEventNumInQueue(), 0u);
  Sim("VexaSimCam.cti").Inject("GCRegisterEvent", 1, GC_ERR_IO);
  EXPECT_THROW(pDevice->StartGetRemoteDeviceEventThread(), CUnexpectedError);
  EXPECT_EQ(pDevice->GetRemoteDeviceEventThreadId(), 0u);
  pDevice->StartGetRemoteDeviceEventThread();
  EXPECT_NE(pDevice->GetRemoteDeviceEventThreadId(), 0u);
  EXPECT_EQ(pDevice->GetEventNumInQueue(), 0u);
  EXPECT_NO_THROW(pDevice->FlushRemoteDeviceEvent());
  pDevice->DoCloseDevice();
  EXPECT_EQ(pDevice->GetRemoteDeviceEventThreadId(), 0u);
  EXPECT_EQ(Sim("VexaSimCam.cti").Count("GCUnregisterEvent"), 1u);
}

TEST_F(DeviceTest, CloseClosesTheDataStreamsTheHostOpened) {
  auto pDevice = DeviceByID("CUS-IF0", "CUS-DEV0");
  pDevice->DoOpenDevice(DEVICE_ACCESS_CONTROL);
  const auto vecStreams = pDevice->GetDataStreamList();
  ASSERT_EQ(vecStreams.size(), 2u);
  EXPECT_EQ(vecStreams[0]->GetParent(), pDevice);
  vecStreams[1]->DoOpenDataStream();
  EXPECT_TRUE(vecStreams[1]->IsOpen());
  pDevice->DoCloseDevice();
  EXPECT_FALSE(vecStreams[1]->IsOpen());
  EXPECT_EQ(Custom().Count("DSClose"), 1u);
  EXPECT_TRUE(pDevice->GetDataStreamList().empty());
}

TEST(InstanceEventFactoryTest, FirstUsesFromSeveralThreadsShareOneKeeper) {
  std::vector<CInstanceEventFactory*> vecSeen(8);
  std::vector<std::thread> vecThreads;
  for (size_t i = 0; i < vecSeen.size(); ++i) {
    vecThreads.emplace_back([&vecSeen, i] { vecSeen[i] = CInstanceEventFactory::GetInstance(); });
  }
  for (auto& t : vecThreads) t.join();
  for (auto* p : vecSeen) EXPECT_EQ(p, vecSeen[0]);
  EXPECT_NE(vecSeen[0]->CreateNewBufferEvent(nullptr), nullptr);
}

TEST_F(DeviceTest, KeeperStartsEmptyAndReleasesNothingRunning) {
  EXPECT_NO_THROW(CInstanceEventFactory::GetInstance()->CheckReleaseDeviceOfflineEvent());
  EXPECT_EQ(CInstanceEventFactory::GetInstance()->GetKeptCount(), 0u);

}

}  // namespace
