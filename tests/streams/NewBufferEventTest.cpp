// Filled buffers: blocking retrieval with time-outs, incomplete frames, the capture thread and
// its callback, stops and closes while threads wait or run a callback.
#include <mutex>
#include <thread>

#include "StreamFixture.h"

namespace {

using namespace std::chrono_literals;

class NewBufferTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    m_pStream->DoOpenDataStream();
    m_pStream->SetAcqusitionBufferNumber(4);
  }
  // Waits until the condition holds (true) or 30 s have passed (false), so a fault fails the
  // test instead of hanging it.
  template <class Fn>
  static bool WaitFor(Fn fn) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!fn()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
};

TEST_F(NewBufferTest, GetBufferDescribesTheFrameAndTimesOutWhenNoneIsReady) {
  GENTL_BUFFER_INFO info;
  EXPECT_THROW(m_pStream->GetBuffer(&info, 0, false), CInvalidCallError);  // not started
  Start();
  std::vector<CBuffer*> vecHeld;
  for (int i = 0; i < 4; ++i) {
    CBuffer* pBuffer = m_pStream->GetBuffer(&info, 5000, true);
    ASSERT_NE(pBuffer, nullptr);
    EXPECT_EQ(info.pUserPointer, pBuffer);
    EXPECT_EQ(info.pBase, pBuffer->GetMemory());
    EXPECT_EQ(info.nPayloadSize, kPayload);
    EXPECT_TRUE(info.IsWidthValid() && info.IsHeightValid() && info.bFrameIDValid && info.bFilledSizeValid);
    EXPECT_EQ(info.GetWidth(), 64u);
    EXPECT_EQ(info.nFilledSize, kPayload);
    EXPECT_EQ(info.GetPixelFormat(), 0x01080001u);
    EXPECT_FALSE(info.bIncomplete);
    vecHeld.push_back(pBuffer);
  }
  // every buffer is held: nothing can arrive
  EXPECT_EQ(m_pStream->GetBuffer(&info, 0, false), nullptr);
  EXPECT_THROW(m_pStream->GetBuffer(&info, 20, true), CTimeoutError);
  vecHeld[0]->QueueBuffer();
  EXPECT_EQ(m_pStream->GetBuffer(&info, 5000, true), vecHeld[0]);
  Stop();
}

TEST_F(NewBufferTest, ChunkModeTakesTheGeometryOfTheStartRecord) {
  TLClass::CBufferInitInfo init = InitInfo();
  init.SetChunkModeActive(true);
  init.SetWidth(640);
  init.SetOffsetY(6);
  init.SetPixelFormat(0x01100003);
  m_pStream->DoStartDataStreamAcqusition(&init);
  StartCamera();
  GENTL_BUFFER_INFO info;
  ASSERT_NE(m_pStream->GetBuffer(&info, 5000, true), nullptr);
  EXPECT_EQ(info.GetWidth(), 640u);
  EXPECT_EQ(info.GetOffsetY(), 6u);
  EXPECT_EQ(info.GetPixelFormat(), 0x01100003u);
  EXPECT_TRUE(info.IsOffsetYValid() && info.IsPixelFormatValid());
}

TEST_F(NewBufferTest, IncompleteFramesAreMarked) {
  Sim().SetIncompleteEvery("ST0001", 2);
  Start();
  int nIncomplete = 0;
  for (int i = 0; i < 6; ++i) {
    GENTL_BUFFER_INFO info;
    CBuffer* pBuffer = m_pStream->GetBuffer(&info, 5000, true);
    ASSERT_NE(pBuffer, nullptr);
    EXPECT_TRUE(info.bIncompleteValid);
    EXPECT_EQ(info.bIncomplete, info.nFrameID % 2 == 0) << info.nFrameID;
    if (info.bIncomplete) {
      ++nIncomplete;
      EXPECT_LT(info.nFilledSize, kPayload);
    }
    pBuffer->QueueBuffer();
  }
  EXPECT_EQ(nIncomplete, 3);
}

TEST_F(NewBufferTest, StopAndCloseEndAWaitAtOnce) {
  for (bool bClose : {false, true}) {
    Start();
    GENTL_BUFFER_INFO info;
    std::vector<CBuffer*> vecHeld;
    for (int i = 0; i < 4; ++i) vecHeld.push_back(m_pStream->GetBuffer(&info, 5000, true));
    std::atomic<bool> bWaiting{false}, bEnded{false};
    std::thread waiter([&] {
      bWaiting = true;
      try {
        GENTL_BUFFER_INFO mine;
        m_pStream->GetBuffer(&mine, 600000, true);  // ten minutes: only a kill ends it in time
      } catch (const CQnException&) {
      }
      bEnded = true;
    });
    EXPECT_TRUE(WaitFor([&] { return bWaiting.load(); }));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(bEnded);
    if (bClose) {
      m_pDevice->DoCloseDevice();  // closes the stream too
      EXPECT_FALSE(m_pStream->IsOpen());
    } else {
      Stop();
    }
    waiter.join();
    EXPECT_TRUE(bEnded);
  }
}

