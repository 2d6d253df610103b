// The remote-device event thread against the simulated producer: camera events reach the
// remote node map and its feature callbacks; start, stop and the producer's failures.
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <GenApi/GenApi.h>

#include "DebugTrace.h"
#include "FeatureControl.h"
#include "QnException.h"
#include "RemoteDeviceEvent.h"
#include "SimDevice.h"
#include "platform/DebugOutput.h"
#include "platform/Thread.h"

namespace {

constexpr uint64_t kExposureEnd = 0x9001;

struct FeatureLog {
  std::atomic<int> nCalls{0};
  std::function<void()> onCall;
};

class TestFeatureCallback : public IFeatureCallback {
 public:
  explicit TestFeatureCallback(std::shared_ptr<FeatureLog> pLog) : m_pLog(std::move(pLog)) {}
  void DoOnFeatureCallback(GenApi::INode*) override {
    if (m_pLog->onCall) m_pLog->onCall();
    ++m_pLog->nCalls;
  }
  IFeatureCallback* Clone() const override { return new TestFeatureCallback(m_pLog); }

 private:
  std::shared_ptr<FeatureLog> m_pLog;
};

class RemoteEvent : public SimDevice {
 protected:
  void SetUp() override {
    SimDevice::SetUp();
    m_pFeatures = std::make_unique<CFeatureControl>(m_pRemote->GetNodeMap(), kDeviceID);
    m_pEvent = std::make_unique<CRemoteDeviceEvent>(m_pLib.get());
    TestFeatureCallback callback(m_pLog);
    m_pFeatures->DoRegisterFeatureCallback("EventExposureEndTimestamp", &callback);
  }
  void TearDown() override {
    m_pEvent.reset();
    m_pFeatures.reset();
    SimDevice::TearDown();
  }
  void Start() { m_pEvent->StartGetRemoteDeviceEventThread(m_hDevice, m_pRemote->GetNodeMap()); }
  // Fires ExposureEnd with this time stamp and frame ID.
  int32_t Fire(uint64_t nTimestamp, uint64_t nFrameID = 7) {
    uint8_t data[16];
    std::memcpy(data, &nTimestamp, 8);
    std::memcpy(data + 8, &nFrameID, 8);
    return Sim().Fire(kSerial, kExposureEnd, data, sizeof(data));
  }
  bool WaitForCalls(int nCalls) {
    return WaitFor([&] { return m_pLog->nCalls.load() >= nCalls; });
  }
  int64_t Timestamp() { return m_pFeatures->DoGetInt("EventExposureEndTimestamp"); }

