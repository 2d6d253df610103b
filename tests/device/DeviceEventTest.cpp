// The device's remote-device event queue and its offline handlers.
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "DeviceFixture.h"

namespace {

// Waits up to about two seconds. The condition is evaluated once more after the loop, so one that
// fires events does so at least twice when it succeeds.
bool WaitFor(const std::function<bool()>& fnDone) {
  for (int i = 0; i < 400 && !fnDone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return fnDone();
}

class COfflineRecorder : public IDeviceOfflineCallbackHandler {
 public:
  // The lock covers just the list. The hook and the throw come after it is released, so the test
  // thread can call Params while a hook is still busy.
  void OnDeviceOfflineCallback(void* pUserParam) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_vecParams.push_back(pUserParam);
    }
    if (m_fnInside) m_fnInside();
    // An int is not a std::exception, so the caller needs a catch-all to contain it.
    if (m_bThrow) throw 42;
  }
  // Returns a copy made under the lock, since the handler may append from another thread at the
  // same time.
  std::vector<void*> Params() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecParams;
  }
  std::function<void()> m_fnInside;
  bool m_bThrow = false;

 private:
  std::mutex m_mutex;
  std::vector<void*> m_vecParams;
};

class CNoop : public IFeatureCallbackHandler {
 public:
  void OnFeatureCallback(const VexaCPP::qnstring&, void*) override {}
};

TEST_F(DeviceFixture, OfflineHandlersRunOnceInOrderAndRefuseChangesFromInside) {
  auto ptrDevice = Open("S1");
  COfflineRecorder thrower, recorder;
  thrower.m_bThrow = true;
  int nFirst = 0, nSecond = 0;
  std::atomic<int> nRegisterCode{0}, nUnregisterCode{0};
  void* hThrower = ptrDevice->RegisterDeviceOfflineCallback(&thrower, &nFirst);
  void* hRecorder = ptrDevice->RegisterDeviceOfflineCallback(&recorder, &nSecond);
  void* hNull = ptrDevice->RegisterDeviceOfflineCallback(&recorder, nullptr);
  EXPECT_NE(hThrower, hRecorder);
  // On the recorder's first call, hNull has not had its turn yet. Its nullptr entry in the list
  // afterwards shows that the refused removal left it registered.
  recorder.m_fnInside = [&] {
    nRegisterCode = CodeOf([&] { ptrDevice->RegisterDeviceOfflineCallback(&recorder, nullptr); });
    nUnregisterCode = CodeOf([&] { ptrDevice->UnregisterDeviceOfflineCallback(hNull); });
  };
  Sim().SetDeviceOffline("S1", true);
  // Two entries are expected because the recorder is registered twice. The thrower comes first, so
  // they also show that its exception does not stop the handlers after it.
  ASSERT_TRUE(WaitFor([&] { return recorder.Params().size() == 2; }));
  EXPECT_EQ(thrower.Params(), std::vector<void*>{&nFirst});
  EXPECT_EQ(recorder.Params(), (std::vector<void*>{&nSecond, nullptr}));
  EXPECT_EQ(nRegisterCode, -7);
  EXPECT_EQ(nUnregisterCode, -7);
  ptrDevice->Close();
  EXPECT_EQ(CodeOf([&] { ptrDevice->RegisterDeviceOfflineCallback(&recorder, nullptr); }), -6);
  EXPECT_EQ(CodeOf([&] { ptrDevice->UnregisterDeviceOfflineCallback(hRecorder); }), -6);
}

TEST_F(DeviceFixture, OfflineRegistrationArguments) {
  auto ptrDevice = Open("S1");
  COfflineRecorder recorder;
  std::string strText;
  EXPECT_EQ(CodeOf([&] { ptrDevice->RegisterDeviceOfflineCallback(nullptr, nullptr); }, &strText), -5);
  EXPECT_EQ(strText, "{NULL Pointer}");
  EXPECT_EQ(CodeOf([&] { ptrDevice->UnregisterDeviceOfflineCallback(nullptr); }), -5);
  void* hCallback = ptrDevice->RegisterDeviceOfflineCallback(&recorder, nullptr);
  ptrDevice->UnregisterDeviceOfflineCallback(hCallback);
  // Removing a handle twice, or passing a pointer that was never a handle as below, is ignored
  // without an error; null is the case that gives -5.
  ptrDevice->UnregisterDeviceOfflineCallback(hCallback);
  int nForeign = 0;
  ptrDevice->UnregisterDeviceOfflineCallback(&nForeign);
  Sim().SetDeviceOffline("S1", true);
  // A callback that must not come cannot be waited for, so the test gives it 50 ms to appear.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(recorder.Params().empty());
}

// The layer lets the handler finish; the device then ends closed.
TEST_F(DeviceFixture, CloseFromAnOfflineHandlerIsAllowed) {
  auto ptrDevice = Open("S1");
  COfflineRecorder recorder;
  // Starts at 1 so that the wait below can tell a finished close from one not yet tried, as 0 is
  // the expected result.
  std::atomic<int> nCloseCode{1};
  recorder.m_fnInside = [&] { nCloseCode = CodeOf([&] { ptrDevice->Close(); }); };
  ptrDevice->RegisterDeviceOfflineCallback(&recorder, nullptr);
  Sim().SetDeviceOffline("S1", true);
  ASSERT_TRUE(WaitFor([&] { return nCloseCode != 1; }));
  EXPECT_EQ(nCloseCode, 0);
  EXPECT_EQ(CodeOf([&] { ptrDevice->GetStreamCount(); }), -6);
  Sim().SetDeviceOffline("S1", false);
  // Opening the camera again while the old device object is still held shows that the close from
  // the handler really released it.
  EXPECT_FALSE(Open("S1").IsNull());
}

TEST_F(DeviceFixture, EventQueueCountsAndFlushesWaitingEvents) {
  auto ptrDevice = Open("S1");
  EXPECT_EQ(ptrDevice->GetEventNumInQueue(), 0u);
  // Flushing an empty queue must be harmless.
  ptrDevice->FlushEvent();
  CNoop noop;
  // The handler does nothing; it is there so that the event feature has a registration before
  // events are fired.
  ptrDevice->GetRemoteFeatureControl()->RegisterFeatureCallback("EventExposureEndFrameID", &noop, nullptr);
  // The event thread is held in its fetch, so the events stay queued.
  Sim().SetDelay("EventGetData", 500);
  std::uint8_t data[16] = {};
  // Retried until the simulator accepts the event. Because WaitFor repeats a successful condition,
  // at least two events are in before the three below.
  ASSERT_TRUE(WaitFor([&] { return Sim().FireRemoteEvent("S1", 0x9001, data, sizeof data) == 0; }));
  for (int i = 0; i < 3; ++i) Sim().FireRemoteEvent("S1", 0x9001, data, sizeof data);
  // At least five events were fired if all were accepted. The event thread may already have taken
  // some, so the test asks for a minimum of two and not an exact count.
  EXPECT_GE(ptrDevice->GetEventNumInQueue(), 2u);
  ptrDevice->FlushEvent();
  EXPECT_EQ(ptrDevice->GetEventNumInQueue(), 0u);
  Sim().SetDelay("EventGetData", 0);
  ptrDevice->Close();
  EXPECT_EQ(CodeOf([&] { ptrDevice->GetEventNumInQueue(); }), -6);
  EXPECT_EQ(CodeOf([&] { ptrDevice->FlushEvent(); }), -6);
}

}  // namespace
