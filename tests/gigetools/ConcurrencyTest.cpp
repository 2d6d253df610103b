// The factory and its devices used from several threads at once: shutdown, the IP tools,
// opening, closing, configuration files and action commands racing each other. Each case
// slows one producer call down so that the race is met on purpose, and waits for the slowed
// call to be in progress before it starts the other side.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "Broadcast.h"
#include "Device.h"
#include "GigEToolsFixture.h"
#include "IDeviceOfflineCallbackHandler.h"
#include "IFeatureCallbackHandler.h"
#include "IQNFeatureControl.h"
#include "IQNStream.h"
#include "QNDevice.h"
#include "QNOwnerToken.h"
#include "UpdaterThread.h"

namespace {

constexpr std::uint64_t kBoundMs = 30000;  // what no case here may come near

// The public code of what the call throws; 0 when it succeeds.
int PublicCode(const std::function<void()>& call) {
  try {
    call();
  } catch (const CNimbraException& e) {
    return e.GetErrorCode();
  }
  return 0;
}

// Runs fn on its own thread; Code() waits (bounded) for its public code.
class Racer {
 public:
  explicit Racer(std::function<void()> fn)
      : m_future(std::async(std::launch::async, [fn] { return PublicCode(fn); })) {}
  int Code() {
    if (m_future.wait_for(std::chrono::milliseconds(kBoundMs)) != std::future_status::ready) {
      std::fprintf(stderr, "a racing call did not end: deadlock\n");
      std::abort();  // a hung test must not hang the suite
    }
    return m_future.get();
  }

 private:
  std::future<int> m_future;
};

class FactoryConcurrency : public GigEToolsFixture {
 protected:
  // Waits (bounded) until the producer has been entered once more than nBefore times.
  void WaitForCall(const char* szFunction, std::uint64_t nBefore) const {
    ASSERT_TRUE(PollUntil([&] { return Sim().GetCallCount(szFunction) > nBefore; }, kBoundMs)) << szFunction;
  }
  static CQNDevice& Impl(const QNSmartPtr<IQNDevice>& ptr) { return *dynamic_cast<CQNDevice*>(ptr.getPtr()); }
  void TearDown() override {
    Sim().Reset();
    // Workers given up on must leave the producer before it is unloaded.
    EXPECT_TRUE(PollUntil([] { return ReapAbandonedWorkerThreads() == 0; }, kBoundMs));
    GigEToolsFixture::TearDown();
  }
};

// The IP tool holds Uninit off for its whole run: its discovery works on interface node maps
// that Uninit frees.
TEST_F(FactoryConcurrency, UninitWaitsForARunningIpTool) {
  Start();
  Update();
  const std::uint64_t nBefore = Sim().GetCallCount("IFUpdateDeviceList");
  Sim().SetDelay("IFUpdateDeviceList", 300);
  Racer tool([] { CQNFactory::GetInstance().GigEForceIp("00-1A-2B-00-00-01", "192.168.10.99", "255.255.255.0", "192.168.10.254"); });
  WaitForCall("IFUpdateDeviceList", nBefore);
  Factory().Uninit();
  EXPECT_EQ(tool.Code(), 0);
  // After Uninit a tool fails cleanly.
  EXPECT_EQ(CodeOf([] { CQNFactory::GetInstance().GigEResetDevice("00-1A-2B-00-00-01", 1); }), -13);
}

// An open still inside the producer when Uninit begins: it closes what it opened and fails
// with -13, and nothing stays listed.
TEST_F(FactoryConcurrency, AnOpenOutlivedByUninitClosesItsDeviceAndFails) {
  Start();
  Update();
  const std::uint64_t nOpens = Sim().GetCallCount("IFOpenDevice");
  const std::uint64_t nCloses = Sim().GetCallCount("DevClose");
  Sim().SetDelay("IFOpenDevice", 300);
  Racer open([] { CQNFactory::GetInstance().OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL); });
  WaitForCall("IFOpenDevice", nOpens);
  Factory().Uninit();
  EXPECT_EQ(open.Code(), -13);
  EXPECT_EQ(Factory().__GetOpenDeviceCount(), 0u);
  EXPECT_EQ(Sim().GetCallCount("DevClose"), nCloses + 1);
}