// The event on its own: a start while started keeps its thread and parameters, a stop while
// idle touches nothing.
TEST_F(NewBufferTest, RepeatedStartAndStopOfTheEventChangeNothing) {
  CNewBufferEvent event(m_pStream->GetProducer());
  CFunctionCallback callback([](const GENTL_BUFFER_INFO&, bool) {});
  event.SetNewBufferCallback(&callback);
  CNativeNewBufferEvent* pNative = event.GetNativeEvent();
  pNative->RegisterEventBufferHandle(m_pStream->GetHandle());
  const TLClass::CBufferInitInfo first = InitInfo();
  event.StartGetNewBuffer(&first, nullptr);
  const uint32_t nThread = event.GetThreadId();
  EXPECT_NE(nThread, 0u);
  const TLClass::CBufferInitInfo second = InitInfo(kPayload * 2);
  event.StartGetNewBuffer(&second, nullptr);
  EXPECT_EQ(event.GetThreadId(), nThread);
  EXPECT_EQ(pNative->GetInitInfo().GetPayloadSize(), kPayload);

  event.StopGetNewBuffer(true);
  EXPECT_FALSE(event.IsStarted());
  EXPECT_EQ(event.GetThreadId(), 0u);
  const uint64_t nKills = Sim().Count("EventKill");
  event.StopGetNewBuffer(true);
  event.StopGetNewBuffer(false);
  EXPECT_EQ(Sim().Count("EventKill"), nKills);
  pNative->UnregisterEventBufferHandle();
}

TEST_F(NewBufferTest, CaptureThreadCallsTheCallbackAndQueuesTheBufferBack) {
  EXPECT_FALSE(m_pStream->IsNewBufferCallbackRegistered());
  Start();
  EXPECT_EQ(m_pStream->GetNewBufferThreadId(), 0u);  // no callback: no thread
  Stop();

  std::atomic<int> nFrames{0};
  std::atomic<uint32_t> nThread{0};
  CFunctionCallback callback([&](const GENTL_BUFFER_INFO& info, bool bStopped) {
    EXPECT_EQ(info.nPayloadSize, kPayload);
    nThread = vexa::platform::CurrentThreadId();
    ++nFrames;
  });
  m_pStream->RegisterNewBufferCallback(&callback);
  EXPECT_TRUE(m_pStream->IsNewBufferCallbackRegistered());
  Start();
  EXPECT_NE(m_pStream->GetNewBufferThreadId(), 0u);
  EXPECT_TRUE(WaitFor([&] { return nFrames > 20; }));  // more frames than buffers: each one came back
  EXPECT_EQ(nThread.load(), m_pStream->GetNewBufferThreadId());
  m_pStream->UnregisterNewBufferCallback();
  EXPECT_FALSE(m_pStream->IsNewBufferCallbackRegistered());
  Stop();
  m_pStream->DoCloseDataStream();  // waits for a callback still running after the stop
  const int nAfterClose = nFrames;
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(nFrames.load(), nAfterClose);
}

TEST_F(NewBufferTest, StopFromInsideTheCallbackReturnsAndTheNextStartWaitsForIt) {
  TraceLines trace;
  std::atomic<int> nFrames{0};
  std::atomic<bool> bStopped{false};
  CFunctionCallback callback([&](const GENTL_BUFFER_INFO&, bool) {
    if (++nFrames == 3) {
      m_pStream->StopNewBufferEvent();
      m_pStream->DoStopDataStreamAcqusition();
      std::this_thread::sleep_for(30ms);  // the restart below must wait for this callback
      bStopped = true;
    }
  });
  m_pStream->RegisterNewBufferCallback(&callback);
  Start();
  EXPECT_TRUE(WaitFor([&] { return !m_pStream->IsAcquiring(); }));
  Start();  // from another thread: waits until the stopping callback has returned
  EXPECT_TRUE(bStopped);
  EXPECT_TRUE(trace.Contains("NewBufferEvent has been stopped"));
  EXPECT_TRUE(WaitFor([&] { return nFrames > 6; }));
  Stop();
}

// Each restart from inside the callback hands the frames to a new capture thread; after the
// third the stream still acquires and its frames still reach the callback.
TEST_F(NewBufferTest, CallbackMayRestartItsOwnStream) {
  std::atomic<int> nFrames{0}, nRestarts{0}, nFramesAtLastRestart{0};
  std::atomic<bool> bRestarting{false};
  std::mutex lock;
  std::thread::id lastThread;
  int nThreadChanges = 0;  // callbacks that came on another thread than the one before
  CFunctionCallback callback([&](const GENTL_BUFFER_INFO&, bool) {
    {
      std::lock_guard<std::mutex> guard(lock);
      if (lastThread != std::thread::id() && lastThread != std::this_thread::get_id()) ++nThreadChanges;
      lastThread = std::this_thread::get_id();
    }
    // The new capture thread calls back while this one is still in here: one restart at a time.
    if (++nFrames % 5 == 0 && !bRestarting.exchange(true)) {
      if (nRestarts < 3) {
        m_pStream->StopNewBufferEvent();
        m_pStream->DoStopDataStreamAcqusition();
        Start();  // a new capture thread takes over; this one ends after the callback
        nFramesAtLastRestart = nFrames.load();
        ++nRestarts;
      }
      bRestarting = false;
    }
  });
  m_pStream->RegisterNewBufferCallback(&callback);
  Start();
  ASSERT_TRUE(WaitFor([&] { return nRestarts == 3; }));
  ASSERT_TRUE(WaitFor([&] { return nFrames > nFramesAtLastRestart + 10; }));
  EXPECT_TRUE(m_pStream->IsAcquiring());
  EXPECT_EQ(nRestarts.load(), 3);
  Stop();
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(nThreadChanges, 3);  // one new capture thread per restart
}

