// The event objects as the device module uses them: offline callbacks through CDevice, the
// close of a device while its offline thread waits or calls back (also from inside the
// callback), and camera events reaching the remote feature control's callbacks.
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "CtiRetrival.h"
#include "Device.h"
#include "FeatureControl.h"
#include "InstanceEventFactory.h"
#include "Interface.h"
#include "OfflineCallbacks.h"
#include "QnException.h"
#include "SimDevice.h"
#include "TL.h"
#include "TLManager.h"
#include "platform/Thread.h"

namespace {

constexpr const char* kSerial = "VX0001";

class DeviceEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pControl = std::make_unique<SimControl>(CCtiRetrival::RetrieveCtiFiles({"VexaSimCam.cti"}).at(0));
    m_pControl->Reset();
    CTLManager::GetInstance()->DoInit({"VexaSimCam.cti"});
    for (const auto& pTL : CTLManager::GetInstance()->GetTLList()) {
      bool bChanged = false;
      pTL->DoUpdateInterfaceList(0, &bChanged);
      for (const auto& pInterface : pTL->GetInterfaceList()) {
        if (pInterface->GetInterfaceInfo().strInterfaceID != "GEV-IF0") continue;
        pInterface->DoUpdateDeviceList(100, &bChanged);
        for (const auto& p : pInterface->GetDeviceList()) {
          if (p->GetDeviceInfo().strDeviceID == "GEV-DEV0") m_pDevice = p;
        }
      }
    }
    ASSERT_TRUE(m_pDevice);
    m_pDevice->DoOpenDevice(DEVICE_ACCESS_CONTROL);
  }
  void TearDown() override {
    if (m_pDevice) m_pDevice->DoCloseDevice();
    m_pDevice.reset();
    CTLManager::GetInstance()->Uninit();
    m_pControl->SetOffline(kSerial, false);
    m_pControl->Reset();
    m_pControl.reset();
  }
  void* Register(const std::string& strName) {
    TestCallback callback(m_pLog, strName);
    return m_pDevice->RegisterDeviceOfflineCallback(&callback);
  }
  static CInstanceEventFactory& Keeper() { return *CInstanceEventFactory::GetInstance(); }

  std::unique_ptr<SimControl> m_pControl;
  std::shared_ptr<CDevice> m_pDevice;
  std::shared_ptr<CallLog> m_pLog = std::make_shared<CallLog>();
};