// An open stuck in the producer longer than Uninit waits for opens: Uninit fails with -7 and
// closes nothing, and the open ends as if it had not been called.
TEST_F(FactoryConcurrency, UninitGivesUpOnAStuckOpenAndLeavesEverythingOpen) {
  Start();
  Update();
  QNSmartPtr<IQNDevice> ptrOther = Factory().OpenDeviceBySN("VX0002", QN_ACCESS_CONTROL);
  const std::uint64_t nPrevious = CQNFactory::SetOpenWaitMs(100);
  const std::uint64_t nOpens = Sim().GetCallCount("IFOpenDevice");
  Sim().SetDelay("IFOpenDevice", 1500);
  QNSmartPtr<IQNDevice> ptrDevice;
  Racer open([&] { ptrDevice = CQNFactory::GetInstance().OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL); });
  WaitForCall("IFOpenDevice", nOpens);
  std::string strText;
  EXPECT_EQ(CodeOf([] { CQNFactory::GetInstance().Uninit(); }, &strText), -7);
  EXPECT_EQ(strText, "Can't close while a call is in progress");
  Sim().SetDelay("IFOpenDevice", 0);
  CQNFactory::SetOpenWaitMs(nPrevious);
  EXPECT_EQ(CodeOf([&] { ptrOther->GetRemoteFeatureControl()->GetStringFeature("DeviceSerialNumber"); }), 0);
  EXPECT_EQ(open.Code(), 0);
  ASSERT_FALSE(ptrDevice.IsNull());
  EXPECT_TRUE(Factory().__IsOpenDevice(ptrDevice.getPtr()));
  EXPECT_EQ(CodeOf([] { CQNFactory::GetInstance().Uninit(); }), 0);
  EXPECT_EQ(Factory().__GetOpenDeviceCount(), 0u);
}

// A list update while an open is inside the producer unlinks the old records from their
// interfaces: the device keeps the interface object its open looked up.
TEST_F(FactoryConcurrency, AnOpenOverlappedByAnUpdateKeepsItsInterface) {
  Start();
  Update();
  const std::uint64_t nOpens = Sim().GetCallCount("IFOpenDevice");
  Sim().SetDelay("IFOpenDevice", 300);
  QNSmartPtr<IQNDevice> ptrDevice;
  Racer open([&] { ptrDevice = CQNFactory::GetInstance().OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL); });
  WaitForCall("IFOpenDevice", nOpens);
  EXPECT_EQ(Update(100).size(), 3u);
  EXPECT_EQ(open.Code(), 0);
  ASSERT_FALSE(ptrDevice.IsNull());
  QNSmartPtr<IQNInterface> ptrInterface;
  EXPECT_EQ(CodeOf([&] { ptrInterface = ptrDevice->GetParentInterface(); }), 0);
  ASSERT_FALSE(ptrInterface.IsNull());
  EXPECT_STREQ(ptrInterface->GetFeatureControl()->GetStringFeature("InterfaceID")->GetValue().c_str(), "GEV-IF0");
}

// A feature callback runs under its camera's node-map lock and opens another camera while a
// third camera's open is inside the producer and a list update runs: an open holds the device
// list only for its look-up, never while it builds node maps, so the two locks are never
// taken in both orders (ThreadSanitizer reports the inversion otherwise) and nothing hangs.
class OpeningFeatureHandler : public IFeatureCallbackHandler {
 public:
  void OnFeatureCallback(const VexaCPP::qnstring&, void*) override {
    if (m_bCalled.exchange(true)) return;
    m_nOpen = PublicCode([] {
      QNSmartPtr<IQNDevice> ptrDevice = CQNFactory::GetInstance().OpenDeviceBySN("VX0002", QN_ACCESS_CONTROL);
      ptrDevice->Close();
    });
  }
  std::atomic<bool> m_bCalled{false};
  std::atomic<int> m_nOpen{1};
};

TEST_F(FactoryConcurrency, AFeatureCallbackOpensWhileAnotherOpenAndAnUpdateRun) {
  Start();
  Update();
  QNSmartPtr<IQNDevice> ptrDevice = Factory().OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL);
  QNSmartPtr<IQNFeatureControl> ptrRemote = ptrDevice->GetRemoteFeatureControl();
  OpeningFeatureHandler handler;
  ptrRemote->RegisterFeatureCallback("Gain", &handler, nullptr);
  const std::uint64_t nOpens = Sim().GetCallCount("IFOpenDevice");
  Sim().SetDelay("IFOpenDevice", 300);
  Racer opening([] { CQNFactory::GetInstance().OpenDeviceBySN("VX0003", QN_ACCESS_CONTROL); });
  WaitForCall("IFOpenDevice", nOpens);
  Racer updating([] {
    VexaCPP::TList_vector list;
    CQNFactory::GetInstance().UpdateAllDeviceList(100, list);
  });
  Racer writing([&] { ptrRemote->GetFloatFeature("Gain")->SetValue(3.0); });
  EXPECT_EQ(writing.Code(), 0);
  EXPECT_EQ(opening.Code(), 0);
  EXPECT_EQ(updating.Code(), 0);
  EXPECT_TRUE(handler.m_bCalled);
  EXPECT_EQ(handler.m_nOpen, 0);
  Sim().SetDelay("IFOpenDevice", 0);
  ptrRemote = QNSmartPtr<IQNFeatureControl>();
  ptrDevice->Close();
}