  std::shared_ptr<FeatureLog> m_pLog = std::make_shared<FeatureLog>();
  std::unique_ptr<CFeatureControl> m_pFeatures;
  std::unique_ptr<CRemoteDeviceEvent> m_pEvent;
};

TEST_F(RemoteEvent, EventDataReachesTheNodeMapAndItsFeatureCallbacks) {
  Start();
  ASSERT_TRUE(m_pEvent->IsStarted());
  EXPECT_NE(m_pEvent->GetThreadId(), 0u);
  ASSERT_EQ(Fire(0x1122334455667788ull, 41), 0);
  ASSERT_TRUE(WaitForCalls(1));
  EXPECT_EQ(Timestamp(), 0x1122334455667788ll);
  EXPECT_EQ(m_pFeatures->DoGetInt("EventExposureEndFrameID"), 41);

  ASSERT_EQ(Fire(99), 0);
  ASSERT_TRUE(WaitForCalls(2));
  EXPECT_EQ(Timestamp(), 99);
  // An ID that no port of the map knows is dropped by the adapter.
  ASSERT_EQ(Sim().Fire(kSerial, 0x1234, nullptr, 0), 0);
  ASSERT_EQ(Fire(100), 0);
  ASSERT_TRUE(WaitForCalls(3));
  EXPECT_EQ(Timestamp(), 100);
}

TEST_F(RemoteEvent, QueueQueriesNeedAStartedEvent) {
  EXPECT_EQ(m_pEvent->GetEventNumInQueue(), 0u);
  m_pEvent->FlushRemoteDeviceEvent();
  EXPECT_EQ(Sim().Count("EventGetInfo"), 0u);
  EXPECT_EQ(Sim().Count("EventFlush"), 0u);
  Start();
  EXPECT_EQ(m_pEvent->GetEventNumInQueue(), 0u);
  m_pEvent->FlushRemoteDeviceEvent();
  EXPECT_EQ(Sim().Count("EventFlush"), 1u);
  ASSERT_EQ(Sim().Inject("EventFlush", 1, GC_ERR_ERROR), 0);
  EXPECT_THROW(m_pEvent->FlushRemoteDeviceEvent(), CUnexpectedError);
}

TEST_F(RemoteEvent, StartAndStopAreIdempotentAndRestartable) {
  m_pEvent->StopGetRemoteDeviceEventThread();
  EXPECT_EQ(Sim().Count("EventKill"), 0u);
  Start();
  Start();
  EXPECT_EQ(Sim().Count("GCRegisterEvent"), 1u);
  // Each stop is one counted request taken by the thread; a restart begins without one.
  for (int nRound = 1; nRound <= 3; ++nRound) {
    m_pEvent->StopGetRemoteDeviceEventThread();
    EXPECT_FALSE(m_pEvent->IsStarted());
    EXPECT_EQ(m_pEvent->GetThreadId(), 0u);
    EXPECT_EQ(Sim().Count("GCUnregisterEvent"), static_cast<uint64_t>(nRound));
    EXPECT_EQ(Sim().Fire(kSerial, kExposureEnd, nullptr, 0), GC_ERR_NOT_AVAILABLE);
    Start();
    ASSERT_EQ(Fire(1000 + nRound), 0);
    ASSERT_TRUE(WaitForCalls(nRound));
    EXPECT_EQ(Timestamp(), 1000 + nRound);
  }
  m_pEvent->StopGetRemoteDeviceEventThread();
  m_pEvent->StopGetRemoteDeviceEventThread();
  EXPECT_EQ(Sim().Count("GCUnregisterEvent"), 4u);
}

// A camera that stays quiet costs one renewed wait a second and no trace line.
TEST_F(RemoteEvent, AQuietCameraOnlyRenewsTheWait) {
  std::atomic<int> nTraceLines{0};
  CDebugTrace::GetInstance()->SetMode(CDebugTrace::MODE_DEBUGGER);
  vexa::platform::SetDebugOutputSink([&](const std::string&) { ++nTraceLines; });
  Start();
  const uint64_t nWaits = Sim().Count("EventGetData");
  EXPECT_TRUE(WaitFor([&] { return Sim().Count("EventGetData") >= nWaits + 2; }, 30000));
  EXPECT_TRUE(m_pEvent->IsStarted());
  m_pEvent->StopGetRemoteDeviceEventThread();
  CDebugTrace::GetInstance()->SetMode(CDebugTrace::MODE_DROP);
  vexa::platform::SetDebugOutputSink({});
  EXPECT_EQ(nTraceLines.load(), 0);
  EXPECT_EQ(m_pLog->nCalls.load(), 0);
}

// Without the kill the thread sees the counted stop request after its current wait slice.
TEST_F(RemoteEvent, StopEndsTheThreadAlsoWhenTheProducerRefusesTheKill) {
  Start();
  ASSERT_EQ(Sim().Inject("EventKill", 1, GC_ERR_ERROR, 0), 0);
  m_pEvent->StopGetRemoteDeviceEventThread();
  EXPECT_FALSE(m_pEvent->IsStarted());
  EXPECT_EQ(m_pEvent->GetThreadId(), 0u);
  Start();
  ASSERT_EQ(Fire(3), 0);
  ASSERT_TRUE(WaitForCalls(1));
}

// Sizes the producer hands back are clamped to the buffers they describe, and the buffers sized
// from the producer's maxima are bounded; events still arrive intact (ASan sees any over-read).
TEST_F(RemoteEvent, SizesBeyondTheBuffersAreClamped) {
  struct Case {
    const char* what;
    std::function<void(SimControl&)> arm;
  } cases[] = {
      {"data size beyond the data buffer", [](SimControl& s) { s.SetReportedSizeDelta("EventGetData", 4096); }},
      {"payload size beyond the payload buffer", [](SimControl& s) { s.SetReportedSizeDelta("EventGetDataInfo", 4096); }},
      {"huge maxima", [](SimControl& s) {
         s.SetEventInfo(EVENT_SIZE_MAX, uint64_t{1} << 40, true);
         s.SetEventInfo(EVENT_INFO_DATA_SIZE_MAX, SIZE_MAX, true);
       }},
  };
  int nCalls = 0;
  uint64_t nStamp = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sim().Reset();
    c.arm(Sim());
    Start();
    ASSERT_TRUE(m_pEvent->IsStarted());
    ASSERT_EQ(Fire(++nStamp), 0);
    ASSERT_TRUE(WaitForCalls(++nCalls));
    EXPECT_EQ(Timestamp(), static_cast<int64_t>(nStamp));
    m_pEvent->StopGetRemoteDeviceEventThread();
  }
}