TEST_F(DeviceEvents, OfflineCallbacksRunOnceOnTheDevicesOfflineThread) {
  std::atomic<uint32_t> nCallerThread{0};
  m_pLog->onCall = [&](const std::string&) { nCallerThread = vexa::platform::CurrentThreadId(); };
  Register("a");
  Register("b");
  const uint32_t nOfflineThread = m_pDevice->GetOfflineEventThreadId();
  ASSERT_NE(nOfflineThread, 0u);
  ASSERT_EQ(m_pControl->SetOffline(kSerial, true), 0);
  ASSERT_TRUE(WaitFor([this] { return m_pLog->Calls().size() == 2; }));
  EXPECT_EQ(nCallerThread.load(), nOfflineThread);
  EXPECT_TRUE(m_pDevice->IsDeviceOffline());
  m_pDevice->DoCloseDevice();
  EXPECT_FALSE(m_pDevice->IsDeviceOffline());
  EXPECT_EQ(m_pLog->Calls(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(DeviceEvents, AFailingSecondRegistrationKeepsTheDevicesOfflineEvent) {
  Register("a");
  TestCallback refusing(m_pLog, "refused", true);
  EXPECT_THROW(m_pDevice->RegisterDeviceOfflineCallback(&refusing), std::runtime_error);
  EXPECT_EQ(m_pControl->Count("GCUnregisterEvent"), 0u);
  ASSERT_EQ(m_pControl->SetOffline(kSerial, true), 0);
  ASSERT_TRUE(WaitFor([this] { return m_pLog->Calls().size() == 1; }));
}

TEST_F(DeviceEvents, CloseEndsAWaitingOfflineThreadAndJoinsIt) {
  Register("a");
  ASSERT_NE(m_pDevice->GetOfflineEventThreadId(), 0u);
  m_pDevice->DoCloseDevice();
  EXPECT_EQ(m_pDevice->GetOfflineEventThreadId(), 0u);
  EXPECT_EQ(Keeper().GetKeptCount(), 0u);
  EXPECT_EQ(m_pControl->Count("GCUnregisterEvent"), 1u);
  EXPECT_TRUE(m_pLog->Calls().empty());
}

TEST_F(DeviceEvents, ACallbackMayCloseItsOwnDevice) {
  std::atomic<size_t> nKeptInCallback{0};
  m_pLog->onCall = [&](const std::string& strName) {
    if (strName != "closer") return;
    m_pDevice->DoCloseDevice();
    nKeptInCallback = Keeper().GetKeptCount();
  };
  Register("closer");
  Register("after");
  ASSERT_EQ(m_pControl->SetOffline(kSerial, true), 0);
  ASSERT_TRUE(WaitFor([this] { return !m_pLog->Calls().empty(); }));
  EXPECT_FALSE(m_pDevice->IsOpen());
  EXPECT_EQ(nKeptInCallback.load(), 1u);  // the still-running event went to the keeper
  EXPECT_EQ(m_pLog->Calls(), (std::vector<std::string>{"closer"}));
  // Once its thread has ended, the keeper lets the object go.
  ASSERT_TRUE(WaitFor([] {
    try {
      Keeper().CheckReleaseDeviceOfflineEvent();
      return true;
    } catch (const CQnException&) {
      return false;
    }
  }));
  EXPECT_EQ(Keeper().GetKeptCount(), 0u);
}

// A close from another thread waits for the running pass, which calls every callback it
// started with; nothing is left to the keeper.
TEST_F(DeviceEvents, CloseFromAnotherThreadWaitsForTheRunningPass) {
  Gate gate;
  m_pLog->onCall = [&gate](const std::string& strName) {
    if (strName == "a") gate.Enter();
  };
  Register("a");
  Register("b");
  ASSERT_EQ(m_pControl->SetOffline(kSerial, true), 0);
  ASSERT_TRUE(gate.WaitEntered());
  std::atomic<bool> bClosed{false};
  std::thread closer([&] {
    m_pDevice->DoCloseDevice();
    bClosed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(bClosed.load());
  gate.Open();
  closer.join();
  EXPECT_FALSE(m_pDevice->IsOpen());
  EXPECT_EQ(Keeper().GetKeptCount(), 0u);
  EXPECT_EQ(m_pLog->Calls(), (std::vector<std::string>{"a", "b"}));
}

// A producer whose EventKill does not wake the offline wait: the close still ends, after at
// most one wait slice, and the event is unregistered only after the wait.
TEST_F(DeviceEvents, CloseEndsAnOfflineWaitThatTheKillDoesNotWake) {
  m_pControl->SetEntryPointEnabled("EventKill", false);
  Register("a");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the thread is in its wait
  std::atomic<bool> bClosed{false};
  std::thread closer([&] {
    m_pDevice->DoCloseDevice();
    bClosed = true;
  });
  const bool bEnded = WaitFor([&] { return bClosed.load(); });
  if (!bEnded) m_pControl->SetEntryPointEnabled("EventKill", true);
  closer.join();
  EXPECT_TRUE(bEnded);
  EXPECT_EQ(m_pControl->GetUnregisteredWhileWaiting(), 0u);
  EXPECT_TRUE(m_pLog->Calls().empty());
}

struct FeatureCalls : public IFeatureCallback {
  explicit FeatureCalls(std::shared_ptr<std::atomic<int>> pCount) : m_pCount(std::move(pCount)) {}
  void DoOnFeatureCallback(GenApi::INode*) override { ++*m_pCount; }
  IFeatureCallback* Clone() const override { return new FeatureCalls(m_pCount); }
  std::shared_ptr<std::atomic<int>> m_pCount;
};

TEST_F(DeviceEvents, CameraEventsReachTheRemoteFeatureCallbacksUntilTheDeviceCloses) {
  auto pCount = std::make_shared<std::atomic<int>>(0);
  FeatureCalls callback(pCount);
  m_pDevice->GetRemoteFeatureControl()->DoRegisterFeatureCallback("EventExposureEndFrameID", &callback);
  m_pDevice->StartGetRemoteDeviceEventThread();
  ASSERT_NE(m_pDevice->GetRemoteDeviceEventThreadId(), 0u);
  uint8_t data[16] = {};
  const uint64_t nFrameID = 1234;
  std::memcpy(data + 8, &nFrameID, 8);
  ASSERT_EQ(m_pControl->Fire(kSerial, 0x9001, data, sizeof(data)), 0);
  ASSERT_TRUE(WaitFor([&] { return pCount->load() == 1; }));
  EXPECT_EQ(m_pDevice->GetRemoteFeatureControl()->DoGetInt("EventExposureEndFrameID"), 1234);
  m_pDevice->DoCloseDevice();
  EXPECT_EQ(m_pDevice->GetRemoteDeviceEventThreadId(), 0u);
  EXPECT_EQ(m_pControl->Fire(kSerial, 0x9001, data, sizeof(data)), GC_ERR_NOT_AVAILABLE);
}

}  // namespace