// The feature files read the stream's node map (the device's export its first stream's, the
// stream control's save its own): the stream's Close waits for them.
TEST_F(FactoryConcurrency, StreamCloseWaitsForRunningFeatureFiles) {
  const std::string strPath = "/tmp/vexa-concurrency-" + std::to_string(getpid()) + ".txt";
  struct Case {
    const char* szName;
    std::function<void(IQNDevice&, IQNStream&)> fnFile;
    int nAfterClose;  // the same call once the stream is closed
  };
  const Case cases[] = {
      {"device export", [&](IQNDevice& device, IQNStream&) { device.ExportConfigFile(strPath.c_str()); }, -7},
      {"stream save",
       [&](IQNDevice&, IQNStream& stream) { stream.GetFeatureControl()->FeatureSave(strPath.c_str()); }, -6},
  };
  Start();
  Update();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    QNSmartPtr<IQNDevice> ptrDevice = Factory().OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL);
    QNSmartPtr<IQNStream> ptrStream = ptrDevice->OpenStream(0);
    QNSmartPtr<IQNFeatureControl> ptrStreamControl = ptrStream->GetFeatureControl();
    const std::uint64_t nReads = Sim().GetCallCount("GCReadPort");
    Sim().SetDelay("GCReadPort", 20);
    Racer filing([&] { c.fnFile(*ptrDevice, *ptrStream); });
    WaitForCall("GCReadPort", nReads);
    Racer closing([&] { ptrStream->Close(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a chance for the close to begin
    Sim().SetDelay("GCReadPort", 0);
    EXPECT_EQ(filing.Code(), 0);
    EXPECT_EQ(closing.Code(), 0);
    // Once closed, the call is refused cleanly.
    EXPECT_EQ(PublicCode([&] { c.fnFile(*ptrDevice, *ptrStream); }), c.nAfterClose);
    ptrDevice->Close();
  }
  std::remove(strPath.c_str());
}

// Uninit waits for feature reads in progress on a device and on an interface object: it frees
// their node maps.
TEST_F(FactoryConcurrency, UninitWaitsForFeatureReadsOnDevicesAndInterfaces) {
  struct Case {
    const char* szName;
    std::function<QNSmartPtr<IQNFeatureControl>(QNSmartPtr<IQNDevice>&)> fnControl;
  };
  const Case cases[] = {
      {"device", [](QNSmartPtr<IQNDevice>& ptrDevice) { return ptrDevice->GetRemoteFeatureControl(); }},
      {"interface", [](QNSmartPtr<IQNDevice>&) { return CQNFactory::GetInstance().GetInterface(1)->GetFeatureControl(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    Start();
    Update();
    QNSmartPtr<IQNDevice> ptrDevice = Factory().OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL);
    QNSmartPtr<IQNFeatureControl> ptrControl = c.fnControl(ptrDevice);
    const std::uint64_t nReads = Sim().GetCallCount("GCReadPort");
    Sim().SetDelay("GCReadPort", 300);
    Racer reading([&] {
      char buffer[4] = {};
      std::uint64_t nSize = sizeof buffer;
      ptrControl->ReadPort(0, buffer, &nSize);
    });
    WaitForCall("GCReadPort", nReads);
    Factory().Uninit();
    Sim().SetDelay("GCReadPort", 0);
    EXPECT_EQ(reading.Code(), 0);
    EXPECT_EQ(PublicCode([&] { ptrControl->IsImplemented("DeviceUserID"); }), -13);
  }
}

// A feature call stuck in the producer: the close gives up after the grace, fails with -7 and
// leaves the device open and usable; once the call has returned the close succeeds.
TEST_F(FactoryConcurrency, CloseGivesUpOnAStuckCallAndLeavesTheDeviceUsable) {
  Start();
  Update();
  QNSmartPtr<IQNDevice> ptrDevice = Factory().OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL);
  QNSmartPtr<IQNFeatureControl> ptrRemote = ptrDevice->GetRemoteFeatureControl();
  const std::uint64_t nPrevious = CQNOwnerToken::SetCloseGraceMs(100);
  const std::uint64_t nReads = Sim().GetCallCount("GCReadPort");
  Sim().SetDelay("GCReadPort", 1500);
  Racer reading([&] {
    char buffer[32] = {};
    std::uint64_t nSize = sizeof buffer;
    ptrRemote->ReadPort(0x060, buffer, &nSize);
  });
  WaitForCall("GCReadPort", nReads);
  std::string strText;
  EXPECT_EQ(CodeOf([&] { ptrDevice->Close(); }, &strText), -7);
  EXPECT_EQ(strText, "Can't close while a call is in progress");
  EXPECT_EQ(CodeOf([&] { CQNFactory::GetInstance().Uninit(); }), -7) << "Uninit leaves it open too";
  Sim().SetDelay("GCReadPort", 0);
  EXPECT_EQ(reading.Code(), 0);
  EXPECT_EQ(CodeOf([&] { ptrDevice->GetRemoteFeatureControl()->GetStringFeature("DeviceSerialNumber"); }), 0);
  EXPECT_EQ(CodeOf([&] { ptrDevice->Close(); }), 0);
  EXPECT_FALSE(Factory().__IsOpenDevice(ptrDevice.getPtr()));
  CQNOwnerToken::SetCloseGraceMs(nPrevious);
}

// An offline handler that opens a device and updates the list while its own device is being
// closed, by Close and by Uninit: nothing waits for itself.
class OpeningHandler : public IDeviceOfflineCallbackHandler {
 public:
  OpeningHandler(CQNDevice& device, bool bUpdate) : m_device(device), m_bUpdate(bUpdate) {}
  void OnDeviceOfflineCallback(void*) override {
    m_bEntered = true;
    // Until the other thread's close of this device has begun (it then waits for this pass).
    PollUntil([&] { return m_device.GetOwnerToken()->IsClosed(); }, kBoundMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a chance for it to reach the wait
    m_nOpen = PublicCode([] { CQNFactory::GetInstance().OpenDeviceBySN("VX0002", QN_ACCESS_CONTROL); });
    m_nReopen = PublicCode([] { CQNFactory::GetInstance().OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL); });
    if (m_bUpdate) m_nUpdate = PublicCode([] {
      VexaCPP::TList_vector list;
      CQNFactory::GetInstance().UpdateAllDeviceList(100, list);
    });
    m_bDone = true;
  }
  CQNDevice& m_device;
  const bool m_bUpdate;
  std::atomic<bool> m_bEntered{false}, m_bDone{false};
  std::atomic<int> m_nOpen{1}, m_nReopen{1}, m_nUpdate{1};
};

TEST_F(FactoryConcurrency, AnOfflineHandlerOpensWhileItsDeviceCloses) {
  Start();
  Update();
  QNSmartPtr<IQNDevice> ptrDevice = Factory().OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL);
  OpeningHandler handler(Impl(ptrDevice), false);
  ptrDevice->RegisterDeviceOfflineCallback(&handler, nullptr);
  Sim().SetDeviceOffline("VX0001", true);
  ASSERT_TRUE(PollUntil([&] { return handler.m_bEntered.load(); }, kBoundMs));
  Racer closing([&] { ptrDevice->Close(); });
  EXPECT_EQ(closing.Code(), 0);
  EXPECT_TRUE(handler.m_bDone);
  EXPECT_EQ(handler.m_nOpen, 0);    // nothing of the factory is held across the close
  EXPECT_EQ(handler.m_nReopen, -8);  // its own device: still open, and not waited for
  Sim().SetDeviceOffline("VX0001", false);
}

TEST_F(FactoryConcurrency, AnOfflineHandlerOpensWhileUninitClosesItsDevice) {
  Start();
  Update();
  QNSmartPtr<IQNDevice> ptrDevice = Factory().OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL);
  OpeningHandler handler(Impl(ptrDevice), true);
  ptrDevice->RegisterDeviceOfflineCallback(&handler, nullptr);
  Sim().SetDeviceOffline("VX0001", true);
  ASSERT_TRUE(PollUntil([&] { return handler.m_bEntered.load(); }, kBoundMs));
  Racer uninit([] { CQNFactory::GetInstance().Uninit(); });
  EXPECT_EQ(uninit.Code(), 0);
  EXPECT_TRUE(handler.m_bDone);
  EXPECT_EQ(handler.m_nOpen, -13);   // Uninit has begun
  EXPECT_EQ(handler.m_nReopen, -13);
  EXPECT_EQ(handler.m_nUpdate, -7);  // Uninit holds the update lock and waits for this pass
  EXPECT_EQ(Factory().__GetOpenDeviceCount(), 0u);
  Sim().SetDeviceOffline("VX0001", false);
}

