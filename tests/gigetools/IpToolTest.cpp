// The IP tools on a camera named by its MAC text: argument checks, their own discovery, the
// producer call on the first listing interface, and the effect on the next update.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "GigEToolsFixture.h"
#include "IDeviceOfflineCallbackHandler.h"
#include "IQNFeatureControl.h"
#include "Interface.h"
#include "LogCapture.h"
#include "TL.h"
#include "TLManager.h"

namespace {

constexpr const char* kDev0Mac = "00-1A-2B-00-00-01";  // VX0001, 192.168.10.11, on GEV-IF0
constexpr const char* kDev1Mac = "00-1A-2B-00-00-02";  // VX0002, 192.168.10.12, on both cards

class IpTool : public GigEToolsFixture {
 protected:
  // The IP address the next full update reports for the serial number.
  std::string ListedIP(const std::string& strSerial) {
    const VexaCPP::TList_vector list = Update();
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (strSerial == list[i].GetSN().c_str()) return list[i].GetIP().c_str();
    }
    return "(not listed)";
  }
  static void Configure(const char* szMac, std::int32_t nMode, const char* szUser = "") {
    Factory().GigEIpConfiguration(szMac, nMode, "192.168.10.70", "255.255.255.0", "192.168.10.254", szUser);
  }
  static void Force(const char* szMac) { Factory().GigEForceIp(szMac, "192.168.10.99", "255.255.255.0", "192.168.10.254"); }
  static void Reset(const char* szMac, std::int32_t nMode = 1) { Factory().GigEResetDevice(szMac, nMode); }
  // The address as the producer records pointers.
  static std::string HandleText(const void* pHandle) {
    char szText[32];
    std::snprintf(szText, sizeof szText, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pHandle)));
    return szText;
  }
};

// Refusals in the order of the checks; the first three kinds come before any discovery.
TEST_F(IpTool, ArgumentsAreCheckedBeforeTheSearch) {
  Start();
  struct Case {
    const char* szWhat;
    std::function<void()> call;
    int nCode;
    const char* szText;
    bool bSearched;    // the refresh ran
    bool bErrorLine;   // an ERROR line stands before the throw
  };
  const Case cases[] = {
      {"empty MAC with a bad mode", [] { Configure("", 3); }, -5, "strDeviceMacAddress is empty", false, true},
      {"mode 3", [] { Configure(kDev0Mac, 3); }, -5, "Ip configure mode is undefined", false, true},
      {"mode 8", [] { Configure(kDev0Mac, 8); }, -5, "Ip configure mode is undefined", false, true},
      {"empty MAC, forced IP", [] { Force(""); }, -5, "strDeviceMacAddress is empty", false, true},
      {"empty MAC, reset", [] { Reset("", 0); }, -5, "strDeviceMacAddress is empty", false, false},
      {"reset mode 0", [] { Reset(kDev0Mac, 0); }, -5, "Invalid Param", false, false},
      {"reset mode 3", [] { Reset(kDev0Mac, 3); }, -5, "Invalid Param", false, false},
      {"lower case", [] { Configure("00-1a-2b-00-00-01", 5); }, -3, "Not found device", true, true},
      {"colons", [] { Force("00:1A:2B:00:00:01"); }, -3, "Not found device", true, true},
      {"trailing blank", [] { Reset("00-1A-2B-00-00-01 "); }, -3, "Not found device", true, false},
  };
  for (const Case& c : cases) {
    LogCapture log;
    const std::uint64_t nUpdatesBefore = Sim().GetCallCount("IFUpdateDeviceList");
    std::string strText;
    EXPECT_EQ(CodeOf(c.call, &strText), c.nCode) << c.szWhat;
    EXPECT_NE(strText.find(c.szText), std::string::npos) << c.szWhat << ": " << strText;
    EXPECT_EQ(Sim().GetCallCount("IFUpdateDeviceList") > nUpdatesBefore, c.bSearched) << c.szWhat;
    bool bErrorLine = false;
    for (const std::string& strLine : log.Lines()) bErrorLine = bErrorLine || strLine.find(c.szText) != std::string::npos;
    EXPECT_EQ(bErrorLine, c.bErrorLine) << c.szWhat;
  }
  for (const char* szFunction : {"IFIpConfiguration", "IFForceIp", "IFResetDevice"}) {
    EXPECT_EQ(Sim().GetCallCount(szFunction), 0u) << szFunction;
  }
}

