// The device-offline event against the simulated producer: registration, the one pass over
// the callbacks when the device goes offline, and its teardown from every thread.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DeviceOfflineEvent.h"
#include "OfflineCallbacks.h"
#include "QnException.h"
#include "SimDevice.h"
#include "platform/Thread.h"

namespace {

class OfflineEvent : public SimDevice {
 protected:
  void SetUp() override {
    SimDevice::SetUp();
    m_pEvent = std::make_unique<CDeviceOfflineEvent>(m_pLib.get());
  }
  void TearDown() override {
    m_pEvent.reset();
    SimDevice::TearDown();
  }
  void* Register(const std::string& strName) {
    TestCallback callback(m_pLog, strName);
    return m_pEvent->RegisterDeviceOfflineCallback(&callback, m_hPort, kDeviceID);
  }
  void GoOfflineAndWaitForThePass() {
    ASSERT_EQ(Sim().SetOffline(kSerial, true), 0);
    ASSERT_TRUE(WaitFor([this] { return !m_pEvent->IsThreadRunning(); }));
  }

  std::shared_ptr<CallLog> m_pLog = std::make_shared<CallLog>();
  std::unique_ptr<CDeviceOfflineEvent> m_pEvent;
};

TEST_F(OfflineEvent, EveryRegistrationIsCalledOnceInOrderWhenTheDeviceGoesOffline) {
  void* hFirst = Register("a");
  void* hSecond = Register("a");
  Register("b");
  EXPECT_NE(hFirst, nullptr);
  EXPECT_NE(hFirst, hSecond);
  EXPECT_EQ(Sim().Count("GCRegisterEvent"), 1u);
  EXPECT_NE(m_pEvent->GetThreadId(), 0u);
  EXPECT_FALSE(m_pEvent->IsOffline());

  GoOfflineAndWaitForThePass();
  EXPECT_EQ(m_pLog->Calls(), (std::vector<std::string>{"a", "a", "b"}));
  EXPECT_TRUE(m_pEvent->IsOffline());

  // Stored after the pass, never called; the event is not waited for again.
  Register("late");
  EXPECT_FALSE(m_pEvent->IsThreadRunning());
  EXPECT_EQ(m_pLog->Calls().size(), 3u);

  m_pEvent->ShutDown();
  EXPECT_FALSE(m_pEvent->IsOffline());
  EXPECT_EQ(Sim().Count("GCUnregisterEvent"), 1u);
}

TEST_F(OfflineEvent, RemovedCallbacksAreNotCalledAndUnknownHandlesAreIgnored) {
  Register("a");
  void* hB = Register("b");
  Register("c");
  m_pEvent->UnRegisterDeviceOfflineCallback(hB, kDeviceID);
  m_pEvent->UnRegisterDeviceOfflineCallback(hB, kDeviceID);
  int nNotAHandle = 0;
  m_pEvent->UnRegisterDeviceOfflineCallback(&nNotAHandle, kDeviceID);
  m_pEvent->UnRegisterDeviceOfflineCallback(nullptr, kDeviceID);
  EXPECT_THROW(m_pEvent->RegisterDeviceOfflineCallback(nullptr, m_hPort, kDeviceID), CInvalidParameterError);

  GoOfflineAndWaitForThePass();
  EXPECT_EQ(m_pLog->Calls(), (std::vector<std::string>{"a", "c"}));
}

TEST_F(OfflineEvent, AFailingLaterRegistrationKeepsTheEventOfTheEarlierOnes) {
  Register("a");
  TestCallback refusing(m_pLog, "refused", true);
  EXPECT_THROW(m_pEvent->RegisterDeviceOfflineCallback(&refusing, m_hPort, kDeviceID), std::runtime_error);
  EXPECT_EQ(Sim().Count("GCUnregisterEvent"), 0u);
  EXPECT_TRUE(m_pEvent->IsEventRegistered());

  GoOfflineAndWaitForThePass();
  EXPECT_EQ(m_pLog->Calls(), (std::vector<std::string>{"a"}));
}

TEST_F(OfflineEvent, AFailingFirstRegistrationLeavesNothingBehind) {
  TestCallback refusing(m_pLog, "refused", true);
  EXPECT_THROW(m_pEvent->RegisterDeviceOfflineCallback(&refusing, m_hPort, kDeviceID), std::runtime_error);
  EXPECT_FALSE(m_pEvent->IsEventRegistered());
  EXPECT_EQ(m_pEvent->GetThreadId(), 0u);
  EXPECT_EQ(Sim().Count("GCUnregisterEvent"), 1u);

  // The producer refuses the event itself: nothing to undo at the producer.
  ASSERT_EQ(Sim().Inject("GCRegisterEvent", 1, GC_ERR_ERROR), 0);
  EXPECT_THROW(Register("a"), CUnexpectedError);
  EXPECT_FALSE(m_pEvent->IsEventRegistered());
  EXPECT_EQ(Sim().Count("GCUnregisterEvent"), 1u);

  Register("a");
  GoOfflineAndWaitForThePass();
  EXPECT_EQ(m_pLog->Calls(), (std::vector<std::string>{"a"}));
}

TEST_F(OfflineEvent, AProducerWithoutTheEventStoresCallbacksWithoutAThread) {
  Sim().SetEnabled("GCRegisterEvent", false);
  void* hCallback = Register("a");
  EXPECT_NE(hCallback, nullptr);
  EXPECT_TRUE(m_pEvent->IsEventRegistered());
  EXPECT_EQ(m_pEvent->GetThreadId(), 0u);
  Register("b");
  EXPECT_EQ(Sim().Count("GCRegisterEvent"), 1u);
  ASSERT_EQ(Sim().SetOffline(kSerial, true), 0);
  EXPECT_FALSE(m_pEvent->IsOffline());
  EXPECT_TRUE(m_pLog->Calls().empty());
}

TEST_F(OfflineEvent, ShutDownEndsTheWaitAndJoinsTheThreadWithoutCallingBack) {
  Register("a");
  ASSERT_NE(m_pEvent->GetThreadId(), 0u);
  m_pEvent->ShutDown();
  EXPECT_EQ(m_pEvent->GetThreadId(), 0u);
  EXPECT_FALSE(m_pEvent->IsThreadRunning());
  EXPECT_GE(Sim().Count("EventKill"), 1u);
  EXPECT_EQ(Sim().Count("GCUnregisterEvent"), 1u);
  ASSERT_EQ(Sim().SetOffline(kSerial, true), 0);
  EXPECT_TRUE(m_pLog->Calls().empty());
  m_pEvent->ShutDown();
  EXPECT_EQ(Sim().Count("GCUnregisterEvent"), 1u);
}

TEST_F(OfflineEvent, ShutDownJoinsTheThreadAlsoWhenTheProducerRefusesTheKill) {
  Register("a");
  ASSERT_EQ(Sim().Inject("EventKill", 1, GC_ERR_ERROR, 0), 0);
  m_pEvent->ShutDown();  // the unregistration ends the wait
  EXPECT_FALSE(m_pEvent->IsThreadRunning());
  EXPECT_EQ(m_pEvent->GetThreadId(), 0u);
  EXPECT_TRUE(m_pLog->Calls().empty());
}

TEST_F(OfflineEvent, AFailingWaitEndsTheThreadWithoutCallingBack) {
  ASSERT_EQ(Sim().Inject("EventGetData", 1, GC_ERR_ERROR), 0);
  Register("a");
  ASSERT_TRUE(WaitFor([this] { return !m_pEvent->IsThreadRunning(); }));
  ASSERT_EQ(Sim().SetOffline(kSerial, true), 0);
  EXPECT_FALSE(m_pEvent->IsOffline());
  EXPECT_TRUE(m_pLog->Calls().empty());
}

TEST_F(OfflineEvent, ACallbackThatThrowsEndsThePass) {
  m_pLog->onCall = [](const std::string& strName) {
    if (strName == "throws") throw std::runtime_error("handler failed");
  };
  Register("a");
  Register("throws");
  Register("c");
  GoOfflineAndWaitForThePass();
  EXPECT_EQ(m_pLog->Calls(), (std::vector<std::string>{"a"}));
  Register("d");  // the pass is over: registrations are accepted again
}

TEST_F(OfflineEvent, OtherThreadsAreRefusedSingleChangesAndWaitForThePassToRemoveAll) {
  Gate gate;
  m_pLog->onCall = [&gate](const std::string& strName) {
    if (strName == "a") gate.Enter();
  };
  void* hA = Register("a");
  Register("b");
  ASSERT_EQ(Sim().SetOffline(kSerial, true), 0);
  ASSERT_TRUE(gate.WaitEntered());

  EXPECT_TRUE(m_pEvent->IsOffline());
  // Each refusal names its own operation.
  auto refusal = [](const std::function<void()>& fn) -> std::string {
    try {
      fn();
    } catch (const CInvalidCallError& e) {
      return e.GetDescription();
    }
    return "not refused";
  };
  EXPECT_EQ(refusal([&] { Register("c"); }), "Can't register offline callback in callback");
  EXPECT_EQ(refusal([&] { m_pEvent->UnRegisterDeviceOfflineCallback(hA, kDeviceID); }),
            "Can't unregister offline callback in callback");
  // Removal of all and the shutdown wait for the pass, which calls "b" as well.
  std::atomic<bool> bDone{false};
  std::thread closer([&] {
    m_pEvent->UnRegisterAllDeviceOfflineCallback();
    m_pEvent->ShutDown();
    bDone = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(bDone.load());
  EXPECT_EQ(m_pLog->Calls(), std::vector<std::string>{});
  gate.Open();
  closer.join();
  EXPECT_EQ(m_pLog->Calls(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(m_pEvent->IsThreadRunning());  // joined by the shutdown
  EXPECT_EQ(Sim().Count("GCUnregisterEvent"), 1u);
}

// On its own thread a callback changes the list at once; the pass reads it again before each
// call, and a clone that removes itself stays valid until its call returns (ASan sees a use
// after free).
TEST_F(OfflineEvent, ACallbackMayChangeTheListOnItsOwnThread) {
  std::atomic<void*> hInner{nullptr};
  m_pLog->onCall = [this, &hInner](const std::string& strName) {
    if (strName == "a") hInner = Register("inner");
    if (strName == "inner") m_pEvent->UnRegisterDeviceOfflineCallback(hInner.load(), kDeviceID);
  };
  Register("a");
  GoOfflineAndWaitForThePass();
  EXPECT_EQ(m_pLog->Calls(), (std::vector<std::string>{"a", "inner"}));
  EXPECT_EQ(Sim().Count("GCRegisterEvent"), 1u);
  // What stays registered: "a" alone.
  m_pLog->calls.clear();
  m_pEvent->UnRegisterAllDeviceOfflineCallback();
}

// The producer's event is unregistered only after the thread has left its wait (a producer may
// free the event object there), also when EventKill does not wake the wait.
TEST_F(OfflineEvent, TheProducerEventIsUnregisteredOnlyAfterTheWaitEnded) {
  for (int i = 0; i < 20; ++i) {
    Register("a");
    m_pEvent->ShutDown();
  }
  EXPECT_EQ(Sim().Count("GCUnregisterEvent"), 20u);
  Sim().SetEnabled("EventKill", false);
  Register("a");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the thread is in its wait
  m_pEvent->ShutDown();
  EXPECT_FALSE(m_pEvent->IsThreadRunning());
  EXPECT_EQ(Sim().GetUnregisteredWhileWaiting(), 0u);
  EXPECT_TRUE(m_pLog->Calls().empty());
}

TEST_F(OfflineEvent, DestroyingTheObjectWaitsForARunningCallback) {
  Gate gate;
  m_pLog->onCall = [&gate](const std::string&) { gate.Enter(); };
  Register("a");
  ASSERT_EQ(Sim().SetOffline(kSerial, true), 0);
  ASSERT_TRUE(gate.WaitEntered());
  std::atomic<bool> bDestroyed{false};
  std::thread destroyer([&] {
    m_pEvent.reset();
    bDestroyed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(bDestroyed.load());
  gate.Open();
  destroyer.join();
  EXPECT_EQ(m_pLog->Calls(), (std::vector<std::string>{"a"}));
}

// What a device close does, issued from inside the offline callback on the offline thread.
TEST_F(OfflineEvent, ACallbackMayTearTheEventDownOnItsOwnThread) {
  std::atomic<bool> bThreadWasRunning{false};
  m_pLog->onCall = [this, &bThreadWasRunning](const std::string& strName) {
    if (strName != "closer") return;
    EXPECT_EQ(m_pEvent->GetThreadId(), vexa::platform::CurrentThreadId());
    m_pEvent->UnRegisterAllDeviceOfflineCallback();
    m_pEvent->ShutDown();
    bThreadWasRunning = m_pEvent->IsThreadRunning();
  };
  Register("closer");
  Register("after");
  GoOfflineAndWaitForThePass();
  EXPECT_TRUE(bThreadWasRunning);
  EXPECT_EQ(m_pLog->Calls(), (std::vector<std::string>{"closer"}));
  EXPECT_EQ(Sim().Count("GCUnregisterEvent"), 1u);
  m_pEvent.reset();  // joins the ended thread
}

}  // namespace