// The handler calls Uninit while another thread closes its device: that close waits for this
// pass, so Uninit is refused instead of closing the producers under it.
class UninitHandler : public IDeviceOfflineCallbackHandler {
 public:
  explicit UninitHandler(CQNDevice& device) : m_device(device) {}
  void OnDeviceOfflineCallback(void*) override {
    m_bEntered = true;
    PollUntil([&] { return m_device.GetOwnerToken()->IsClosed(); }, kBoundMs);
    m_nUninit = PublicCode([] { CQNFactory::GetInstance().Uninit(); });
  }
  CQNDevice& m_device;
  std::atomic<bool> m_bEntered{false};
  std::atomic<int> m_nUninit{1};
};

TEST_F(FactoryConcurrency, AnOfflineHandlerCannotUninitUnderItsDevicesClose) {
  Start();
  Update();
  QNSmartPtr<IQNDevice> ptrDevice = Factory().OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL);
  UninitHandler handler(Impl(ptrDevice));
  ptrDevice->RegisterDeviceOfflineCallback(&handler, nullptr);
  Sim().SetDeviceOffline("VX0001", true);
  ASSERT_TRUE(PollUntil([&] { return handler.m_bEntered.load(); }, kBoundMs));
  Racer closing([&] { ptrDevice->Close(); });
  EXPECT_EQ(closing.Code(), 0);
  EXPECT_EQ(handler.m_nUninit, -7);
  EXPECT_EQ(CodeOf([] { CQNFactory::GetInstance().GetInterface(1); }), 0) << "still initialised";
  Sim().SetDeviceOffline("VX0001", false);
}