// A camera seen on two cards is addressed through the first; the ID and the texts reach the
// producer unchanged, also empty ones.
TEST_F(IpTool, TheProducerGetsTheFirstListingInterfaceAndTheTextsUnchanged) {
  Start();
  LogCapture log;
  Factory().GigEIpConfiguration(kDev1Mac, 6, "", "", "", "");
  const std::shared_ptr<CTL> pTL = CTLManager::GetInstance()->GetTLList().at(0);
  const std::shared_ptr<CInterface> pFirst = pTL->GetInterfaceList().at(0);
  EXPECT_EQ(LastArg("IFIpConfiguration", "hIface"), HandleText(pFirst->GetHandle()));
  EXPECT_EQ(Sim().LastArgs("IFIpConfiguration").substr(Sim().LastArgs("IFIpConfiguration").find(";sDeviceID")),
            ";sDeviceID=GEV-DEV1;iMode=6;sIpAddress=;sSubnetMask=;sDefaultGateway=;sUserID=");
  Factory().GigEForceIp(kDev1Mac, "192.168.10.99", "255.255.0.0", "192.168.10.1");
  EXPECT_EQ(LastArg("IFForceIp", "hIface"), HandleText(pFirst->GetHandle()));
  EXPECT_EQ(Sim().LastArgs("IFForceIp").substr(Sim().LastArgs("IFForceIp").find(";sDeviceID")),
            ";sDeviceID=GEV-DEV1;sIpAddress=192.168.10.99;sSubnetMask=255.255.0.0;sDefaultGateway=192.168.10.1");
  Factory().GigEResetDevice(kDev1Mac, 2);
  EXPECT_EQ(LastArg("IFResetDevice", "iMode"), "2");
  std::vector<std::string> vecSuccess;
  for (const std::string& strLine : log.Lines()) {
    const std::string strText = strLine.substr(strLine.find("] ") + 2);
    if (strText.rfind("GigE", 0) == 0) vecSuccess.push_back(strText);
  }
  EXPECT_EQ(vecSuccess,
            (std::vector<std::string>{
                "GigEIpConfiguration success! MAC:00-1A-2B-00-00-02 IPConfigMode: 6 IP: SubnetMask: DefaultGateway: UserID:",
                "GigEForceIp success! MAC:00-1A-2B-00-00-02 IP:192.168.10.99 SubnetMask:255.255.0.0 "
                "DefaultGateway:192.168.10.1",
                "GigEResetDevice success! MAC:00-1A-2B-00-00-02 ResetDeviceMode: 2"}));
}

// A forced address shows in the next update and opens by IP; the host's records and the
// factory's lists stay as they were.
TEST_F(IpTool, AForcedAddressShowsInTheNextUpdateAndOpensByIP) {
  Start();
  const VexaCPP::TList_vector before = Update();
  const std::size_t nKnown = Factory().__GetKnownDeviceCount();
  Force(kDev0Mac);
  EXPECT_EQ(Factory().__GetKnownDeviceCount(), nKnown);
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (std::string(before[i].GetSN().c_str()) == "VX0001") { EXPECT_STREQ(before[i].GetIP().c_str(), "192.168.10.11"); }
  }
  EXPECT_EQ(ListedIP("VX0001"), "192.168.10.99");
  QNSmartPtr<IQNDevice> ptrDevice = Factory().OpenDeviceByIP("192.168.10.99", QN_ACCESS_CONTROL);
  EXPECT_STREQ(ptrDevice->GetDeviceInfo().GetSN().c_str(), "VX0001");
  ptrDevice->Close();
  Reset(kDev0Mac);
  EXPECT_EQ(ListedIP("VX0001"), "192.168.10.11");
}

