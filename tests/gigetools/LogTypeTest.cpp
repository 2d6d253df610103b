// SetLogType and GetLogType over the log properties file of the all-users folder (one of this
// test program's own, see CMakeLists.txt), with the logging service replaced by the test.
#include <stdlib.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "GigEToolsFixture.h"
#include "IFeatureCallbackHandler.h"
#include "IQNFeatureControl.h"
#include "Log.h"
#include "UpdaterThread.h"
#include "platform/ServiceControl.h"

namespace {

// One all-users folder per test process: ctest runs the cases side by side, and the process's
// log-configuration editor keeps the path it was created with.
std::string ProfileDir() { return std::string(VEXA_GIGETOOLS_PROFILE) + "/" + std::to_string(getpid()); }
const std::string kPropertiesPath = ProfileDir() + "/Nimbra/cfg/log/LogClientCfg.properties";

// Two appenders, each with the six switches (values that no mask writes, so a rewrite shows).
std::string TwoAppenders() {
  std::string strText = "log4cplus.rootLogger=INFO\n";
  for (const char* szName : {"A", "B"}) {
    strText += std::string("log4cplus.logger.") + szName + "=TRACE, " + szName + "\n";
    strText += std::string("log4cplus.appender.") + szName + "=log4cplus::NullAppender\n";
    for (int n = 1; n <= 6; ++n) {
      strText += std::string("log4cplus.appender.") + szName + ".filters." + std::to_string(n) + ".AcceptOnMatch=true\n";
    }
  }
  return strText;
}

std::string ReadProperties() {
  std::ifstream file(kPropertiesPath, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The value of one switch in the file; "" when missing.
std::string Switch(const std::string& strText, const char* szAppender, int nFilter) {
  const std::string strKey =
      std::string("log4cplus.appender.") + szAppender + ".filters." + std::to_string(nFilter) + ".AcceptOnMatch=";
  const std::size_t nAt = strText.find(strKey);
  if (nAt == std::string::npos) return "";
  const std::size_t nStart = nAt + strKey.size();
  return strText.substr(nStart, strText.find('\n', nStart) - nStart);
}

// Calls SetLogType from inside a feature callback.
class CSetLogTypeInside : public IFeatureCallbackHandler {
 public:
  void OnFeatureCallback(const VexaCPP::qnstring&, void*) override {
    try {
      CQNFactory::GetInstance().SetLogType(0x1);
    } catch (const CNimbraException& e) {
      m_strText = e.what();
      m_nCode = e.GetErrorCode();
    }
    m_bCalled = true;
  }
  std::atomic<int> m_nCode{0};
  std::atomic<bool> m_bCalled{false};
  std::string m_strText;
};

class LogType : public GigEToolsFixture {
 protected:
  void SetUp() override {
    GigEToolsFixture::SetUp();
    setenv("ALLUSERSPROFILE", ProfileDir().c_str(), 1);
    boost::filesystem::create_directories(boost::filesystem::path(kPropertiesPath).parent_path());
    std::ofstream(kPropertiesPath, std::ios::binary) << TwoAppenders();
  }
  void TearDown() override {
    GigEToolsFixture::TearDown();
    vexa::platform::SetServiceControlOverride({});
    StopModuleLogging();
    boost::system::error_code error;
    boost::filesystem::remove_all(ProfileDir(), error);
  }
  // The service as the test wants it: running or not, and whether a start succeeds (and then
  // makes it run).
  void Service(bool bRunning, bool bStartable) {
    m_bRunning = bRunning;
    vexa::platform::SetServiceControlOverride({[this](const std::string&) { return m_bRunning.load(); },
                                               [this, bStartable](const std::string&) {
                                                 ++m_nStarts;
                                                 if (bStartable) m_bRunning = true;
                                                 return bStartable;
                                               }});
  }
  // A stopped service that would start, the camera open and SetLogType called from the
  // callbacks of one of its features.
  QNSmartPtr<IQNDevice> OpenCallingFrom(const char* szFeature, CSetLogTypeInside& inside) {
    Service(false, true);
    Start();
    Update();
    QNSmartPtr<IQNDevice> ptrDevice = Factory().OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL);
    ptrDevice->GetRemoteFeatureControl()->RegisterFeatureCallback(szFeature, &inside, nullptr);
    return ptrDevice;
  }
  // Refused with -7 before the service, the producers, the file or the open device are touched.
  void ExpectRefusedUntouched(const CSetLogTypeInside& inside, const std::string& strBefore) {
    EXPECT_EQ(inside.m_nCode, -7) << inside.m_strText;
    EXPECT_EQ(m_nStarts, 0);
    EXPECT_EQ(Sim().GetCallCount("RBInitLogSystem"), 0u);
    EXPECT_EQ(ReadProperties(), strBefore);
    EXPECT_EQ(Factory().__GetOpenDeviceCount(), 1u);
  }
  std::atomic<bool> m_bRunning{false};
  std::atomic<int> m_nStarts{0};
};

TEST_F(LogType, TheMaskSwitchesEveryAppenderAndReadsBack) {
  Service(true, true);
  Start();
  struct Case {
    std::uint32_t nSet, nRead;
  };
  for (const Case& c : {Case{0x1, 0x1}, Case{0x2, 0}, Case{0x101010, 0x101010}, Case{0xFFFFFFFF, 0x111111}}) {
    Factory().SetLogType(c.nSet);
    const std::string strText = ReadProperties();
    for (const char* szAppender : {"A", "B"}) {
      for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(Switch(strText, szAppender, n), ((c.nSet >> (4 * (n - 1))) & 1) != 0 ? "1" : "0")
            << std::hex << c.nSet << " " << szAppender << n;
      }
    }
    std::uint32_t nRead = 0xDEAD;
    Factory().GetLogType(nRead);
    EXPECT_EQ(nRead, c.nRead) << std::hex << c.nSet;
  }
  EXPECT_EQ(m_nStarts, 0);  // running already: nothing started
}

TEST_F(LogType, AStoppedServiceThatCannotStartLeavesEverythingAlone) {
  Service(false, false);
  Start();
  const std::string strBefore = ReadProperties();
  std::string strText;
  EXPECT_EQ(CodeOf([] { Factory().SetLogType(0x1); }, &strText), -7);
  EXPECT_NE(strText.find("QnLogService is stopped"), std::string::npos) << strText;
  EXPECT_EQ(ReadProperties(), strBefore);
  EXPECT_EQ(m_nStarts, 1);
  std::uint32_t nRead = 0;
  Factory().GetLogType(nRead);  // reads without the service
  EXPECT_EQ(nRead, 0u);
}

TEST_F(LogType, AnUnusableFileIsAnAccessError) {
  Service(true, true);
  Start();
  boost::filesystem::remove(kPropertiesPath);
  std::uint32_t nRead = 0x77;
  EXPECT_EQ(CodeOf([&] { Factory().GetLogType(nRead); }), -8);
  EXPECT_EQ(nRead, 0x77u);
  EXPECT_EQ(CodeOf([] { Factory().SetLogType(0x1); }), -8);
  // A later call finds the file again.
  std::ofstream(kPropertiesPath, std::ios::binary) << TwoAppenders();
  Factory().SetLogType(0x10);
  Factory().GetLogType(nRead);
  EXPECT_EQ(nRead, 0x10u);
}

// Starting the service restarts the producers' logs: their system modules are closed and
// reopened, so the public devices are closed first and the interface objects report closed.
TEST_F(LogType, StartingTheServiceClosesTheOpenDevicesAndTheOldInterfaces) {
  Service(false, true);
  Start();
  Update();
  QNSmartPtr<IQNInterface> ptrInterface = Factory().GetInterface(1);
  QNSmartPtr<IQNDevice> ptrDevice = Factory().OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL);
  ASSERT_EQ(Factory().__GetOpenDeviceCount(), 1u);
  Factory().SetLogType(0x1);
  EXPECT_EQ(m_nStarts, 1);
  EXPECT_EQ(Sim().GetCallCount("RBInitLogSystem"), 1u);
  EXPECT_EQ(Factory().__GetOpenDeviceCount(), 0u);
  EXPECT_EQ(Factory().__GetKnownDeviceCount(), 0u);
  EXPECT_TRUE(IsModuleLoggingEnabled());
  VexaCPP::TList_vector list;
  EXPECT_EQ(CodeOf([&] { ptrInterface->GetAllDeviceInfo(list); }), -6);
  EXPECT_EQ(CodeOf([&] { ptrDevice->GetDeviceInfo(); }), -6);
  std::uint32_t nRead = 0;
  Factory().GetLogType(nRead);
  EXPECT_EQ(nRead, 0x1u);
  // The producers work again: the camera lists and opens by IP.
  EXPECT_EQ(Update().size(), 3u);
  QNSmartPtr<IQNDevice> ptrAgain = Factory().OpenDeviceByIP("192.168.10.11", QN_ACCESS_CONTROL);
  EXPECT_STREQ(ptrAgain->GetDeviceInfo().GetSN().c_str(), "VX0001");
  ptrAgain->Close();
  // Running now: a second call starts nothing.
  Factory().SetLogType(0x10);
  EXPECT_EQ(m_nStarts, 1);
  EXPECT_EQ(Sim().GetCallCount("RBInitLogSystem"), 1u);
}

