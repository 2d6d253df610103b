// An open device seen from its own remote-event thread, and the feature file of an open device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "DataStream.h"
#include "FeatureControl.h"
#include "QnException.h"
#include "TreeFixture.h"

namespace {

constexpr const char* kSerial = "VX0001";
constexpr uint64_t kExposureEndEvent = 0x9001;

bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// What a callback saw when it tried to close its own device.
struct SCloseAttempt {
  std::mutex mtx;
  std::string strRefusal;
  bool bOpenAfter = false;
  int64_t nFrameIDAfter = -1;
  std::atomic<bool> bDone{false};
};

class CClosingCallback : public IFeatureCallback {
 public:
  CClosingCallback(CDevice* pDevice, std::function<void()> close, std::shared_ptr<SCloseAttempt> pAttempt)
      : m_pDevice(pDevice), m_close(std::move(close)), m_pAttempt(std::move(pAttempt)) {}
  void DoOnFeatureCallback(GenApi::INode*) override {
    if (m_pAttempt->bDone) return;
    std::string strRefusal;
    try {
      m_close();
    } catch (const CInvalidCallError& e) {
      strRefusal = e.GetDescription();
    }
    // Everything the callback runs on must still be there.
    const int64_t nFrameID = m_pDevice->GetRemoteFeatureControl()->DoGetInt("EventExposureEndFrameID");
    {
      std::lock_guard<std::mutex> lock(m_pAttempt->mtx);
      m_pAttempt->strRefusal = strRefusal;
      m_pAttempt->bOpenAfter = m_pDevice->IsOpen();
      m_pAttempt->nFrameIDAfter = nFrameID;
    }
    m_pAttempt->bDone = true;
  }
  IFeatureCallback* Clone() const override { return new CClosingCallback(*this); }

 private:
  CDevice* m_pDevice;
  std::function<void()> m_close;
  std::shared_ptr<SCloseAttempt> m_pAttempt;
};

class DeviceEventCloseTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    InitAndDiscover({"VexaSimCam.cti"});
    m_pDevice = DeviceByID("GEV-IF0", "GEV-DEV0");
    ASSERT_NE(m_pDevice, nullptr);
    m_pDevice->DoOpenDevice(DEVICE_ACCESS_CONTROL);
  }
  void TearDown() override {
    if (m_pDevice) m_pDevice->DoCloseDevice();
    m_pDevice.reset();
    TreeTest::TearDown();
  }
  int32_t FireExposureEnd(uint64_t nFrameID) {
    uint8_t data[16] = {};
    std::memcpy(data + 8, &nFrameID, sizeof nFrameID);
    return Sim("VexaSimCam.cti").FireRemoteEvent(kSerial, kExposureEndEvent, data, sizeof data);
  }
  CFeatureControl& Remote() { return *m_pDevice->GetRemoteFeatureControl(); }

  std::shared_ptr<CDevice> m_pDevice;
};

// Each close that would reach the device: the device's own, its interface's, its system
// module's and the registry's.
class EventThreadCloseTest : public DeviceEventCloseTest, public ::testing::WithParamInterface<int> {
 protected:
  std::function<void()> Close() {
    CDevice* pDevice = m_pDevice.get();
    switch (GetParam()) {
      case 0: return [pDevice] { pDevice->DoCloseDevice(); };
      case 1: return [pDevice] { pDevice->GetParent()->DoCloseInterface(); };
      case 2: return [pDevice] { pDevice->GetParent()->GetParent()->DoCloseTL(); };
      case 3: return [] { CTLManager::GetInstance()->Uninit(); };
      default: return [] { CTLManager::GetInstance()->DoInitLogSystem(); };
    }
  }
};

TEST_P(EventThreadCloseTest, IsRefusedAndChangesNothing) {
  auto pAttempt = std::make_shared<SCloseAttempt>();
  CClosingCallback callback(m_pDevice.get(), Close(), pAttempt);
  Remote().DoRegisterFeatureCallback("EventExposureEndFrameID", &callback);
  m_pDevice->StartGetRemoteDeviceEventThread();
  ASSERT_NE(m_pDevice->GetRemoteDeviceEventThreadId(), 0u);
  ASSERT_EQ(FireExposureEnd(77), 0);
  ASSERT_TRUE(WaitFor([&] { return pAttempt->bDone.load(); }));
  {
    std::lock_guard<std::mutex> lock(pAttempt->mtx);
    EXPECT_EQ(pAttempt->strRefusal, "Can't close device in event callback");
    EXPECT_TRUE(pAttempt->bOpenAfter);
    EXPECT_EQ(pAttempt->nFrameIDAfter, 77);
  }
  EXPECT_TRUE(m_pDevice->IsOpen());
  EXPECT_TRUE(m_pDevice->GetParent()->IsOpen());
  EXPECT_TRUE(CTLManager::GetInstance()->IsInitialized());
  EXPECT_NE(m_pDevice->GetRemoteDeviceEventThreadId(), 0u);
  for (const char* szCall : {"DevClose", "IFClose", "TLClose", "GCCloseLib"})
    EXPECT_EQ(Sim("VexaSimCam.cti").Count(szCall), 0u) << szCall;

  // Any other thread still closes.
  Close()();
  EXPECT_FALSE(m_pDevice->IsOpen());
  if (GetParam() == 4) {
    EXPECT_TRUE(CTLManager::GetInstance()->IsInitialized());  // reopened
  }
  EXPECT_EQ(m_pDevice->GetRemoteDeviceEventThreadId(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Closes, EventThreadCloseTest, ::testing::Range(0, 5));

// Save, change, load: the device's own feature file brings the settings back.
TEST_F(DeviceEventCloseTest, FeatureFileOfTheDeviceRestoresItsSettings) {
  const int64_t nWidth = Remote().DoGetInt("Width");
  const double dExposure = Remote().DoGetFloat("ExposureTime");
  const std::string strUserID = Remote().DoGetString("DeviceUserID");
  std::ostringstream saved;
  EXPECT_THROW(m_pDevice->ExportFeatures(saved), std::runtime_error);  // the stream is not open yet
  const auto vecStreams = m_pDevice->GetDataStreamList();
  ASSERT_FALSE(vecStreams.empty());
  vecStreams.front()->DoOpenDataStream();
  Remote().DoSetInt("Width", 320);
  Remote().DoSetFloat("ExposureTime", 2500.0);
  Remote().DoSetString("DeviceUserID", "Saved");
  m_pDevice->ExportFeatures(saved);
  EXPECT_NE(saved.str().find("Width\t320"), std::string::npos);

  Remote().DoSetInt("Width", 160);
  Remote().DoSetFloat("ExposureTime", 9000.0);
  Remote().DoSetString("DeviceUserID", "Changed");
  std::istringstream in(saved.str());
  EXPECT_EQ(m_pDevice->ImportFeatures(in), std::vector<std::string>{});
  EXPECT_EQ(Remote().DoGetInt("Width"), 320);
  EXPECT_DOUBLE_EQ(Remote().DoGetFloat("ExposureTime"), 2500.0);
  EXPECT_EQ(Remote().DoGetString("DeviceUserID"), "Saved");
  Remote().DoSetInt("Width", nWidth);
  Remote().DoSetFloat("ExposureTime", dExposure);
  Remote().DoSetString("DeviceUserID", strUserID);
}

}  // namespace