// The handler calls Uninit while another camera's open is stuck in the producer: an open may
// be waiting for the handler's thread, so Uninit waits for it one slice at most and is refused,
// and everything stays open and usable.
class UninitOnCueHandler : public IDeviceOfflineCallbackHandler {
 public:
  void OnDeviceOfflineCallback(void*) override {
    if (m_bEntered.exchange(true)) return;
    PollUntil([&] { return m_bGo.load(); }, kBoundMs);
    try {
      CQNFactory::GetInstance().Uninit();
      m_nUninit = 0;
    } catch (const CNimbraException& e) {
      m_strText = e.what();
      m_nUninit = e.GetErrorCode();
    }
    m_bDone = true;
  }
  std::atomic<bool> m_bEntered{false}, m_bGo{false}, m_bDone{false};
  std::atomic<int> m_nUninit{1};
  std::string m_strText;
};

TEST_F(FactoryConcurrency, AnOfflineHandlersUninitIsRefusedWhileAnOpenIsStuck) {
  Start();
  Update();
  QNSmartPtr<IQNDevice> ptrDevice = Factory().OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL);
  UninitOnCueHandler handler;
  ptrDevice->RegisterDeviceOfflineCallback(&handler, nullptr);
  Sim().SetDeviceOffline("VX0001", true);
  ASSERT_TRUE(PollUntil([&] { return handler.m_bEntered.load(); }, kBoundMs));
  const std::uint64_t nOpens = Sim().GetCallCount("IFOpenDevice");
  Sim().SetDelay("IFOpenDevice", 5000);
  QNSmartPtr<IQNDevice> ptrOther;
  Racer open([&] { ptrOther = CQNFactory::GetInstance().OpenDeviceBySN("VX0002", QN_ACCESS_CONTROL); });
  WaitForCall("IFOpenDevice", nOpens);
  handler.m_bGo = true;
  ASSERT_TRUE(PollUntil([&] { return handler.m_bDone.load(); }, kBoundMs));
  EXPECT_EQ(handler.m_nUninit, -7);
  EXPECT_EQ(handler.m_strText, "{Can't close device in event callback}");
  EXPECT_EQ(CodeOf([] { CQNFactory::GetInstance().GetInterface(1); }), 0) << "still initialised";
  EXPECT_TRUE(Factory().__IsOpenDevice(ptrDevice.getPtr()));
  Sim().SetDelay("IFOpenDevice", 0);
  EXPECT_EQ(open.Code(), 0);
  ASSERT_FALSE(ptrOther.IsNull());
  EXPECT_TRUE(Factory().__IsOpenDevice(ptrOther.getPtr()));
  Sim().SetDeviceOffline("VX0001", false);
}

