// Offline callbacks of device modules: registration, the producer's offline notice, a failing
// registration that must keep the event of the earlier ones, and the keeper of offline event
// objects whose callback still runs when their device closes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "DeviceOfflineEvent.h"
#include "IDeviceOfflineCallback.h"
#include "InstanceEventFactory.h"
#include "LogCapture.h"
#include "TreeFixture.h"

namespace {

struct CallState {
  std::atomic<int> nCalls{0};
  std::mutex mutex;
  std::condition_variable cv;
  bool bBlock = false;
  bool bReleased = false;
  std::function<void()> onCall;  // runs on the offline thread before the callback blocks
};

class RecordingCallback : public IDeviceOfflineCallback {
 public:
  explicit RecordingCallback(std::shared_ptr<CallState> pState) : m_pState(std::move(pState)) {}
  IDeviceOfflineCallback* Clone() const override { return new RecordingCallback(m_pState); }
  void DoOnDeviceOfflineCallback() override {
    if (m_pState->onCall) m_pState->onCall();
    ++m_pState->nCalls;
    std::unique_lock<std::mutex> lock(m_pState->mutex);
    m_pState->cv.wait_for(lock, std::chrono::seconds(30), [this] { return !m_pState->bBlock || m_pState->bReleased; });
  }

 private:
  std::shared_ptr<CallState> m_pState;
};

template <typename Pred>
bool WaitFor(Pred pred) {
  for (int i = 0; i < 5000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return pred();
}

class OfflineCallbackTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    InitAndDiscover({"VexaSimCam.cti"});
    m_pDevice = DeviceByID("GEV-IF0", "GEV-DEV0");
    ASSERT_NE(m_pDevice, nullptr);
    m_pDevice->DoOpenDevice(DEVICE_ACCESS_CONTROL);
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(m_pState->mutex);
      m_pState->bReleased = true;
    }
    m_pState->cv.notify_all();
    WaitFor([] {
      try {
        CInstanceEventFactory::GetInstance()->CheckReleaseDeviceOfflineEvent();
        return true;
      } catch (const CUnexpectedError&) {
        return false;
      }
    });
    m_pDevice.reset();
    TreeTest::TearDown();
  }

  std::shared_ptr<CallState> m_pState = std::make_shared<CallState>();
  std::shared_ptr<CDevice> m_pDevice;
};

TEST_F(OfflineCallbackTest, EveryRegistrationIsCalledOnceWhenTheDeviceGoesOffline) {
  RecordingCallback callback(m_pState);
  void* hFirst = m_pDevice->RegisterDeviceOfflineCallback(&callback);
  void* hSecond = m_pDevice->RegisterDeviceOfflineCallback(&callback);
  EXPECT_NE(hFirst, hSecond);
  EXPECT_EQ(Sim("VexaSimCam.cti").Count("GCRegisterEvent"), 1u);
  EXPECT_NE(m_pDevice->GetOfflineEventThreadId(), 0u);
  EXPECT_FALSE(m_pDevice->IsDeviceOffline());
  Sim("VexaSimCam.cti").SetOffline("VX0001", true);
  EXPECT_TRUE(WaitFor([this] { return m_pState->nCalls == 2; }));
  EXPECT_TRUE(WaitFor([this] { return m_pDevice->IsDeviceOffline(); }));
  m_pDevice->DoCloseDevice();
  EXPECT_FALSE(m_pDevice->IsDeviceOffline());
  EXPECT_EQ(m_pState->nCalls, 2);
}

TEST_F(OfflineCallbackTest, FailingLaterRegistrationKeepsTheEventOfTheEarlierOnes) {
  RecordingCallback callback(m_pState);
  m_pDevice->RegisterDeviceOfflineCallback(&callback);
  EXPECT_THROW(m_pDevice->RegisterDeviceOfflineCallback(nullptr), CQnException);
  EXPECT_EQ(Sim("VexaSimCam.cti").Count("GCUnregisterEvent"), 0u);
  Sim("VexaSimCam.cti").SetOffline("VX0001", true);
  EXPECT_TRUE(WaitFor([this] { return m_pState->nCalls == 1; }));
}

