// The producer registry: initialisation over several producer files, its refusals, the
// rollback of a failed initialisation, shutdown and the log-system restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "LogCapture.h"
#include "QnException.h"
#include "TreeFixture.h"
#include "platform/Environment.h"

namespace {

using RegistryTest = TreeTest;

TEST_F(RegistryTest, EmptyBeforeInitAndUninitWithoutInitDoesNothing) {
  EXPECT_TRUE(Registry().GetTLList().empty());
  Registry().Uninit();
  EXPECT_FALSE(Registry().IsInitialized());
  EXPECT_EQ(Sim("VexaSimCam.cti").Count("GCCloseLib"), 0u);
}

TEST_F(RegistryTest, InitOpensOneSystemModuleOfTheRightClassPerProducerInLoadOrder) {
  Registry().DoInit(AllProducers());
  const auto vecTLs = Registry().GetTLList();
  ASSERT_EQ(vecTLs.size(), 5u);
  const char* szTypes[] = {"GEV", "U3V", "CXP", "Custom", "GEV"};
  for (size_t i = 0; i < vecTLs.size(); ++i) {
    EXPECT_TRUE(vecTLs[i]->IsOpen()) << i;
    EXPECT_EQ(vecTLs[i]->GetTLInfo().strTLType, szTypes[i]) << i;
    EXPECT_NE(vecTLs[i]->GetFeatureControl(), nullptr) << i;
    EXPECT_EQ(Registry().FindTL(vecTLs[i].get()), vecTLs[i]);
  }
  EXPECT_NE(dynamic_cast<CGevTL*>(vecTLs[0].get()), nullptr);
  EXPECT_EQ(typeid(*vecTLs[1]), typeid(CTL));
  EXPECT_NE(dynamic_cast<CCxpTL*>(vecTLs[2].get()), nullptr);
  EXPECT_EQ(typeid(*vecTLs[3]), typeid(CTL));
  const GEV_TL_INFO gevInfo = dynamic_cast<CGevTL&>(*vecTLs[0]).GetGevTLInfo();
  EXPECT_TRUE(gevInfo.bVersionMajorValid);
  EXPECT_EQ(gevInfo.nVersionMajor, 2);
  EXPECT_TRUE(vexa::platform::GetEnv("GENICAM_CACHE_V3_0").has_value());
  EXPECT_EQ(Registry().FindTL(nullptr), nullptr);
}

TEST_F(RegistryTest, SecondInitIsRefusedAndKeepsTheFirstProducersOpen) {
  Registry().DoInit({"VexaSimCam.cti"});
  const auto vecBefore = Registry().GetTLList();
  try {
    Registry().DoInit({"VexaSimCam2.cti"});
    FAIL() << "second init accepted";
  } catch (const CUnexpectedError& e) {
    EXPECT_EQ(e.GetDescription(), "Can not initialize again without uninitialization");
    EXPECT_EQ(e.GetErrorCode(), -1);
  }
  EXPECT_EQ(Registry().GetTLList(), vecBefore);
  EXPECT_TRUE(vecBefore.at(0)->IsOpen());
  EXPECT_EQ(Sim("VexaSimCam.cti").Count("TLOpen"), 1u);
  EXPECT_EQ(Sim("VexaSimCam2.cti").Count("GCInitLib"), 0u);
}

TEST_F(RegistryTest, UninitClosesInLoadOrderOnceAndAllowsANewInit) {
  Registry().DoInit({"VexaSimCam.cti", "VexaSimCam2.cti"});
  const auto vecTLs = Registry().GetTLList();
  Registry().Uninit();
  Registry().Uninit();
  EXPECT_TRUE(Registry().GetTLList().empty());
  for (const auto& pTL : vecTLs) EXPECT_FALSE(pTL->IsOpen());
  for (const char* szFile : {"VexaSimCam.cti", "VexaSimCam2.cti"}) {
    EXPECT_EQ(Sim(szFile).Count("TLClose"), 1u) << szFile;
    EXPECT_EQ(Sim(szFile).Count("GCCloseLib"), 1u) << szFile;
  }
  Registry().DoInit({"VexaSimCam2.cti"});
  EXPECT_EQ(Registry().GetTLList().size(), 1u);
}

struct FailedInitCase {
  const char* szFunction;
  uint32_t nth;
  int32_t nStatus;
  int nExpectedCode;
  uint64_t nSecondTLClose;    // undo calls the failing producer gets
  uint64_t nSecondCloseLib;
};

class FailedInitTest : public TreeTest, public ::testing::WithParamInterface<FailedInitCase> {};

TEST_P(FailedInitTest, LeavesTheRegistryEmptyWithEveryEarlierProducerClosed) {
  const FailedInitCase& c = GetParam();
  const std::vector<std::string> vecFiles = {"VexaSimCam.cti", "VexaSimCam2.cti", "VexaSimCam3.cti"};
  Sim("VexaSimCam2.cti").Inject(c.szFunction, c.nth, c.nStatus);
  try {
    Registry().DoInit(vecFiles);
    FAIL() << "init succeeded";
  } catch (const CUnexpectedError& e) {
    EXPECT_EQ(e.GetErrorCode(), c.nExpectedCode);
  }
  EXPECT_FALSE(Registry().IsInitialized());
  EXPECT_TRUE(Registry().GetTLList().empty());
  EXPECT_EQ(Sim("VexaSimCam.cti").Count("TLClose"), 1u);
  EXPECT_EQ(Sim("VexaSimCam.cti").Count("GCCloseLib"), 1u);
  EXPECT_EQ(Sim("VexaSimCam2.cti").Count("TLClose"), c.nSecondTLClose);
  EXPECT_EQ(Sim("VexaSimCam2.cti").Count("GCCloseLib"), c.nSecondCloseLib);
  EXPECT_EQ(Sim("VexaSimCam3.cti").Count("GCInitLib"), 0u);

  Registry().DoInit(vecFiles);
  EXPECT_EQ(Registry().GetTLList().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, FailedInitTest,
    ::testing::Values(FailedInitCase{"GCInitLib", 1, GC_ERR_RESOURCE_IN_USE, GC_ERR_RESOURCE_IN_USE, 0, 0},
                      FailedInitCase{"TLOpen", 1, GC_ERR_ERROR, GC_ERR_ERROR, 0, 1},
                      FailedInitCase{"GCGetNumPortURLs", 1, GC_ERR_IO, GC_ERR_IO, 1, 1}));

// The refused close of a failed initialisation leaves the producer initialised; closing it
// afterwards keeps the tests that follow independent.
struct CloseLibAtEnd {
  const char* szFile;
  ~CloseLibAtEnd() {
    if (auto closeLib = reinterpret_cast<PGCCloseLib>(SimControl::Of(szFile).Symbol("GCCloseLib"))) closeLib();
  }
};

TEST_F(RegistryTest, FailingUndoIsTracedAndTheInitErrorLogged) {
  CloseLibAtEnd closeAtEnd{"VexaSimCam2.cti"};
  Sim("VexaSimCam2.cti").Inject("TLOpen", 1, GC_ERR_ERROR);
  Sim("VexaSimCam2.cti").Inject("GCCloseLib", 1, GC_ERR_IO);
  LogCapture log;
  TraceCapture trace;
  std::string strText;
  try {
    Registry().DoInit({"VexaSimCam.cti", "VexaSimCam2.cti"});
    FAIL() << "init succeeded";
  } catch (const CUnexpectedError& e) {
    EXPECT_EQ(e.GetErrorCode(), GC_ERR_ERROR);
    strText = e.what();
  }
  EXPECT_TRUE(Registry().GetTLList().empty());
  EXPECT_EQ(Sim("VexaSimCam.cti").Count("GCCloseLib"), 1u);
  const auto vecTrace = trace.Lines();
  EXPECT_TRUE(std::any_of(vecTrace.begin(), vecTrace.end(), [](const std::string& s) {
    return s.find("CTLManager::CGCInitLibAgency::~CGCInitLibAgency") != std::string::npos;
  }));
  const std::string strLogged = ";[DevID:] [" + strText + "]";
  const auto vecLog = log.Lines();
  EXPECT_EQ(std::count_if(vecLog.begin(), vecLog.end(),
                          [&](const std::string& s) {
                            return s.size() >= strLogged.size() &&
                                   s.compare(s.size() - strLogged.size(), strLogged.size(), strLogged) == 0;
                          }),
            1);
}

TEST_F(RegistryTest, NoProducerFileIsNotFoundTL) {
  EXPECT_THROW(Registry().DoInit({"Missing.cti"}), CNotFoundTLError);
  EXPECT_FALSE(Registry().IsInitialized());
}

TEST_F(RegistryTest, MissingSearchPathIsReported) {
  const auto strPath = vexa::platform::GetEnv("GENICAM_GENTL64_PATH");
  vexa::platform::SetEnv("GENICAM_GENTL64_PATH", std::nullopt);
  try {
    Registry().DoInit({"VexaSimCam.cti"});
    ADD_FAILURE() << "init succeeded";
  } catch (const CUnexpectedError& e) {
    EXPECT_EQ(e.GetDescription(), "Failed to get GenTL path");
  }
  vexa::platform::SetEnv("GENICAM_GENTL64_PATH", strPath);
  EXPECT_TRUE(Registry().GetTLList().empty());
}

TEST_F(RegistryTest, LogSystemRestartClosesDevicesAndReopensTheSystemModules) {
  InitAndDiscover({"VexaSimCam.cti", "VexaSimCamNoExt.cti"});
  auto pDevice = DeviceByID("GEV-IF0", "GEV-DEV0");
  ASSERT_NE(pDevice, nullptr);
  pDevice->DoOpenDevice(DEVICE_ACCESS_CONTROL);

  Registry().DoInitLogSystem();

  EXPECT_FALSE(pDevice->IsOpen());
  EXPECT_EQ(Sim("VexaSimCam.cti").Count("DevClose"), 1u);
  EXPECT_EQ(Sim("VexaSimCam.cti").Count("RBInitLogSystem"), 1u);
  for (const char* szFile : {"VexaSimCam.cti", "VexaSimCamNoExt.cti"}) {
    EXPECT_EQ(Sim(szFile).Count("TLClose"), 1u) << szFile;
    EXPECT_EQ(Sim(szFile).Count("TLOpen"), 2u) << szFile;
  }
  for (const auto& pTL : Registry().GetTLList()) {
    EXPECT_TRUE(pTL->IsOpen());
    EXPECT_EQ(pTL->GetTLInfo().strTLType, "GEV");
    EXPECT_TRUE(pTL->GetInterfaceList().empty());
  }
  Discover();
  auto pAgain = DeviceByID("GEV-IF0", "GEV-DEV0");
  ASSERT_NE(pAgain, nullptr);
  pAgain->DoOpenDevice(DEVICE_ACCESS_CONTROL);
  EXPECT_TRUE(pAgain->IsOpen());
}

TEST_F(RegistryTest, UninitCompletesWhenEveryCloseFails) {
  InitAndDiscover({"VexaSimCam.cti"});
  auto pDevice = DeviceByID("GEV-IF0", "GEV-DEV0");
  ASSERT_NE(pDevice, nullptr);
  pDevice->DoOpenDevice(DEVICE_ACCESS_EXCLUSIVE);
  for (const char* szFunction : {"DevClose", "IFClose", "TLClose"}) {
    Sim("VexaSimCam.cti").Inject(szFunction, 1, GC_ERR_ERROR, 0);
  }
  TraceCapture trace;
  EXPECT_NO_THROW(Registry().Uninit());
  EXPECT_FALSE(pDevice->IsOpen());
  EXPECT_TRUE(Registry().GetTLList().empty());
  EXPECT_FALSE(trace.Lines().empty());
}

}  // namespace
