// The interface feature control over the simulated producer's interfaces.
#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>

#include "Device.h"
#include "DeviceFixture.h"
#include "IQNInterface.h"
#include "QNDevice.h"
#include "QNInterfaceFeatureControl.h"

namespace {

class CCounter : public IFeatureCallbackHandler {
 public:
  void OnFeatureCallback(const VexaCPP::qnstring&, void*) override { ++m_nCalls; }
  int m_nCalls = 0;
};

class InterfaceControlTest : public DeviceFixture {
 protected:
  // The control of the interface whose InterfaceID is strID.
  QNSmartPtr<IQNFeatureControl> ControlOf(const std::string& strID) {
    for (std::uint32_t i = 1;; ++i) {
      auto ptrControl = Factory().GetInterface(i)->GetFeatureControl();
      if (strID == ptrControl->GetStringFeature("InterfaceID")->GetValue().c_str()) return ptrControl;
    }
  }
};

TEST_F(InterfaceControlTest, FeaturesPortAndCallbacksOfTheInterface) {
  auto ptrControl = ControlOf("NIC0");
  EXPECT_EQ(ptrControl.getPtr(), ControlOf("NIC0").getPtr());
  char szID[64] = {};
  std::uint64_t nSize = sizeof szID;
  ptrControl->ReadPort(0x000, szID, &nSize);
  EXPECT_STREQ(szID, "NIC0");
  std::string strText;
  EXPECT_EQ(CodeOf([&] { ptrControl->ReadPortStacked(nullptr, &nSize); }, &strText), -5);
  EXPECT_EQ(strText, "{Invalid Param}");
  char szFirst[8] = {}, szSecond[8] = {};
  QN_REGISTER_STACK_ENTRY entries[2] = {{0x000, szFirst, 4}, {0x040, szSecond, 4}};
  std::uint64_t nEntries = 2;
  ptrControl->ReadPortStacked(entries, &nEntries);
  EXPECT_STREQ(szFirst, "NIC0");
  EXPECT_STREQ(szSecond, "Fron");
  CCounter counter;
  void* hCallback = ptrControl->RegisterFeatureCallback("InterfaceID", &counter, nullptr);
  EXPECT_EQ(CodeOf([&] { ptrControl->RegisterFeatureCallback("InterfaceID", nullptr, nullptr); }), -5);
  EXPECT_EQ(CodeOf([&] { ptrControl->RegisterFeatureCallback("NoSuchFeature", &counter, nullptr); }), -12);
  ptrControl->UnregisterFeatureCallback(hCallback);
  Factory().Uninit();
  EXPECT_EQ(CodeOf([&] { ptrControl->ReadPort(0x000, szID, &nSize); }), -13);
  EXPECT_EQ(CodeOf([&] { ptrControl->GetFeatureType("InterfaceID"); }), -13);
  Factory().Init();
  EXPECT_EQ(CodeOf([&] { ptrControl->ReadPort(0x000, szID, &nSize); }, &strText), -6);
  EXPECT_EQ(strText, "{Interface object has been closed}");
}

TEST_F(InterfaceControlTest, FeatureFileNamesTheInterfaceModel) {
  const std::string strPath =
      (boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("vexa-if-%%%%%%.cfg")).string();
  for (const char* szID : {"NIC0", "NIC1"}) {
    auto ptrControl = ControlOf(szID);
    ptrControl->FeatureSave(strPath.c_str());
    std::ifstream is(strPath);
    std::stringstream text;
    text << is.rdbuf();
    EXPECT_NE(text.str().find("Interface features"), std::string::npos);
    EXPECT_NE(text.str().find(std::string(szID) == "NIC0" ? "VexaSimNIC" : "Back"), std::string::npos) << szID;
    EXPECT_EQ(CodeOf([&] { ptrControl->FeatureLoad(strPath.c_str(), false); }), 0) << szID;
  }
  boost::filesystem::remove(strPath);
}

// A module that is no interface: every guarded call fails, none crashes.
TEST_F(InterfaceControlTest, ControlWithoutInterfaceRefusesEveryCall) {
  auto ptrDevice = Open("S1");
  auto* pDevice = dynamic_cast<CQNDevice*>(ptrDevice.getPtr());
  QNSmartPtr<IQNFeatureControl> ptrControl(
      new CQNInterfaceFeatureControl(pDevice->__GetCDevice()->GetNodeMap(), pDevice->__GetCDevice()));
  std::string strText;
  std::uint64_t nSize = 4;
  char buffer[4];
  EXPECT_EQ(CodeOf([&] { ptrControl->IsImplemented("DeviceID"); }, &strText), -6);
  EXPECT_EQ(strText, "{The InterfacePointer object is invalid}");
  EXPECT_EQ(CodeOf([&] { ptrControl->ReadPort(0, buffer, &nSize); }), -6);
  EXPECT_EQ(CodeOf([&] { ptrControl->FeatureSave("/tmp/unused.cfg"); }), -6);
}

}  // namespace

#include "LogCapture.h"

namespace {

// The interface control registers and removes callbacks without a line, and its file check
// writes none; only its open check of the other calls logs the closed interface.
TEST_F(InterfaceControlTest, CallbacksAndFileChecksWriteNoLines) {
  const std::string strPath =
      (boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("vexa-if-%%%%%%.cfg")).string();
  auto ptrControl = ControlOf("NIC0");
  CCounter counter;
  {
    LogCapture log;
    void* hCallback = ptrControl->RegisterFeatureCallback("InterfaceID", &counter, nullptr);
    ptrControl->UnregisterFeatureCallback(hCallback);
    ptrControl->RegisterFeatureCallback("InterfaceID", &counter, nullptr);
    dynamic_cast<CQNFeatureControl*>(ptrControl.getPtr())->UnregisterAllFeatureCallback();
    EXPECT_EQ(log.Lines(), std::vector<std::string>{});
  }
  Factory().Uninit();
  Factory().Init();
  LogCapture log;
  std::string strText;
  EXPECT_EQ(CodeOf([&] { ptrControl->FeatureSave(strPath.c_str()); }, &strText), -6);
  EXPECT_EQ(strText, "{Interface object has been closed}");
  EXPECT_EQ(CodeOf([&] { ptrControl->FeatureLoadW(L"/tmp/none.cfg", false); }, &strText), -6);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{});
  char szID[8] = {};
  std::uint64_t nSize = sizeof szID;
  EXPECT_EQ(CodeOf([&] { ptrControl->ReadPort(0x000, szID, &nSize); }), -6);
  const std::vector<std::string> vecLines = log.Lines(log4cplus::ERROR_LOG_LEVEL);
  ASSERT_EQ(vecLines.size(), 1u);
  EXPECT_EQ(vecLines[0].substr(vecLines[0].find(";[DevID:")), ";[DevID:] Interface object has been closed");
  EXPECT_FALSE(boost::filesystem::exists(strPath));
}

}  // namespace