TEST_F(OfflineCallbackTest, FailingFirstRegistrationUndoesTheEvent) {
  Sim("VexaSimCam.cti").Inject("GCRegisterEvent", 1, GC_ERR_IO);
  RecordingCallback callback(m_pState);
  EXPECT_THROW(m_pDevice->RegisterDeviceOfflineCallback(&callback), CUnexpectedError);
  EXPECT_EQ(m_pDevice->GetOfflineEventThreadId(), 0u);
  m_pDevice->RegisterDeviceOfflineCallback(&callback);
  EXPECT_EQ(Sim("VexaSimCam.cti").Count("GCRegisterEvent"), 2u);
}

// The log lines of the keeper that still holds a running callback, in order.
std::vector<std::string> KeeperBusyLines(const std::string& strDevice, const char* szFailText) {
  return {";[DevID:] OfflineCallback Thread resources are occupied",
          ";[DevID:" + strDevice + "] " + szFailText};
}

// The keeper's lines logged after the first nSkip lines, each without its process tag.
std::vector<std::string> KeeperLines(LogCapture& log, size_t nSkip) {
  std::vector<std::string> vecLines;
  const std::vector<std::string> vecAll = log.Lines();
  for (size_t i = nSkip; i < vecAll.size(); ++i) {
    const std::string& strLine = vecAll[i];
    if (strLine.find("occupied") == std::string::npos && strLine.find(" fail]") == std::string::npos) continue;
    const size_t nTag = strLine.find(';');
    vecLines.push_back(nTag == std::string::npos ? strLine : strLine.substr(nTag));
  }
  return vecLines;
}

// A close issued by the callback itself cannot wait for its own pass: the still-running event
// goes to the keeper. (A close from another thread waits for the pass instead.)
TEST_F(OfflineCallbackTest, CloseDuringACallbackHandsTheEventToTheKeeper) {
  LogCapture log;
  m_pState->bBlock = true;
  std::atomic<size_t> nBefore{0};
  m_pState->onCall = [this, &log, &nBefore] {
    nBefore = log.Lines().size();
    m_pDevice->DoCloseDevice();
  };
  RecordingCallback callback(m_pState);
  m_pDevice->RegisterDeviceOfflineCallback(&callback);
  Sim("VexaSimCam.cti").SetOffline("VX0001", true);
  ASSERT_TRUE(WaitFor([this] { return m_pState->nCalls == 1; }));

  EXPECT_FALSE(m_pDevice->IsOpen());
  EXPECT_EQ(CInstanceEventFactory::GetInstance()->GetKeptCount(), 1u);
  EXPECT_EQ(m_pDevice->GetOfflineEventThreadId(), 0u);
  std::vector<std::string> vecExpected =
      KeeperBusyLines(m_pDevice->GetDeviceInfo().strDisplayName, "[DoCloseDevice fail]");

  // Opening another device still succeeds while the kept callback runs, and says so.
  auto pOther = DeviceByID("GEV-IF1", "GEV-DEV2");
  pOther->DoOpenDevice(DEVICE_ACCESS_CONTROL);
  EXPECT_TRUE(pOther->IsOpen());
  EXPECT_EQ(CInstanceEventFactory::GetInstance()->GetKeptCount(), 1u);
  for (auto& strLine :
       KeeperBusyLines(pOther->GetDeviceInfo().strDisplayName, "[CheckReleaseDeviceOfflineEvent fail]"))
    vecExpected.push_back(strLine);
  EXPECT_EQ(KeeperLines(log, nBefore.load()), vecExpected);

  {
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    m_pState->bReleased = true;
  }
  m_pState->cv.notify_all();
  EXPECT_TRUE(WaitFor([] {
    try {
      CInstanceEventFactory::GetInstance()->CheckReleaseDeviceOfflineEvent();
      return true;
    } catch (const CUnexpectedError&) {
      return false;
    }
  }));
  EXPECT_EQ(CInstanceEventFactory::GetInstance()->GetKeptCount(), 0u);
  pOther->DoCloseDevice();
}

TEST_F(OfflineCallbackTest, UnregisteredCallbackIsNotCalled) {
  RecordingCallback callback(m_pState);
  void* hCallback = m_pDevice->RegisterDeviceOfflineCallback(&callback);
  m_pDevice->UnRegisterDeviceOfflineCallback(hCallback);
  m_pDevice->UnRegisterDeviceOfflineCallback(hCallback);
  Sim("VexaSimCam.cti").SetOffline("VX0001", true);
  EXPECT_TRUE(WaitFor([this] { return m_pDevice->IsDeviceOffline(); }));
  EXPECT_EQ(m_pState->nCalls, 0);
}

}  // namespace