// An IP configuration waits for the reset.
TEST_F(IpTool, AnIpConfigurationWaitsForAReset) {
  Start();
  Configure(kDev1Mac, 5, "Renamed");
  EXPECT_EQ(ListedIP("VX0002"), "192.168.10.12");
  Reset(kDev1Mac);
  EXPECT_EQ(ListedIP("VX0002"), "192.168.10.70");
  Configure(kDev1Mac, 4);  // LLA alone: link-local from the MAC
  Reset(kDev1Mac);
  EXPECT_EQ(ListedIP("VX0002"), "169.254.0.2");
  Reset(kDev1Mac, 2);  // back to the configured settings
  EXPECT_EQ(ListedIP("VX0002"), "192.168.10.12");
}

class COfflineFlag : public IDeviceOfflineCallbackHandler {
 public:
  void OnDeviceOfflineCallback(void*) override { m_bOffline = true; }
  std::atomic<bool> m_bOffline{false};
};

// A reset drops the open device's connection: the host hears of it, closes it, and the camera
// lists and opens again.
TEST_F(IpTool, AResetDisconnectsAnOpenDevice) {
  Start();
  Update();
  QNSmartPtr<IQNDevice> ptrDevice = Factory().OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL);
  COfflineFlag flag;
  ptrDevice->RegisterDeviceOfflineCallback(&flag, nullptr);
  Reset(kDev0Mac);
  for (int i = 0; i < 400 && !flag.m_bOffline; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(flag.m_bOffline);
  EXPECT_NE(CodeOf([&] { ptrDevice->GetRemoteFeatureControl()->GetIntFeature("Width")->GetValue(); }), 0);
  ptrDevice->Close();
  EXPECT_EQ(ListedIP("VX0001"), "192.168.10.11");
  QNSmartPtr<IQNDevice> ptrAgain = Factory().OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL);
  EXPECT_EQ(ptrAgain->GetRemoteFeatureControl()->GetIntFeature("Width")->GetValue(), 640);
  ptrAgain->Close();
}

// A producer's status reaches the host as its mapped code; the next call starts afresh.
TEST_F(IpTool, AProducerStatusGivesItsMappedCode) {
  Start();
  struct Case {
    const char* szFunction;
    std::function<void()> call;
    std::int32_t nStatus;
    int nCode;
  };
  const Case cases[] = {
      {"IFIpConfiguration", [] { Configure(kDev0Mac, 5); }, GC_ERR_ACCESS_DENIED, -8},
      {"IFForceIp", [] { Force(kDev0Mac); }, GC_ERR_INVALID_PARAMETER, -5},
      {"IFResetDevice", [] { Reset(kDev0Mac); }, GC_ERR_TIMEOUT, -14},
      {"IFResetDevice", [] { Reset(kDev0Mac); }, GC_ERR_RESOURCE_IN_USE, GC_ERR_RESOURCE_IN_USE},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Sim().InjectStatus(c.szFunction, 1, c.nStatus, 0), 0);
    EXPECT_EQ(CodeOf(c.call), c.nCode) << c.szFunction << " " << c.nStatus;
    ASSERT_EQ(Sim().InjectStatus(c.szFunction, 0, 0, 0), 0);
    EXPECT_EQ(CodeOf(c.call), 0) << c.szFunction << " " << c.nStatus;
  }
}

TEST_F(IpTool, WithoutTheRightProducerNothingIsFoundOrItIsIncomplete) {
  Start("", "VexaSimCam2.cti");  // no GigE Vision producer
  EXPECT_EQ(CodeOf([] { Force(kDev0Mac); }), -3);
  EXPECT_EQ(CodeOf([] { Reset(kDev0Mac); }), -3);
  Factory().Uninit();
  Start("", "VexaSimCamNoExt.cti");
  for (const std::function<void()>& call : std::vector<std::function<void()>>{
           [] { Configure("00-1A-2B-00-00-A1", 7); }, [] { Force("00-1A-2B-00-00-A1"); },
           [] { Reset("00-1A-2B-00-00-A1"); }}) {
    std::string strText;
    EXPECT_EQ(CodeOf(call, &strText), -1);
    EXPECT_NE(strText.find("The TL library is not complete"), std::string::npos) << strText;
  }
}

