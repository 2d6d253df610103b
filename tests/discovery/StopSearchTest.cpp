// Which interfaces end the device search of the others: a fast network card stops the slow
// ones once (data/stop.conf); a closed or failing one stops nobody.
#include <gtest/gtest.h>

#include "GenTLLib.h"
#include "Registry.h"
#include "SimCam.h"
#include "UpdateAgency.h"
#include "Updater.h"

namespace {

const std::vector<std::string> kFiles{"VexaSimCam.cti", "VexaSimCamNoExt.cti"};
const uint64_t kStopCommandAddress = 0x208;

::testing::Environment* const g_registry = ::testing::AddGlobalTestEnvironment(new RegistryEnvironment(kFiles, DISCOVERY_DATA_DIR "/stop.conf"));

class StopSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    CGevUpdateAgency agency(std::make_unique<CGevParallelUpdater>(FindTLs(kFiles)));
    bool bChanged = false;
    agency.DoUpdateByLimitedBroadcast(0, 1, &bChanged);  // lists known: later searches rebuild nothing
    m_gev.Reset();
    m_fail.Reset();
  }
  void TearDown() override {
    m_gev.Reset();
    m_fail.Reset();
  }
  std::shared_ptr<CInterface> Interface(const char* szID) {
    return FindInterface(szID[0] == 'F' && szID[1] == 'A' && szID[2] == 'I' ? "VexaSimCamNoExt.cti" : "VexaSimCam.cti",
                         szID);
  }

  SimCam m_gev{"VexaSimCam.cti"};
  SimCam m_fail{"VexaSimCamNoExt.cti"};
};

TEST_F(StopSearch, TheFirstFinishedSearchStopsEachRunningOneOnce) {
  bool bChanged = true;
  ParallelUpdateInterfaces({Interface("FAST"), Interface("SLOW"), Interface("SLOW2")}, 3000, 0, &bChanged);
  EXPECT_FALSE(bChanged);
  EXPECT_EQ(m_gev.CallCount("IFUpdateDeviceList"), 3u);
  // The only port writes of the run are the stop commands, one to each slow card.
  EXPECT_EQ(m_gev.CallCount("GCWritePort"), 2u);
  EXPECT_EQ(m_gev.LastArg("GCWritePort", "iAddress"), std::to_string(kStopCommandAddress));
  const std::string strLastPort = m_gev.LastArg("GCWritePort", "hPort");
  EXPECT_TRUE(strLastPort == HexPointer(Interface("SLOW")->GetHandle()) ||
              strLastPort == HexPointer(Interface("SLOW2")->GetHandle()))
      << strLastPort;
  EXPECT_EQ(Serials(Interface("SLOW")), (std::vector<std::string>{"S0"}));
  EXPECT_EQ(Serials(Interface("SLOW2")), (std::vector<std::string>{"S1"}));
}

TEST_F(StopSearch, AClosedInterfaceStopsNobody) {
  auto pTL = FindTL("VexaSimCam.cti");
  auto pClosed = CInterfaceFactory::CreateInterface(pTL->GetProducer(), pTL, pTL->GetHandle(),
                                                    Interface("FAST")->GetInterfaceInfo());
  ASSERT_FALSE(pClosed->IsOpen());
  ParallelUpdateInterfaces({pClosed, Interface("SLOW")}, 300, 0, nullptr);
  EXPECT_EQ(m_gev.CallCount("IFUpdateDeviceList"), 1u);
  EXPECT_EQ(m_gev.CallCount("GCWritePort"), 0u);
}

TEST_F(StopSearch, AFailingInterfaceStopsNobody) {
  m_fail.InjectStatus("IFUpdateDeviceList", 1, GC_ERR_ERROR, 0);
  ParallelUpdateInterfaces({Interface("FAIL"), Interface("SLOW")}, 300, 0, nullptr);
  EXPECT_EQ(m_fail.CallCount("IFUpdateDeviceList"), 1u);
  EXPECT_EQ(m_gev.CallCount("GCWritePort"), 0u);
  EXPECT_EQ(Serials(Interface("SLOW")), (std::vector<std::string>{"S0"}));
}

TEST_F(StopSearch, DelayedSearchesStillEnd) {
  m_gev.SetDelay("IFUpdateDeviceList", 200);
  bool bChanged = true;
  ParallelUpdateInterfaces({Interface("FAST"), Interface("SLOW")}, 300, 1, &bChanged);
  EXPECT_FALSE(bChanged);
  EXPECT_EQ(m_gev.CallCount("IFUpdateDeviceList"), 2u);
  EXPECT_EQ(Serials(Interface("FAST")), (std::vector<std::string>{"S0"}));
}

}  // namespace
