// The public stream used from several threads, closed under running calls, and on a camera
// that refuses, ignores or goes away: each case steered by a producer switch (delay, injected
// status, ignored kill, offline). A case that would hang aborts after a generous watchdog.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ICaptureCallbackHandler.h"
#include "IFeatureCallbackHandler.h"
#include "IQNImageFormatConvert.h"
#include "StreamFixture.h"
#include "TraceCapture.h"

namespace {

using namespace std::chrono_literals;

constexpr uint64_t kRemoteTLParamsLocked = 0x504;
constexpr int32_t kAccessDenied = -1005;
constexpr int32_t kResourceInUse = -1004;

// A call on a thread of its own; Join fails the test (and stops the program) instead of
// hanging when the call never returns.
class CWatchedCall {
 public:
  explicit CWatchedCall(std::function<void()> fn)
      : m_thread([this, fn = std::move(fn)] {
          fn();
          m_bDone = true;
        }) {}
  ~CWatchedCall() { Join(); }
  bool IsDone() const { return m_bDone; }
  void Join() {
    if (!m_thread.joinable()) return;
    if (!WaitFor([this] { return m_bDone.load(); }, 30000)) {
      std::fprintf(stderr, "a call did not return: deadlock or an unbounded wait\n");
      std::abort();
    }
    m_thread.join();
  }