TEST_F(NewBufferTest, CloseFromInsideTheCallbackIsRefusedAndRemovalIsSafe) {
  std::atomic<int> nRefused{0}, nFrames{0};
  std::atomic<bool> bReturned{false};
  CFunctionCallback callback([&](const GENTL_BUFFER_INFO&, bool) {
    ++nFrames;
    try {
      m_pStream->DoCloseDataStream();
    } catch (const CInvalidCallError&) {
      ++nRefused;
    }
    m_pStream->UnregisterNewBufferCallback();  // removes the clone that is running now
    bReturned = true;
  });
  m_pStream->RegisterNewBufferCallback(&callback);
  Start();
  EXPECT_TRUE(WaitFor([&] { return bReturned.load(); }));
  EXPECT_GT(nRefused.load(), 0);
  EXPECT_TRUE(m_pStream->IsOpen());
  EXPECT_FALSE(m_pStream->IsNewBufferCallbackRegistered());
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(nFrames.load(), 1);
  m_pStream->DoCloseDataStream();
  EXPECT_FALSE(m_pStream->IsOpen());
}

TEST_F(NewBufferTest, CloseFromAnotherThreadWhileTheCallbackCallsTheStream) {
  std::atomic<int> nFrames{0};
  std::atomic<bool> bInCallback{false};
  CFunctionCallback callback([&](const GENTL_BUFFER_INFO&, bool bStopped) {
    if (++nFrames == 2) {
      bInCallback = true;
      std::this_thread::sleep_for(30ms);  // the close starts meanwhile
      m_pStream->StopNewBufferEvent();     // would deadlock if the close waited under its lock
      m_pStream->DoStopDataStreamAcqusition();
      m_pStream->IsNewBufferCallbackRegistered();
    }
  });
  m_pStream->RegisterNewBufferCallback(&callback);
  Start();
  EXPECT_TRUE(WaitFor([&] { return bInCallback.load(); }));
  m_pStream->DoCloseDataStream();
  EXPECT_FALSE(m_pStream->IsOpen());
  EXPECT_GE(nFrames.load(), 2);
}

TEST_F(NewBufferTest, ThrowingCallbackIsTracedAndTheThreadGoesOn) {
  TraceLines trace;
  std::atomic<int> nFrames{0};
  CFunctionCallback callback([&](const GENTL_BUFFER_INFO&, bool) {
    ++nFrames;
    throw std::runtime_error("host failure");
  });
  m_pStream->RegisterNewBufferCallback(&callback);
  Start();
  EXPECT_TRUE(WaitFor([&] { return nFrames > 10; }));  // each buffer still came back
  Stop();
  EXPECT_TRUE(trace.Contains("host failure"));
}

TEST_F(NewBufferTest, DeviceCloseWhileACallbackRunsJoinsTheCaptureThread) {
  std::atomic<bool> bInCallback{false}, bReturned{false};
  CFunctionCallback callback([&](const GENTL_BUFFER_INFO& info, bool) {
    if (bInCallback.exchange(true)) return;
    std::this_thread::sleep_for(30ms);
    EXPECT_NE(info.pBase, nullptr);  // still valid: the close waits for this callback
    bReturned = true;
  });
  m_pStream->RegisterNewBufferCallback(&callback);
  Start();
  EXPECT_TRUE(WaitFor([&] { return bInCallback.load(); }));
  m_pDevice->DoCloseDevice();
  EXPECT_TRUE(bReturned);
  EXPECT_FALSE(m_pStream->IsOpen());
  EXPECT_TRUE(m_pStream->GetBuffers().empty());
}

TEST_F(NewBufferTest, ReplacingTheCallbackTakesEffectWithTheNextBuffer) {
  std::atomic<int> nFirst{0}, nSecond{0};
  CFunctionCallback first([&](const GENTL_BUFFER_INFO&, bool) {
    ++nFirst;
    std::this_thread::sleep_for(1ms);
  });
  CFunctionCallback second([&](const GENTL_BUFFER_INFO&, bool) { ++nSecond; });
  m_pStream->RegisterNewBufferCallback(&first);
  Start();
  EXPECT_TRUE(WaitFor([&] { return nFirst > 3; }));
  m_pStream->RegisterNewBufferCallback(&second);  // waits for a call of the first in progress
  const int nFirstAfter = nFirst;
  EXPECT_TRUE(WaitFor([&] { return nSecond > 3; }));
  EXPECT_EQ(nFirst.load(), nFirstAfter);
  Stop();
}

}  // namespace