// The handler closes its own device and runs on for a while: a Close on another thread
// returns only after the handler has returned (the host frees its handler then).
class SelfClosingHandler : public IDeviceOfflineCallbackHandler {
 public:
  explicit SelfClosingHandler(QNSmartPtr<IQNDevice> ptrDevice) : m_ptrDevice(std::move(ptrDevice)) {}
  void OnDeviceOfflineCallback(void*) override {
    if (m_bClosed.exchange(true)) return;
    m_nClose = PublicCode([&] { m_ptrDevice->Close(); });
    m_bClosedInside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // still in the handler
    m_bDone = true;
  }
  QNSmartPtr<IQNDevice> m_ptrDevice;
  std::atomic<bool> m_bClosed{false}, m_bClosedInside{false}, m_bDone{false};
  std::atomic<int> m_nClose{1};
};

TEST_F(FactoryConcurrency, ACloseReturnsAfterTheOfflineHandlerThatClosedItsDevice) {
  Start();
  Update();
  QNSmartPtr<IQNDevice> ptrDevice = Factory().OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL);
  SelfClosingHandler handler(ptrDevice);
  ptrDevice->RegisterDeviceOfflineCallback(&handler, nullptr);
  Sim().SetDeviceOffline("VX0001", true);
  ASSERT_TRUE(PollUntil([&] { return handler.m_bClosedInside.load(); }, kBoundMs));
  Racer closing([&] { ptrDevice->Close(); });
  EXPECT_EQ(closing.Code(), 0);
  EXPECT_TRUE(handler.m_bDone) << "the close returned while the handler still ran";
  EXPECT_EQ(handler.m_nClose, 0);
  Sim().SetDeviceOffline("VX0001", false);
}

// A device that vanished from its interface's list while open is released with the module
// tree at Uninit (it refers back to its interface, and that to its system module).
TEST_F(FactoryConcurrency, UninitReleasesADeviceThatVanishedWhileOpen) {
  Start();
  Update();
  QNSmartPtr<IQNDevice> ptrDevice = Factory().OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL);
  std::weak_ptr<CDevice> pWeak = Impl(ptrDevice).GetCDevice();
  ASSERT_FALSE(pWeak.expired());
  Sim().SetDeviceOffline("VX0001", true);
  Update();
  Sim().SetDeviceOffline("VX0001", false);
  Factory().Uninit();
  ptrDevice = QNSmartPtr<IQNDevice>();
  EXPECT_TRUE(pWeak.expired()) << "the module tree outlived Uninit";
}

using Result = GenTL::Client::S_GIGE_ACTION_COMMAND_RESULT;

// A card that does not answer: the command ends after its time-out and the grace with -14,
// and the update lock is free again.
TEST_F(FactoryConcurrency, AnActionCommandGivesUpOnAHungInterface) {
  Start(kTwoCards);
  Update();
  const std::uint64_t nPrevious = SetActionCommandGraceMs(50);
  Sim().SetDelay("IFIssueActionCommand", 1500);
  Result results[8] = {};
  std::uint32_t nCount = 8;
  EXPECT_EQ(CodeOf([&] {
              Factory().GigEIssueActionCommand(1, 1, 1, "255.255.255.255", "", 100, &nCount, results);
            }),
            -14);
  EXPECT_EQ(nCount, 8u) << "the caller's count stays as it was";
  VexaCPP::TList_vector list;
  EXPECT_EQ(CodeOf([&] { Factory().UpdateAllDeviceList(100, list); }), 0);
  Sim().SetDelay("IFIssueActionCommand", 0);
  SetActionCommandGraceMs(nPrevious);
}

// The host's capacity bounds the copy only: a capacity far beyond what the cards can answer
// allocates nothing of that size, and every acknowledgement arrives.
TEST_F(FactoryConcurrency, AHugeCapacityDoesNotSizeTheAcknowledgementArrays) {
  Start(kTwoCards);
  Update();
  Result results[8] = {};
  std::uint32_t nCount = 0xFFFFFFFFu;  // more than the array holds: only five are ever written
  EXPECT_EQ(CodeOf([&] {
              Factory().GigEIssueActionCommand(1, 1, 1, "255.255.255.255", "", 100, &nCount, results);
            }),
            0);
  EXPECT_EQ(nCount, 5u);
}

}  // namespace