// The IP tools take neither the update lock nor the device-list lock: they run beside updates,
// opens and action commands, and each still finds its camera.
TEST_F(IpTool, RunsBesideUpdatesOpensAndActionCommands) {
  Start();
  Update();
  std::atomic<bool> bStop{false};
  std::atomic<int> nFailures{0};
  std::thread updater([&] {
    while (!bStop) {
      try {
        Update(0);
        GenTL::Client::S_GIGE_ACTION_COMMAND_RESULT results[4];
        std::uint32_t nCount = 4;
        Factory().GigEIssueActionCommand(1, 1, 1, "255.255.255.255", "", 100, &nCount, results);
        Factory().OpenDeviceBySN("VX0003", QN_ACCESS_CONTROL)->Close();
      } catch (const CNimbraException& e) {
        if (e.GetErrorCode() != -3) ++nFailures;  // a camera may be between two lists
      }
    }
  });
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(CodeOf([] { Force(kDev0Mac); }), 0) << i;
    EXPECT_EQ(CodeOf([] { Reset(kDev0Mac); }), 0) << i;
  }
  bStop = true;
  updater.join();
  EXPECT_EQ(nFailures, 0);
  EXPECT_EQ(ListedIP("VX0001"), "192.168.10.11");
}

// Only a GigE Vision camera with a MAC the card reports can be named: a camera behind a card
// of another kind, or behind a card that reports no MAC, is not found; the others still are.
TEST_F(IpTool, CamerasWithoutAMacAreNotFound) {
  Start("[VexaSimCam.cti]\nsystem tltype=GEV\n"
        "interface id=NIC0 mac=00-0C-29-00-00-01 ip=10.0.0.1 mask=255.255.255.0 gateway=10.0.0.254\n"
        "interface id=USB0 tltype=U3V\n"
        "interface id=NIC1 mac=00-0C-29-00-00-02 ip=10.0.1.1 mask=255.255.255.0 gateway=10.0.1.254 "
        "omit=GevDeviceMACAddress\n" +
        GevCamera("C1", "S1", "00-00-5E-00-53-0A", "10.0.0.11") +
        "device id=X1 interfaces=USB0 serial=X1 mac=00-00-5E-00-53-0C\n"
        "device id=N1 interfaces=NIC1 serial=N1 mac=00-00-5E-00-53-0D ip=10.0.1.11\n");
  EXPECT_EQ(CodeOf([] { Force("00-00-5E-00-53-0C"); }), -3);
  EXPECT_EQ(CodeOf([] { Force("00-00-5E-00-53-0D"); }), -3);
  EXPECT_EQ(CodeOf([] { Force("00-00-00-00-00-00"); }), -3);
  Force("00-00-5E-00-53-0A");
  EXPECT_EQ(LastArg("IFForceIp", "sDeviceID"), "C1");
}

TEST_F(IpTool, EveryEntryNeedsInit) {
  std::uint32_t nLogType = 0;
  for (const std::function<void()>& call : std::vector<std::function<void()>>{
           [] { Configure("", 3); }, [] { Force(""); }, [] { Reset("", 0); },
           [] { Factory().GigEIssueActionCommand(1, 1, 0, "", "", 0, nullptr, nullptr); },
           [] { Factory().GigEIssueScheduledActionCommand(1, 1, 0, 0, "", "", 0, nullptr, nullptr); },
           [] { Factory().SetLogType(1); }, [&] { Factory().GetLogType(nLogType); }}) {
    std::string strText;
    EXPECT_EQ(CodeOf(call, &strText), -13);
    EXPECT_NE(strText.find("Not init API"), std::string::npos) << strText;
  }
}

}  // namespace