 private:
  std::atomic<bool> m_bDone{false};
  std::thread m_thread;
};

class StreamConcurrencyTest : public StreamFixture {
 protected:
  void SetRegisterStatus(const char* szPort, uint64_t nAddress, int32_t nStatus) {
    auto fn = reinterpret_cast<PSimCam_SetRegisterStatus>(Sim().Symbol("SimCam_SetRegisterStatus"));
    ASSERT_NE(fn, nullptr);
    ASSERT_EQ(fn(szPort, nAddress, nStatus), 0);
  }
  void SetEventKillIgnored(bool bIgnored) {
    auto fn = reinterpret_cast<PSimCam_SetEventKillIgnored>(Sim().Symbol("SimCam_SetEventKillIgnored"));
    ASSERT_NE(fn, nullptr);
    ASSERT_EQ(fn(bIgnored ? 1 : 0), 0);
  }
  uint64_t Calls(const char* szFunction) { return Sim().GetCallCount(szFunction); }
  // The stream acquiring with every buffer held by DQBuf: a GetImage then waits for good.
  std::vector<QNSmartPtr<IImageData>> StartWithEveryBufferHeld(IQNStream& s) {
    s.SetAcqusitionBufferNumber(2);
    StartGrab(s);
    std::vector<QNSmartPtr<IImageData>> held;
    for (int i = 0; i < 2; ++i) held.push_back(s.DQBuf(2000));
    return held;
  }
  // Waits until a thread is inside GetImage's producer wait.
  void WaitUntilWaiting(uint64_t nEventGetDataBefore) {
    ASSERT_TRUE(WaitFor([&] { return Calls("EventGetData") > nEventGetDataBefore; }));
    std::this_thread::sleep_for(20ms);
  }
};

// A frame taken when the stream closes: the close waits until the retrieval has done with the
// producer buffer (copied and queued back), so the frame is delivered and nothing freed is used.
TEST_F(StreamConcurrencyTest, CloseWaitsForAFrameAlreadyTaken) {
  IQNStream& s = Open("SM");
  StartGrab(s);
  QNSmartPtr<IImageData> image;
  int nCode = 1;
  std::string text;
  const uint64_t nQueued = Calls("DSQueueBuffer");
  Sim().SetDelay("DSQueueBuffer", 300);  // the retrieval has copied and is giving the buffer back
  CWatchedCall get([&] { nCode = CodeOf([&] { image = s.GetImage(5000); }, &text); });
  ASSERT_TRUE(WaitFor([&] { return Calls("DSQueueBuffer") > nQueued; }));
  int nCloseCode = 1;
  CWatchedCall close([&] { nCloseCode = CodeOf([&] { s.Close(); }); });
  close.Join();
  get.Join();
  Sim().SetDelay("DSQueueBuffer", 0);
  EXPECT_EQ(nCloseCode, 0);
  ASSERT_EQ(nCode, 0) << "a frame already taken is delivered: " << text;
  auto* px = static_cast<uint8_t*>(image->GetBuffer());
  EXPECT_EQ(uint8_t(px[1] - px[0]), 1) << "the scene: x + 2y";
}

// A DQBuf record kept past the stop or the close of its stream shows no pixels any more: every
// pixel access is refused instead of reading memory the producer refills or that is gone.
TEST_F(StreamConcurrencyTest, ARecordWhoseBufferWentBackOrAwayRefusesItsPixels) {
  IQNStream& s = Open("SM");
  QNSmartPtr<IQNImageFormatConvert> converter = Factory().CreateImageFormatConvert();
  std::vector<uint8_t> out(64 * 32 * 3);
  for (const char* szEnd : {"QBuf", "StopGrab", "Close"}) {
    SCOPED_TRACE(szEnd);
    StartGrab(s);
    QNSmartPtr<IImageData> record = s.DQBuf(2000);
    ASSERT_NE(record->ConvertToRaw8(QN_BIT_0_7), nullptr);
    const std::string strEnd = szEnd;
    if (strEnd == "QBuf") s.QBuf(record);
    s.StopGrab();
    if (strEnd == "Close") s.Close();
    std::string text;
    EXPECT_EQ(record->GetBuffer(), nullptr);
    EXPECT_EQ(CodeOf([&] { record->ConvertToRaw8(QN_BIT_0_7); }, &text), -5);
    EXPECT_EQ(text, "{m_pImgBuffer is NULL}");
    EXPECT_EQ(CodeOf([&] { record->ConvertToRGB24(QN_BIT_0_7, 0, false); }), -5);
    EXPECT_EQ(CodeOf([&] { converter->Convert(record, out.data(), out.size(), false); }, &text), -5);
    EXPECT_EQ(text, "{m_pImgBuffer is NULL}");
  }
}

// A conversion of a held DQBuf record while another thread closes the stream: the close
// detaches the record only after the conversion has read the pixels, so every conversion
// either converts or is refused, and none reads freed memory.
TEST_F(StreamConcurrencyTest, AConversionRacingTheCloseReadsNoFreedMemory) {
  QNSmartPtr<IQNImageFormatConvert> converter = Factory().CreateImageFormatConvert();
  converter->SetDstFormat(QN_PIXEL_FORMAT_BGR8);
  for (int nRound = 0; nRound < 8; ++nRound) {
    SCOPED_TRACE(nRound);
    IQNStream& s = Open("SB");
    auto remote = m_device->GetRemoteFeatureControl();
    remote->GetIntFeature("Width")->SetValue(1024);  // a conversion long enough to meet the close
    remote->GetIntFeature("Height")->SetValue(1024);
    StartGrab(s);
    QNSmartPtr<IImageData> record = s.DQBuf(10000);
    std::vector<uint8_t> out(1024 * 1024 * 3);
    std::atomic<int> nConverted{0};
    std::atomic<bool> bStop{false};
    std::vector<int> codes;
    CWatchedCall convert([&] {
      while (!bStop) {
        const int nCode = CodeOf([&] { converter->Convert(record, out.data(), out.size(), false); });
        if (nCode != 0) codes.push_back(nCode);
        ++nConverted;
      }
    });
    ASSERT_TRUE(WaitFor([&] { return nConverted.load() > 0; }));
    s.Close();
    bStop = true;
    convert.Join();
    for (int nCode : codes) EXPECT_EQ(nCode, -5);
    EXPECT_EQ(record->GetBuffer(), nullptr);
    m_device->Close();
  }
}

class BlockingHandler : public ICaptureCallbackHandler {
 public:
  std::atomic<int> nStarted{0};
  std::atomic<int> nEnded{0};
  void OnCaptureCallback(QNSmartPtr<IImageData>&, void*) override {
    if (++nStarted == 1) std::this_thread::sleep_for(300ms);  // still running when the host stops
    ++nEnded;
  }
};

// Unregistration returns only once no call of the handler runs or can start, also on the
// capture thread that the stop left to finish its frame.
TEST_F(StreamConcurrencyTest, NoHandlerCallAfterStopAndUnregistration) {
  IQNStream& s = Open("SM");
  BlockingHandler handler;
  s.RegisterCaptureCallback(&handler, nullptr);
  StartGrab(s);
  ASSERT_TRUE(WaitFor([&] { return handler.nStarted >= 1; }));
  s.StopGrab();
  s.UnregisterCaptureCallback();
  const int nStarted = handler.nStarted;
  EXPECT_EQ(handler.nEnded.load(), nStarted) << "a call was still running";
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(handler.nStarted.load(), nStarted);
  s.Close();
}

// StartGrab writes the camera's lock while a feature callback of the camera (inside its
// node-map lock) stops the stream: the stop is refused (-7) or finds the stream idle, and both
// calls return.
TEST_F(StreamConcurrencyTest, StartGrabAgainstAFeatureCallbackThatStops) {
  IQNStream& s = Open("SM");
  auto remote = m_device->GetRemoteFeatureControl();
  FeatureHook hook;
  std::atomic<bool> bInCallback{false}, bStarting{false};
  std::atomic<int> nStopCode{1};
  hook.fn = [&] {
    if (bInCallback.exchange(true)) return;
    WaitFor([&] { return bStarting.load(); });
    std::this_thread::sleep_for(100ms);  // the start is waiting for the node map by now
    nStopCode = CodeOf([&] { s.StopGrab(); });
  };
  void* hCallback = remote->RegisterFeatureCallback("Width", &hook, nullptr);
  CWatchedCall write([&] { remote->GetIntFeature("Width")->SetValue(64); });
  ASSERT_TRUE(WaitFor([&] { return bInCallback.load(); }));
  int nStartCode = 1;
  CWatchedCall start([&] {
    bStarting = true;
    nStartCode = CodeOf([&] { s.StartGrab(); });
  });
  write.Join();
  start.Join();
  EXPECT_EQ(nStartCode, 0);
  EXPECT_TRUE(nStopCode == -7 || nStopCode == 0) << nStopCode;
  remote->UnregisterFeatureCallback(hCallback);
  s.StopGrab();
}

// A host's stream Close and the device's Close at once: neither waits for the other forever.
TEST_F(StreamConcurrencyTest, StreamCloseAgainstDeviceClose) {
  IQNStream& s = Open("SM");
  StartGrab(s);
  const uint64_t nClose = Calls("DSClose");
  Sim().SetDelay("DSClose", 300);  // the stream's close is inside its data stream's close
  int nStreamCode = 1, nDeviceCode = 1;
  CWatchedCall streamClose([&] { nStreamCode = CodeOf([&] { s.Close(); }); });
  ASSERT_TRUE(WaitFor([&] { return Calls("DSClose") > nClose; }));
  CWatchedCall deviceClose([&] { nDeviceCode = CodeOf([&] { m_device->Close(); }); });
  streamClose.Join();
  deviceClose.Join();
  Sim().SetDelay("DSClose", 0);
  EXPECT_EQ(nStreamCode, 0);
  EXPECT_EQ(nDeviceCode, 0);
}

// A stop or close ends a blocked GetImage within a second even when the producer ignores the
// kill, with the documented code; an offline camera ends it with -4.
TEST_F(StreamConcurrencyTest, ABlockedGetImageEndsWithOneCodePerCause) {
  struct Case {
    const char* szName;
    bool bIgnoreKill;
    int nExpected;
  };
  for (const Case& c : {Case{"StopGrab", false, -7}, Case{"StopGrab", true, -7}, Case{"Close", true, -6},
                        Case{"offline", false, -4}}) {
    SCOPED_TRACE(std::string(c.szName) + (c.bIgnoreKill ? ", kill ignored" : ""));
    IQNStream& s = Open("SM");
    std::vector<QNSmartPtr<IImageData>> held = StartWithEveryBufferHeld(s);
    SetEventKillIgnored(c.bIgnoreKill);
    int nCode = 1;
    std::string text;
    const uint64_t nWaits = Calls("EventGetData");
    CWatchedCall get([&] { nCode = CodeOf([&] { s.GetImage(600000); }, &text); });
    WaitUntilWaiting(nWaits);
    const std::string strCause = c.szName;
    int nCauseCode = 1;
    CWatchedCall cause([&] {
      if (strCause == "StopGrab") nCauseCode = CodeOf([&] { s.StopGrab(); });
      if (strCause == "Close") nCauseCode = CodeOf([&] { s.Close(); });
      if (strCause == "offline") nCauseCode = Sim().SetDeviceOffline("SM", true);
    });
    cause.Join();
    get.Join();
    EXPECT_EQ(nCauseCode, 0);
    EXPECT_EQ(nCode, c.nExpected) << text;
    SetEventKillIgnored(false);
    if (strCause == "offline") {
      EXPECT_EQ(CodeOf([&] { s.Close(); }), 0);
      ASSERT_EQ(Sim().SetDeviceOffline("SM", false), 0);
    }
    held.clear();
    m_device->Close();
    Update();
  }
}

// A refused unlock fails the stop and leaves the stream saying so: the next stop tries again.
// A stream whose camera went offline stops and closes (the unreachable lock is traced).
TEST_F(StreamConcurrencyTest, ARefusedUnlockCanBeRetriedAndAnOfflineCameraStillCloses) {
  {
    IQNStream& s = Open("SM");
    StartGrab(s);
    SetRegisterStatus("Device", kRemoteTLParamsLocked, kAccessDenied);
    EXPECT_EQ(CodeOf([&] { s.StopGrab(); }), -8);
    SetRegisterStatus("Device", kRemoteTLParamsLocked, 0);
    EXPECT_EQ(RemoteInt("TLParamsLocked"), 1) << "the camera is still locked";
    EXPECT_EQ(CodeOf([&] { s.StopGrab(); }), 0);
    EXPECT_EQ(RemoteInt("TLParamsLocked"), 0);
    EXPECT_EQ(LocalInt("TLParamsLocked"), 0);
    StartGrab(s);
    SetRegisterStatus("Device", kRemoteTLParamsLocked, kAccessDenied);
    EXPECT_EQ(CodeOf([&] { s.StopGrab(); }), -8);
    SetRegisterStatus("Device", kRemoteTLParamsLocked, 0);
    EXPECT_EQ(CodeOf([&] { s.Close(); }), 0);
    EXPECT_EQ(RemoteInt("TLParamsLocked"), 0) << "the close tried again";
    m_device->Close();
  }
  for (const char* szCall : {"StopGrab", "Close"}) {
    SCOPED_TRACE(szCall);
    Update();
    IQNStream& s = Open("SM");
    StartGrab(s);
    ASSERT_EQ(Sim().SetDeviceOffline("SM", true), 0);
    if (std::string(szCall) == "StopGrab") {
      EXPECT_EQ(CodeOf([&] { s.StopGrab(); }), 0);
    }
    EXPECT_EQ(CodeOf([&] { s.Close(); }), 0);
    EXPECT_EQ(CodeOf([&] { s.StartGrab(); }), -6) << "closed";
    ASSERT_EQ(Sim().SetDeviceOffline("SM", false), 0);
    m_device->Close();
  }
}

// A QBuf that the producer refuses keeps the record's buffer: the retry queues it.
TEST_F(StreamConcurrencyTest, ARefusedQBufCanBeRetried) {
  IQNStream& s = Open("SM");
  StartGrab(s);
  QNSmartPtr<IImageData> record = s.DQBuf(2000);
  Sim().InjectStatus("DSQueueBuffer", 1, kResourceInUse, 1);
  EXPECT_EQ(CodeOf([&] { s.QBuf(record); }), kResourceInUse);
  EXPECT_EQ(CodeOf([&] { s.QBuf(record); }), 0);
  EXPECT_FALSE(s.DQBuf(2000).IsNull());
  s.StopGrab();
}

// While the stream closes, an OpenStream of its index never gets the closing object; once the
// close is done it gets a new, working stream.
TEST_F(StreamConcurrencyTest, OpenStreamDuringTheCloseNeverGetsTheClosingObject) {
  IQNStream& s = Open("SM");
  const uint64_t nClose = Calls("DSClose");
  Sim().SetDelay("DSClose", 300);
  CWatchedCall close([&] { EXPECT_EQ(CodeOf([&] { s.Close(); }), 0); });
  ASSERT_TRUE(WaitFor([&] { return Calls("DSClose") > nClose; }));
  QNSmartPtr<IQNStream> during;
  EXPECT_EQ(CodeOf([&] { during = m_device->OpenStream(0); }), -8) << "still open";
  close.Join();
  Sim().SetDelay("DSClose", 0);
  QNSmartPtr<IQNStream> after = m_device->OpenStream(0);
  EXPECT_NE(after.getPtr(), m_stream.getPtr());
  StartGrabbing(*after, *m_device);
  EXPECT_FALSE(after->GetImage(2000).IsNull());
  after->Close();
}

// The stream's swallowed failures are traced in the public layer's form: the function name in
// the place of the file.
TEST_F(StreamConcurrencyTest, TraceLinesCarryTheFunctionNameTwice) {
  TraceCapture trace;
  IQNStream& s = Open("SW");  // a camera without "TLParamsLocked"
  StartGrab(s);
  s.StopGrab();
  s.Close();
  bool bStart = false, bStop = false;
  for (const std::string& line : trace.Lines()) {
    EXPECT_EQ(line.find(".cpp("), std::string::npos) << line;
    bStart |= line.find("CRemoteDeviceTLParamsLockedAgency::CRemoteDeviceTLParamsLockedAgency(") == 0;
    bStop |= line.find("CQNStream::__StopGrab(") == 0 &&
             line.find("'CQNStream::__StopGrab':RemoteDevice XML not find TLParamsLocked") != std::string::npos;
  }
  EXPECT_TRUE(bStart);
  EXPECT_TRUE(bStop);
}

// A payload query inside the producer's answer when the device closes: the close waits for it
// (the query reads the device's node maps), and a query after the close fails with -6.
TEST_F(StreamConcurrencyTest, DeviceCloseWaitsForAPayloadQuery) {
  IQNStream& s = Open("SM");
  const uint64_t nInfo = Calls("DSGetInfo");
  Sim().SetDelay("DSGetInfo", 100);
  uint64_t nSize = 0;
  int nQueryCode = 1;
  std::string text;
  CWatchedCall query([&] { nQueryCode = CodeOf([&] { nSize = s.GetPayloadSize(); }, &text); });
  ASSERT_TRUE(WaitFor([&] { return Calls("DSGetInfo") > nInfo; }));
  int nCloseCode = 1;
  CWatchedCall close([&] { nCloseCode = CodeOf([&] { m_device->Close(); }); });
  query.Join();
  close.Join();
  Sim().SetDelay("DSGetInfo", 0);
  EXPECT_EQ(nQueryCode, 0) << text;
  EXPECT_EQ(nSize, 64u * 32u);
  EXPECT_EQ(nCloseCode, 0);
  EXPECT_EQ(CodeOf([&] { s.GetPayloadSize(); }), -6);
  EXPECT_EQ(CodeOf([&] { s.GetOptimalPacketSize(); }), -6);
}

// A camera feature callback fired by StartGrab's own lock write closes the device: that close
// would free the node map being fired on and wait for the start, so it is refused (-7).
TEST_F(StreamConcurrencyTest, ADeviceCloseFromTheStartsOwnFeatureCallbackIsRefused) {
  IQNStream& s = Open("SM");
  auto remote = m_device->GetRemoteFeatureControl();
  FeatureHook hook;
  std::atomic<int> nCloseCode{1};
  hook.fn = [&] {
    if (nCloseCode == 1) nCloseCode = CodeOf([&] { m_device->Close(); });
  };
  void* hCallback = remote->RegisterFeatureCallback("TLParamsLocked", &hook, nullptr);
  int nStartCode = 1;
  CWatchedCall start([&] { nStartCode = CodeOf([&] { s.StartGrab(); }); });
  start.Join();
  EXPECT_EQ(nCloseCode.load(), -7);
  EXPECT_EQ(nStartCode, 0);
  remote->UnregisterFeatureCallback(hCallback);
  EXPECT_EQ(CodeOf([&] { s.StopGrab(); }), 0);
  EXPECT_EQ(CodeOf([&] { m_device->Close(); }), 0);
}

// A device closed while StartGrab waits in the producer's start, from a thread inside another
// device's feature callback: the close waits for the start instead of freeing the node maps
// the start still writes.
TEST_F(StreamConcurrencyTest, DeviceCloseFromAnotherDevicesCallbackWaitsForAStart) {
  IQNStream& s = Open("SM");
  QNSmartPtr<IQNDevice> other = Factory().OpenDeviceBySN("SN", QN_ACCESS_CONTROL);
  auto otherRemote = other->GetRemoteFeatureControl();
  FeatureHook hook;
  std::atomic<int> nCloseCode{1};
  hook.fn = [&] { nCloseCode = CodeOf([&] { m_device->Close(); }); };
  void* hCallback = otherRemote->RegisterFeatureCallback("Width", &hook, nullptr);
  const uint64_t nStarts = Calls("DSStartAcquisition");
  Sim().SetDelay("DSStartAcquisition", 300);
  int nStartCode = 1;
  CWatchedCall start([&] { nStartCode = CodeOf([&] { s.StartGrab(); }); });
  ASSERT_TRUE(WaitFor([&] { return Calls("DSStartAcquisition") > nStarts; }));
  CWatchedCall write([&] { otherRemote->GetIntFeature("Width")->SetValue(64); });
  write.Join();
  start.Join();
  Sim().SetDelay("DSStartAcquisition", 0);
  // Ended by the close it was awaited by (its last reads come after the close began): undone.
  EXPECT_TRUE(nStartCode == -6 || nStartCode == 0) << nStartCode;
  EXPECT_EQ(nCloseCode.load(), 0);
  EXPECT_EQ(CodeOf([&] { s.StopGrab(); }), -6);
  otherRemote->UnregisterFeatureCallback(hCallback);
  other->Close();
}

// A camera feature callback runs under the camera's node-map lock, which StartGrab takes under
// the data stream's lock: a stream Close, StopGrab or StartGrab from there is refused (-7) and
// the stream stays usable.
TEST_F(StreamConcurrencyTest, StreamTransitionsFromACameraFeatureCallbackAreRefused) {
  IQNStream& s = Open("SM");
  StartGrab(s);
  auto remote = m_device->GetRemoteFeatureControl();
  FeatureHook hook;
  int nCloseCode = 1, nStopCode = 1, nStartCode = 1;
  hook.fn = [&] {
    nCloseCode = CodeOf([&] { s.Close(); });
    nStopCode = CodeOf([&] { s.StopGrab(); });
    nStartCode = CodeOf([&] { s.StartGrab(); });
  };
  void* hCallback = remote->RegisterFeatureCallback("Gain", &hook, nullptr);
  remote->GetFloatFeature("Gain")->SetValue(2);
  remote->UnregisterFeatureCallback(hCallback);
  EXPECT_EQ(nCloseCode, -7);
  EXPECT_EQ(nStopCode, -7);
  EXPECT_EQ(nStartCode, -7);
  EXPECT_FALSE(s.DQBuf(2000).IsNull()) << "still acquiring";
  EXPECT_EQ(CodeOf([&] { s.Close(); }), 0);
}

// The host reads a DQBuf record's buffer while a stop detaches it on another thread: the read
// sees the frame or null, never a torn pointer (clean under the thread sanitizer).
TEST_F(StreamConcurrencyTest, GetBufferDuringTheStopThatDetachesTheRecord) {
  IQNStream& s = Open("SM");
  StartGrab(s);
  QNSmartPtr<IImageData> record = s.DQBuf(2000);
  void* pFrame = record->GetBuffer();
  ASSERT_NE(pFrame, nullptr);
  std::atomic<bool> bStopped{false};
  std::atomic<int> nOdd{0};
  CWatchedCall reader([&] {
    while (!bStopped) {
      void* p = record->GetBuffer();
      if (p != nullptr && p != pFrame) ++nOdd;
    }
  });
  s.StopGrab();
  bStopped = true;
  reader.Join();
  EXPECT_EQ(nOdd.load(), 0);
  EXPECT_EQ(record->GetBuffer(), nullptr);
}

}  // namespace