// From an event callback the restart would close the calling device: refused with -7 before
// the service, the producers or the file are touched.
TEST_F(LogType, FromAnEventCallbackTheRestartIsRefused) {
  CSetLogTypeInside inside;
  QNSmartPtr<IQNDevice> ptrDevice = OpenCallingFrom("EventExposureEndFrameID", inside);
  const std::string strBefore = ReadProperties();
  const std::uint8_t data[16] = {};
  for (int i = 0; i < 400 && Sim().FireRemoteEvent("VX0001", 0x9001, data, sizeof data) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (int i = 0; i < 400 && !inside.m_bCalled; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(inside.m_bCalled);
  ExpectRefusedUntouched(inside, strBefore);
  ptrDevice->Close();
}

// The same from a feature callback fired by the host's own write, on the host's thread.
TEST_F(LogType, FromACallbackOfTheHostsOwnWriteTheRestartIsRefused) {
  CSetLogTypeInside inside;
  QNSmartPtr<IQNDevice> ptrDevice = OpenCallingFrom("Width", inside);
  const std::string strBefore = ReadProperties();
  ptrDevice->GetRemoteFeatureControl()->GetIntFeature("Width")->SetValue(320);
  ASSERT_TRUE(inside.m_bCalled);
  ExpectRefusedUntouched(inside, strBefore);
  ptrDevice->Close();
}

TEST_F(LogType, BeforeInitTheFileIsNotTouched) {
  Service(false, true);
  const std::string strBefore = ReadProperties();
  EXPECT_EQ(CodeOf([] { Factory().SetLogType(0x1); }), -13);
  EXPECT_EQ(ReadProperties(), strBefore);
  EXPECT_EQ(m_nStarts, 0);
}

// The producers' restart waits for a running IP tool: the tool's discovery works on the
// interface node maps that the restart frees.
TEST_F(LogType, TheRestartWaitsForARunningIpTool) {
  Service(false, true);
  Start();
  Update();
  const std::uint64_t nBefore = Sim().GetCallCount("IFUpdateDeviceList");
  Sim().SetDelay("IFUpdateDeviceList", 300);
  std::atomic<int> nTool{1};
  std::thread tool([&] {
    nTool = CodeOf([] {
      CQNFactory::GetInstance().GigEForceIp("00-1A-2B-00-00-01", "192.168.10.99", "255.255.255.0", "192.168.10.254");
    });
  });
  const bool bEntered = PollUntil([&] { return Sim().GetCallCount("IFUpdateDeviceList") > nBefore; }, 30000);
  if (bEntered) Factory().SetLogType(0x1);
  tool.join();  // bounded: the tool's discovery has its own time-out
  ASSERT_TRUE(bEntered);
  EXPECT_EQ(nTool, 0);
  EXPECT_EQ(Sim().GetCallCount("RBInitLogSystem"), 1u);
}

// An open inside the producer when the restart begins: the restart waits for it, and it
// closes what it opened and fails with -7.
TEST_F(LogType, AnOpenOutlivedByTheRestartClosesItsDeviceAndFails) {
  Service(false, true);
  Start();
  Update();
  const std::uint64_t nOpens = Sim().GetCallCount("IFOpenDevice");
  const std::uint64_t nCloses = Sim().GetCallCount("DevClose");
  Sim().SetDelay("IFOpenDevice", 300);
  std::atomic<int> nOpen{1};
  std::string strText;
  std::thread opening([&] {
    nOpen = CodeOf([] { CQNFactory::GetInstance().OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL); }, &strText);
  });
  const bool bEntered = PollUntil([&] { return Sim().GetCallCount("IFOpenDevice") > nOpens; }, 30000);
  if (bEntered) Factory().SetLogType(0x1);
  opening.join();  // bounded: the producer's delay
  ASSERT_TRUE(bEntered);
  EXPECT_EQ(nOpen, -7);
  EXPECT_EQ(strText, "Can't open device while the producers restart");
  EXPECT_EQ(Factory().__GetOpenDeviceCount(), 0u);
  EXPECT_EQ(Sim().GetCallCount("DevClose"), nCloses + 1);
  EXPECT_EQ(Sim().GetCallCount("RBInitLogSystem"), 1u);
}

}  // namespace