TEST_F(RemoteEvent, TheThreadCannotStopItselfFromACallback) {
  std::atomic<bool> bRefused{false};
  m_pLog->onCall = [&] {
    try {
      m_pEvent->StopGetRemoteDeviceEventThread();
    } catch (const CInvalidCallError& e) {
      bRefused = std::string(e.what()).find("Can't close device in event callback") != std::string::npos;
    }
    Start();  // started already: nothing, and no wait
  };
  Start();
  ASSERT_EQ(Fire(5), 0);
  ASSERT_TRUE(WaitForCalls(1));
  EXPECT_TRUE(bRefused);
  EXPECT_TRUE(m_pEvent->IsStarted());
  m_pLog->onCall = nullptr;
  ASSERT_EQ(Fire(6), 0);
  ASSERT_TRUE(WaitForCalls(2));
  m_pEvent->StopGetRemoteDeviceEventThread();
  EXPECT_FALSE(m_pEvent->IsStarted());
}

struct StartFault {
  const char* szFunction;
  int32_t nStatus;
  bool bThrows;            // false: swallowed (producer without remote events)
  uint64_t nUnregisters;   // GCUnregisterEvent calls of the undo
};

class RemoteEventStartFault : public RemoteEvent, public ::testing::WithParamInterface<StartFault> {};

TEST_P(RemoteEventStartFault, AFailingStartUndoesItsStepsAndCanBeRetried) {
  const StartFault& fault = GetParam();
  ASSERT_EQ(Sim().Inject(fault.szFunction, 1, fault.nStatus), 0);
  if (fault.bThrows) {
    EXPECT_THROW(Start(), CQnException);
  } else {
    EXPECT_NO_THROW(Start());
  }
  EXPECT_FALSE(m_pEvent->IsStarted());
  EXPECT_EQ(m_pEvent->GetThreadId(), 0u);
  EXPECT_EQ(Sim().Count("GCUnregisterEvent"), fault.nUnregisters);
  EXPECT_EQ(Sim().Fire(kSerial, kExposureEnd, nullptr, 0), GC_ERR_NOT_AVAILABLE);

  Start();
  ASSERT_EQ(Fire(77), 0);
  ASSERT_TRUE(WaitForCalls(1));
  EXPECT_EQ(Timestamp(), 77);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RemoteEventStartFault,
    ::testing::Values(StartFault{"GCRegisterEvent", GC_ERR_NOT_IMPLEMENTED, false, 0},
                      StartFault{"GCRegisterEvent", GC_ERR_ERROR, true, 0},
                      StartFault{"GCRegisterEvent", GC_ERR_ACCESS_DENIED, true, 0},
                      StartFault{"EventGetInfo", GC_ERR_NOT_IMPLEMENTED, false, 1},
                      StartFault{"EventGetInfo", GC_ERR_IO, true, 1}));

struct ThreadFault {
  const char* szFunction;
  int32_t nStatus;
};

class RemoteEventThreadFault : public RemoteEvent, public ::testing::WithParamInterface<ThreadFault> {};

// A failure inside the thread costs at most the event in hand; the next one is delivered.
TEST_P(RemoteEventThreadFault, TheThreadGoesOnAfterAFailure) {
  Start();
  const uint64_t nDone = Sim().Count(GetParam().szFunction);
  ASSERT_EQ(Sim().Inject(GetParam().szFunction, 1, GetParam().nStatus), 0);
  ASSERT_EQ(Fire(1), 0);
  ASSERT_TRUE(WaitFor([&] { return Sim().Count(GetParam().szFunction) > nDone; }));
  ASSERT_EQ(Fire(2), 0);
  ASSERT_TRUE(WaitForCalls(1));
  ASSERT_TRUE(WaitFor([&] { return Timestamp() == 2; }));
  EXPECT_TRUE(m_pEvent->IsStarted());
}

INSTANTIATE_TEST_SUITE_P(Faults, RemoteEventThreadFault,
                         ::testing::Values(ThreadFault{"EventGetData", GC_ERR_ERROR},
                                           ThreadFault{"EventGetData", GC_ERR_INVALID_HANDLE},
                                           ThreadFault{"EventGetDataInfo", GC_ERR_ERROR}));

TEST_F(RemoteEvent, WithoutANodeMapNothingStarts) {
  GenApi::CNodeMapRef empty;
  EXPECT_THROW(m_pEvent->StartGetRemoteDeviceEventThread(m_hDevice, &empty), CInvalidParameterError);
  EXPECT_THROW(m_pEvent->StartGetRemoteDeviceEventThread(m_hDevice, nullptr), CInvalidParameterError);
  EXPECT_EQ(Sim().Count("GCRegisterEvent"), 0u);
}

}  // namespace
