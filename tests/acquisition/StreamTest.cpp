// The public stream end to end: start and stop with their locks, retrieval and its errors,
// the DQBuf pool, the capture callback, user buffers and close.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "ICaptureCallbackHandler.h"
#include "IFeatureCallbackHandler.h"
#include "ImageData.h"
#include "StreamFixture.h"
#include "TraceCapture.h"

namespace {

using StreamTest = StreamFixture;

// GetImage hands out a copy, so the pixels of a stay readable and convertible after the stream has
// stopped and closed.
TEST_F(StreamTest, GetImageDeliversFramesThatOutliveTheStream) {
  IQNStream& s = Open("SM");
  StartGrab(s);
  // The start sets two locks, one in the camera's node map and one in the producer device's; the
  // stop has to clear both.
  EXPECT_EQ(RemoteInt("TLParamsLocked"), 1);
  EXPECT_EQ(LocalInt("TLParamsLocked"), 1);
  QNSmartPtr<IImageData> a = s.GetImage(2000);
  QNSmartPtr<IImageData> b = s.GetImage(2000);
  EXPECT_EQ(a->GetWidth(), 64u);
  EXPECT_EQ(a->GetHeight(), 32u);
  EXPECT_EQ(a->GetPixelFormat(), QN_PIXEL_FORMAT_MONO8);
  EXPECT_EQ(a->GetStatus(), 0);
  EXPECT_GE(a->GetPayloadSize(), 64u * 32u);
  EXPECT_GT(b->GetFrameID(), a->GetFrameID());
  EXPECT_EQ(a->GetUserPointer(), nullptr);
  auto* px = static_cast<uint8_t*>(a->GetBuffer());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(px) % 64, 0u) << "a copy off the cache line runs slower";
  // Pixel values wrap at 256, so the difference is cut back to 8 bits: for 255 followed by 0,
  // uint8_t(0 - 255) is still 1. px[64] is the first pixel of the second row, as rows of 64 bytes
  // follow each other without padding.
  EXPECT_EQ(uint8_t(px[1] - px[0]), 1) << "the scene: x + 2y";
  EXPECT_EQ(uint8_t(px[64] - px[0]), 2);
  s.StopGrab();
  EXPECT_EQ(RemoteInt("TLParamsLocked"), 0);
  EXPECT_EQ(LocalInt("TLParamsLocked"), 0);
  s.Close();
  EXPECT_EQ(px[1], static_cast<uint8_t*>(a->GetBuffer())[1]);
  auto* rgb = static_cast<uint8_t*>(a->ConvertToRGB24(QN_BIT_0_7, 0, false));
  // Three bytes per pixel put the second pixel at index 3, and a Mono8 value goes into the colour
  // bytes unchanged.
  EXPECT_EQ(rgb[3], px[1]);
}

// StartGrab prepares the host side only: the camera sends nothing until its AcquisitionStart.
TEST_F(StreamTest, FramesComeOnlyOnceTheCameraIsStarted) {
  IQNStream& s = Open("SM");
  // Calls the stream's own StartGrab, not the fixture's, which would start the camera too.
  s.StartGrab();
  EXPECT_EQ(CodeOf([&] { s.GetImage(100); }), -14) << "no AcquisitionStart, no frame";
  StartCamera(*m_device);
  EXPECT_EQ(s.GetImage(2000)->GetStatus(), 0);
  s.StopGrab();
}

// A frame lost while the host held every buffer leaves a gap in the frame IDs as wide as the
// stream's StreamLostFrameCount grew.
TEST_F(StreamTest, FramesLostWhileTheHostHoldsEveryBufferLeaveAGapInTheFrameIDs) {
  // SL sends 500 frames a second, about one every 2 ms, so three buffers fill quickly and the
  // losses begin soon after.
  IQNStream& s = Open("SL");
  auto lostFrames = [&] { return s.GetFeatureControl()->GetIntFeature("StreamLostFrameCount")->GetValue(); };
  s.SetAcqusitionBufferNumber(3);
  StartGrab(s);
  std::vector<QNSmartPtr<IImageData>> held;
  // With the three buffers out of the producer's hands, the frames that follow have nowhere to go
  // and are counted as lost.
  for (int i = 0; i < 3; ++i) held.push_back(s.DQBuf(2000));
  EXPECT_TRUE(WaitFor([&] { return lostFrames() >= 3; }, 10000));
  StopCamera(*m_device);  // the count stands still from here
  const int64_t lost = lostFrames();  // counted since the stream opened
  const uint64_t lastId = held.back()->GetFrameID();
  // The buffer goes back before the camera starts again; otherwise further frames would be lost
  // after the count was read and the sum below would not fit.
  s.QBuf(held[0]);
  StartCamera(*m_device);
  QNSmartPtr<IImageData> next = s.DQBuf(2000);
  // With a last held ID of 3 and 5 lost frames, IDs 4 to 8 are missing and the next frame is 9 = 3
  // + 5 + 1. This needs the IDs to run on across the camera's stop and start.
  EXPECT_EQ(next->GetFrameID(), lastId + static_cast<uint64_t>(lost) + 1);
  s.StopGrab();
}

// Keeps two failures apart: -7 for a call made in the wrong state, which no waiting would cure,
// and -14 for a wait that ended without a frame.
TEST_F(StreamTest, RetrievalErrorsKeepTheirKind) {
  IQNStream& s = Open("SS");
  std::string text;
  EXPECT_EQ(CodeOf([&] { s.GetImage(100); }, &text), -7) << text;
  EXPECT_EQ(CodeOf([&] { s.DQBuf(100); }, &text), -7);
  EXPECT_EQ(text, "{Can't call DQBuf before start grab}");
  StartGrab(s);
  s.StartGrab();  // a second start only logs
  // Takes the waiting frame first. The next one is about 500 ms away, so the zero timeout below
  // finds nothing.
  s.GetImage(3000);
  EXPECT_EQ(CodeOf([&] { s.GetImage(0); }), -14) << "nothing waiting at 2 frames a second";
  s.StopGrab();
  s.StopGrab();  // idle: no error
}

// Follows a pool record through its life: DQBuf lends it with a buffer, QBuf takes the buffer away
// from it, and a later DQBuf fills the same record object again. A record without a buffer is
// refused with -5.
TEST_F(StreamTest, AllPoolRecordsHeldTimesOutAndOneQBufFreesOne) {
  IQNStream& s = Open("SM");
  s.SetAcqusitionBufferNumber(3);
  StartGrab(s);
  // The pool size is fixed while the stream acquires, so the change has to wait for a stop.
  EXPECT_EQ(CodeOf([&] { s.SetAcqusitionBufferNumber(4); }), -7);
  std::vector<QNSmartPtr<IImageData>> held;
  for (int i = 0; i < 3; ++i) held.push_back(s.DQBuf(2000));
  // No buffer is left to fill, so this waits out its 200 ms although the camera keeps sending.
  EXPECT_EQ(CodeOf([&] { s.DQBuf(200); }), -14);
  s.QBuf(held[0]);
  std::string text;
  EXPECT_EQ(CodeOf([&] { s.QBuf(held[0]); }, &text), -5) << "a second QBuf touches no buffer";
  EXPECT_EQ(text, "{pTLBuffer is NULL}");
  QNSmartPtr<IImageData> again = s.DQBuf(2000);
  // held[0] was the one free record, so DQBuf has to hand it out again. Both handles now share one
  // object, and held[0] shows the new frame.
  EXPECT_EQ(again.getPtr(), held[0].getPtr()) << "the record that came back";
  QNSmartPtr<IImageData> none;
  EXPECT_EQ(CodeOf([&] { s.QBuf(none); }, &text), -5);
  EXPECT_EQ(text, "{pImgDataImp is NULL}");
  // A record that did not come from DQBuf has no producer buffer, so it ends in the same refusal
  // as one already given back.
  QNSmartPtr<IImageData> foreign(new CImageData(CImageData::TYPE_GETIMAGE));
  EXPECT_EQ(CodeOf([&] { s.QBuf(foreign); }, &text), -5);
  EXPECT_EQ(text, "{pTLBuffer is NULL}");
  // A record of an earlier acquisition never reaches a buffer of the next one.
  s.StopGrab();
  StartGrab(s);
  EXPECT_EQ(CodeOf([&] { s.QBuf(held[1]); }, &text), -5);
  EXPECT_EQ(text, "{pTLBuffer is NULL}");
  QNSmartPtr<IImageData> fresh = s.DQBuf(2000);
  s.QBuf(fresh);
  s.StopGrab();
}

TEST_F(StreamTest, ReadOnlyDevicesCannotStart) {
  IQNStream& s = Open("SM", QN_ACCESS_READONLY);
  std::string text;
  EXPECT_EQ(CodeOf([&] { s.StartGrab(); }, &text), -8);
  // A lock write refused by the camera gives -8 too, so the text is what tells this cause apart.
  EXPECT_EQ(text, "{Can't start acquisition on read-only mode}");
}

TEST_F(StreamTest, AFailedStartUndoesItsLocks) {
  IQNStream& s = Open("SM");
  // The injected failure hits one call, so the StartGrab further down succeeds without anything
  // being reset.
  Sim().InjectStatus("DSStartAcquisition", 1, -1004, 1);  // GC_ERR_RESOURCE_IN_USE
  EXPECT_NE(CodeOf([&] { s.StartGrab(); }), 0);
  // Locks left at 1 would keep the geometry locked although nothing is acquiring.
  EXPECT_EQ(RemoteInt("TLParamsLocked"), 0);
  EXPECT_EQ(LocalInt("TLParamsLocked"), 0);
  StartGrab(s);
  s.GetImage(2000);
  s.StopGrab();
}

TEST_F(StreamTest, ACameraWithoutTheLockStarts) {
  IQNStream& s = Open("SW");
  StartGrab(s);
  s.GetImage(2000);
  s.StopGrab();
  // Proves that the feature is really absent, so the start above did go through without the
  // camera's lock.
  EXPECT_EQ(CodeOf([&] { RemoteInt("TLParamsLocked"); }), -12) << "left out of the description";
}

TEST_F(StreamTest, AProducerDeviceWithoutTheLockStarts) {
  IQNStream& s = Open("SN");
  StartGrab(s);
  // A missing lock on the producer's side does not keep the start from locking the camera.
  EXPECT_EQ(RemoteInt("TLParamsLocked"), 1);
  s.GetImage(2000);
  s.StopGrab();
}

// Records what the capture thread hands over. The mutex covers seen and param; fn is read without
// it, so set fn before the stream starts. The pointers in seen serve for comparing identities and
// are not followed.
class Handler : public ICaptureCallbackHandler {
 public:
  std::function<void(QNSmartPtr<IImageData>&)> fn;
  std::atomic<int> calls{0};
  std::mutex mutex;
  std::vector<IImageData*> seen;
  void* param = nullptr;
  void OnCaptureCallback(QNSmartPtr<IImageData>& objImageData, void* pUserParam) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      seen.push_back(objImageData.getPtr());
      param = pUserParam;
    }
    // Counted after the record is stored and before fn runs: a test that has seen calls reach 6
    // finds at least 6 entries, and a throwing fn does not lose its call.
    ++calls;
    if (fn) fn(objImageData);
  }
};

TEST_F(StreamTest, CaptureCallbackGetsOneRecordAndSurvivesAThrowingHandler) {
  IQNStream& s = Open("SM");
  Handler first, second;
  int tag = 0;
  s.RegisterCaptureCallback(&first, nullptr);
  s.RegisterCaptureCallback(&second, &tag);  // replaces the first
  // With consecutive IDs every second call throws, so six calls are reached only if the capture
  // thread carries on after an exception.
  second.fn = [](QNSmartPtr<IImageData>& img) {
    if (img->GetFrameID() % 2 == 0) throw std::runtime_error("host failure");
  };
  std::string text;
  // The refused null leaves the second handler registered, which is why it still gets the frames
  // below.
  EXPECT_EQ(CodeOf([&] { s.RegisterCaptureCallback(nullptr, nullptr); }, &text), -5);
  StartGrab(s);
  // A registered callback takes the frames for itself, so GetImage is refused as a wrong state
  // instead of competing for them.
  EXPECT_EQ(CodeOf([&] { s.GetImage(100); }), -7);
  EXPECT_EQ(CodeOf([&] { s.UnregisterCaptureCallback(); }), -7);
  ASSERT_TRUE(WaitFor([&] { return second.calls >= 6; }));
  s.StopGrab();
  EXPECT_EQ(first.calls, 0);
  std::lock_guard<std::mutex> lock(second.mutex);
  // One record object serves call after call, so a handle kept by the handler does not preserve
  // the frame it was called with.
  for (IImageData* p : second.seen) EXPECT_EQ(p, second.seen[0]);
  EXPECT_EQ(second.param, &tag);
}

// On the capture thread a close would have to wait for the very call it is made from, so stream
// and device both refuse it. StopGrab is allowed there.
TEST_F(StreamTest, CloseFromTheCallbackIsRefusedAndStopWorks) {
  IQNStream& s = Open("SM");
  Handler h;
  std::atomic<int> closeCode{1};
  std::atomic<int> deviceCloseCode{1};
  std::atomic<bool> stopped{false};
  h.fn = [&](QNSmartPtr<IImageData>&) {
    // The value 1 means not tried yet, as the public codes are 0 or negative; each close is thus
    // attempted once, however many frames arrive.
    if (closeCode == 1) closeCode = CodeOf([&] { s.Close(); });
    if (deviceCloseCode == 1) deviceCloseCode = CodeOf([&] { m_device->Close(); });
    if (!stopped) {
      s.StopGrab();
      // Set after StopGrab has returned, so the wait below also proves that a stop from inside the
      // handler does not block on its own thread.
      stopped = true;
    }
  };
  s.RegisterCaptureCallback(&h, nullptr);
  StartGrab(s);
  ASSERT_TRUE(WaitFor([&] { return stopped.load(); }));
  EXPECT_EQ(closeCode, -7);
  EXPECT_EQ(deviceCloseCode, -7) << "the device either";
  EXPECT_EQ(CodeOf([&] { s.StopGrab(); }), 0);
  // h lives on this function's stack, so it is unregistered before it goes out of scope. The
  // stream is idle by now; while acquiring this would give -7.
  s.UnregisterCaptureCallback();
  s.Close();
}

// A stream feature callback fired by the host's own write runs under the node-map lock:
// a Close there is refused before it waits for anything (a start or stop in progress elsewhere
// may be waiting for that lock), and the acquisition goes on untouched.
TEST_F(StreamTest, CloseFromAStreamFeatureCallbackIsRefusedAndChangesNothing) {
  IQNStream& s = Open("SM");
  StartGrab(s);
  auto control = s.GetFeatureControl();
  FeatureHook hook;
  std::atomic<int> closeCode{1};
  std::string text;
  hook.fn = [&] { closeCode = CodeOf([&] { s.Close(); }, &text); };
  void* hCallback = control->RegisterFeatureCallback("SimStreamSetting", &hook, nullptr);
  // The hook runs inside this SetValue on the calling thread, so closeCode and text are complete
  // when it returns, and text needs no lock.
  control->GetIntFeature("SimStreamSetting")->SetValue(5);
  EXPECT_EQ(closeCode, -7);
  EXPECT_EQ(text, "{Can't close in callback}");
  // The refusal stays inside the callback: the write that fired it still takes effect.
  EXPECT_EQ(control->GetIntFeature("SimStreamSetting")->GetValue(), 5);
  EXPECT_EQ(RemoteInt("TLParamsLocked"), 1) << "still acquiring";
  EXPECT_FALSE(s.GetImage(1000).IsNull());
  control->UnregisterFeatureCallback(hCallback);
  s.StopGrab();
  s.Close();
  EXPECT_EQ(RemoteInt("TLParamsLocked"), 0);
  EXPECT_EQ(CodeOf([&] { s.GetFeatureControl(); }), -6);
}

// Each record keeps the geometry of its own fill: read before its buffer goes back, not from
// the producer's later description of that buffer's next fill.
TEST_F(StreamTest, ARecordKeepsTheGeometryOfItsOwnFillWhenTheNextFillDiffers) {
  IQNStream& s = Open("SM");
  auto remote = m_device->GetRemoteFeatureControl();
  s.SetAcqusitionBufferNumber(4);  // few fills of the old size wait behind the change
  StartGrab(s);
  QNSmartPtr<IImageData> held = s.DQBuf(1000);
  ASSERT_EQ(held->GetWidth(), 64u);
  remote->GetIntFeature("TLParamsLocked")->SetValue(0);  // the host's own choice: geometry may change
  remote->GetIntFeature("Width")->SetValue(32);
  // The record keeps its geometry when it loses its buffer, so the width is checked after the
  // QBuf, with the camera already set to 32.
  s.QBuf(held);  // refilled at the new size from now on
  EXPECT_EQ(held->GetWidth(), 64u);
  EXPECT_EQ(held->GetHeight(), 32u);
  // Grabs until a frame has the new width. Buffers filled before the change may still arrive with
  // 64, which is accepted; another width fails. After 64 frames without success it returns an
  // empty handle, which the callers check.
  auto waitForNewSize = [&](const std::function<QNSmartPtr<IImageData>()>& fnGrab) {
    for (int i = 0; i < 64; ++i) {
      QNSmartPtr<IImageData> image = fnGrab();
      EXPECT_EQ(image->GetHeight(), 32u);
      if (image->GetWidth() == 32u) return image;
      EXPECT_EQ(image->GetWidth(), 64u) << "an old fill reads old";
    }
    return QNSmartPtr<IImageData>();
  };
  QNSmartPtr<IImageData> pooled = waitForNewSize([&] {
    QNSmartPtr<IImageData> image = s.DQBuf(1000);
    // The second handle keeps the record reachable after QBuf, so the loop reads the width when
    // the buffer may already be filling again.
    QNSmartPtr<IImageData> kept = image;
    s.QBuf(image);
    return kept;
  });
  ASSERT_FALSE(pooled.IsNull());
  QNSmartPtr<IImageData> copied = waitForNewSize([&] { return s.GetImage(1000); });
  ASSERT_FALSE(copied.IsNull());
  EXPECT_EQ(copied->GetStatus(), 0);
  s.StopGrab();
}

// Close is called on an acquiring stream, so it has to stop and unlock by itself. A second Close
// is harmless, while other calls report -6, not the -7 of an idle stream.
TEST_F(StreamTest, CloseTwiceAndEveryCallAfterItIsMinusSix) {
  IQNStream& s = Open("SM");
  StartGrab(s);
  s.Close();
  s.Close();
  std::string text;
  EXPECT_EQ(CodeOf([&] { s.StartGrab(); }, &text), -6);
  EXPECT_EQ(text, "{DataStream object has been closed}");
  EXPECT_EQ(CodeOf([&] { s.GetImage(0); }), -6);
  EXPECT_EQ(CodeOf([&] { s.GetFeatureControl(); }), -6);
  EXPECT_EQ(CodeOf([&] { s.GetPayloadSize(); }), -6);
  EXPECT_EQ(RemoteInt("TLParamsLocked"), 0);
}

TEST_F(StreamTest, UserBuffersCarryTheirPointerAndTheLastUnregisterBringsLibraryBuffersBack) {
  IQNStream& s = Open("SM");
  const uint64_t nPayload = s.GetPayloadSize();
  // Words of 8 bytes give aligned memory. The size is rounded up and gets 64 spare bytes: 2048
  // bytes of payload make (2048 + 7) / 8 + 8 = 264 words, or 2112 bytes.
  std::vector<std::vector<uint64_t>> memory(3, std::vector<uint64_t>((nPayload + 7) / 8 + 8));
  int tags[3];
  EXPECT_EQ(CodeOf([&] { s.UnRegisterBuffer(memory[0].data()); }), -8) << "no register buffer yet";
  EXPECT_EQ(CodeOf([&] { s.RegisterBuffer(nullptr, nPayload, nullptr); }), -5);
  EXPECT_EQ(CodeOf([&] { s.RegisterBuffer(memory[0].data(), 8, nullptr); }), -5) << "too small";
  // The tags are used for their addresses alone: each buffer gets a pointer that can be recognised
  // in the images.
  for (int i = 0; i < 3; ++i) s.RegisterBuffer(memory[i].data(), memory[i].size() * 8, &tags[i]);
  StartGrab(s);
  EXPECT_EQ(CodeOf([&] { s.RegisterBuffer(memory[0].data(), nPayload, nullptr); }), -7);
  QNSmartPtr<IImageData> img = s.GetImage(2000);
  // Which buffer is filled first is up to the producer, so each of the three pointers is accepted.
  EXPECT_TRUE(img->GetUserPointer() == &tags[0] || img->GetUserPointer() == &tags[1] ||
              img->GetUserPointer() == &tags[2]);
  QNSmartPtr<IImageData> pooled = s.DQBuf(2000);
  EXPECT_NE(pooled->GetUserPointer(), nullptr);
  s.QBuf(pooled);
  s.StopGrab();
  // The stream stays in user-buffer mode until the last of the three is gone; after that it
  // allocates its own buffers again and images carry no user pointer.
  for (int i = 0; i < 3; ++i) s.UnRegisterBuffer(memory[i].data());
  EXPECT_EQ(CodeOf([&] { s.UnRegisterBuffer(memory[0].data()); }), -8) << "back in library-buffer mode";
  StartGrab(s);
  EXPECT_EQ(s.GetImage(2000)->GetUserPointer(), nullptr) << "library buffers again";
  s.StopGrab();
}

}  // namespace

namespace {

// The producer's register and buffer-information faults (SimCamControl.h).
class StreamFaultTest : public StreamFixture {
 protected:
  // Makes access to one register of the named port answer with nStatus until it is set back to 0.
  // The ASSERT macros leave this helper only, not the test that called it.
  void SetRegisterStatus(const char* szPort, uint64_t nAddress, int32_t nStatus) {
    auto fn = reinterpret_cast<PSimCam_SetRegisterStatus>(Sim().Symbol("SimCam_SetRegisterStatus"));
    ASSERT_NE(fn, nullptr);
    ASSERT_EQ(fn(szPort, nAddress, nStatus), 0);
  }
  // Switches the producer's answer to one buffer-information command on or off, so that a record
  // has to be filled without it.
  void SetBufferInfoAvailable(int32_t nCmd, bool bAvailable) {
    auto fn = reinterpret_cast<PSimCam_SetBufferInfoAvailable>(Sim().Symbol("SimCam_SetBufferInfoAvailable"));
    ASSERT_NE(fn, nullptr);
    ASSERT_EQ(fn(nCmd, bAvailable ? 1 : 0), 0);
  }
};

// The two remote addresses belong to the port "Device", the buffer count to the data stream's
// "DSPort"; a status has to be set on the matching port.
constexpr uint64_t kRemoteTLParamsLocked = 0x504;
constexpr uint64_t kRemoteAcquisitionStop = 0x308;
constexpr uint64_t kStreamAnnouncedBufferCount = 0x80;
constexpr int32_t kAccessDenied = -1005;

// The producer's -1005 has to arrive as the public code -8, not as a general start failure. The
// final DQBuf shows that the stream did not go on to acquire.
TEST_F(StreamFaultTest, ARefusedParameterLockFailsTheStartWithItsOwnCode) {
  IQNStream& s = Open("SM");
  SetRegisterStatus("Device", kRemoteTLParamsLocked, kAccessDenied);
  EXPECT_EQ(CodeOf([&] { s.StartGrab(); }), -8);
  SetRegisterStatus("Device", kRemoteTLParamsLocked, 0);
  EXPECT_EQ(RemoteInt("TLParamsLocked"), 0);
  EXPECT_EQ(CodeOf([&] { s.DQBuf(0); }), -7) << "not acquiring";
}

// Here the fault sits on the data stream's port, so the start gets past the locks and fails at the
// buffer pool. Locks and data stream have to be undone, and the later start shows that nothing
// left over is in its way.
TEST_F(StreamFaultTest, AFailedPoolUndoesTheStartInReverseOrder) {
  IQNStream& s = Open("SM");
  SetRegisterStatus("DSPort", kStreamAnnouncedBufferCount, kAccessDenied);
  EXPECT_NE(CodeOf([&] { s.StartGrab(); }), 0);
  SetRegisterStatus("DSPort", kStreamAnnouncedBufferCount, 0);
  EXPECT_EQ(RemoteInt("TLParamsLocked"), 0);
  EXPECT_EQ(LocalInt("TLParamsLocked"), 0);
  EXPECT_EQ(CodeOf([&] { s.GetImage(0); }), -7) << "the data stream was stopped again";
  StartGrab(s);
  s.DQBuf(2000);
  s.StopGrab();
}

// Stopping the camera is an attempt during the close, not a condition for it: the refusal is not
// passed on, and the stream counts as closed afterwards.
TEST_F(StreamFaultTest, CloseCompletesWhenTheCameraRefusesAcquisitionStop) {
  IQNStream& s = Open("SM");
  StartGrab(s);
  SetRegisterStatus("Device", kRemoteAcquisitionStop, kAccessDenied);
  EXPECT_EQ(CodeOf([&] { s.Close(); }), 0);
  EXPECT_EQ(CodeOf([&] { s.StartGrab(); }), -6);
}

TEST_F(StreamFaultTest, UnreportedGeometryAndCompletenessReachTheRecordAsUnknown) {
  IQNStream& s = Open("SM");
  SetBufferInfoAvailable(10, false);  // BUFFER_INFO_WIDTH
  SetBufferInfoAvailable(7, false);   // BUFFER_INFO_IS_INCOMPLETE
  StartGrab(s);
  QNSmartPtr<IImageData> image = s.GetImage(2000);
  s.StopGrab();
  // An unreported width is given as the largest 64-bit value, not as 0 or a guess from elsewhere;
  // the height was reported and stays right.
  EXPECT_EQ(image->GetWidth(), UINT64_MAX);
  EXPECT_EQ(image->GetHeight(), 32u);
  EXPECT_EQ(image->GetStatus(), -1) << "completeness not reported";
  std::string text;
  // The conversion has to check for the unknown width before it computes sizes, as three bytes per
  // pixel times UINT64_MAX would overflow.
  EXPECT_EQ(CodeOf([&] { image->ConvertToRGB24(QN_BIT_0_7, 0, false); }, &text), -11);
  EXPECT_EQ(text, "{The frame's width or height was not reported}");
}

}  // namespace

namespace {

// A frame reported as incomplete gets status -1, while a missing pixel format leaves the status
// alone and is seen in the format value.
TEST_F(StreamFaultTest, FillingRuleTakesCompletenessOnlyWhenReported) {
  IQNStream& s = Open("SM");
  ASSERT_EQ(Sim().SetIncompleteEvery("SM", 2), 0);
  StartGrab(s);
  int complete = 0, incomplete = 0;
  // The conditional expression yields one of the two counters itself, and the increment applies to
  // that one. With every second frame incomplete, six frames raise both.
  for (int i = 0; i < 6; ++i) (s.GetImage(2000)->GetStatus() == 0 ? complete : incomplete)++;
  s.StopGrab();
  EXPECT_GT(complete, 0);
  EXPECT_GT(incomplete, 0) << "incomplete frames are still delivered, with status -1";
  // Complete frames again, so that the status checked below cannot be spoiled by the first half.
  ASSERT_EQ(Sim().SetIncompleteEvery("SM", 0), 0);
  SetBufferInfoAvailable(20, false);  // BUFFER_INFO_PIXELFORMAT
  StartGrab(s);
  QNSmartPtr<IImageData> image = s.GetImage(2000);
  s.StopGrab();
  EXPECT_EQ(image->GetStatus(), 0);
  EXPECT_EQ(static_cast<uint32_t>(image->GetPixelFormat()), 0xFFFFFFFFu);
  EXPECT_EQ(CodeOf([&] { image->ConvertToRaw8(QN_BIT_0_7); }), -1) << "a format of no class";
}

// SP has no PayloadSize in the camera, and its configuration line switches on neither of the other
// two sources. The start needs the figure for its buffers, so it fails and gives both locks back.
TEST_F(StreamFaultTest, NoPayloadSourceFailsTheStartAndUnlocks) {
  IQNStream& s = Open("SP");
  std::string text;
  EXPECT_EQ(CodeOf([&] { s.StartGrab(); }, &text), -1);
  EXPECT_EQ(text, "{Get PayLoadSize fail}");
  EXPECT_EQ(RemoteInt("TLParamsLocked"), 0);
  EXPECT_EQ(LocalInt("TLParamsLocked"), 0);
  EXPECT_EQ(CodeOf([&] { s.GetPayloadSize(); }), -1);
}

TEST_F(StreamFaultTest, AcquisitionStopIsNotSentWhileAnotherStreamOfTheDeviceAcquires) {
  // Opened by hand because two streams are needed. The device still goes into m_device, which
  // TearDown releases.
  m_device = Factory().OpenDeviceBySN("S2", QN_ACCESS_CONTROL);
  QNSmartPtr<IQNStream> first = m_device->OpenStream(0);
  QNSmartPtr<IQNStream> second = m_device->OpenStream(1);
  // The camera itself is not started: whether a close sends the stop depends on which streams are
  // acquiring, not on frames arriving.
  first->StartGrab();
  second->StartGrab();
  // A refused AcquisitionStop shows as the close's trace line when it is sent.
  SetRegisterStatus("Device", kRemoteAcquisitionStop, kAccessDenied);
  TraceCapture trace;
  first->Close();
  // Looks through the lines captured so far at each call. As the first check finds none, a line
  // found at the second must come from the second close.
  auto sent = [&] {
    for (const std::string& line : trace.Lines()) {
      if (line.find("To AcquisitionStop command failed") != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_FALSE(sent()) << "the other stream still acquires";
  second->Close();
  EXPECT_TRUE(sent()) << "the last acquiring stream sends it";
}

}  // namespace

namespace {

// The order of sources is the producer device's figure, then the data stream's if it defines the
// payload, then the camera's. Of these, the query rounds the first up to the buffer alignment.
TEST_F(StreamTest, PayloadSourcesInTheirOrderAndTheProducerDevicesFigureAligned) {
  {
    IQNStream& s = Open("SO");  // the producer device's OutputPayloadSize, 1000 bytes
    // 1000 bytes need two blocks of 512, hence 1024.
    EXPECT_EQ(s.GetPayloadSize(), 1024u) << "raised to the buffer alignment of 512";
    StartGrab(s);
    QNSmartPtr<IImageData> image = s.GetImage(2000);
    s.StopGrab();
    EXPECT_EQ(image->GetWidth(), 40u);
    EXPECT_EQ(image->GetPayloadSize(), 1000u) << "the start hands over the unaligned figure";
    s.Close();
    m_device->Close();
  }
  {
    IQNStream& s = Open("SD");  // the data stream defines it: not aligned
    EXPECT_EQ(s.GetPayloadSize(), 1000u);
    s.Close();
    m_device->Close();
  }
  // The data stream reports 1024, the camera 1000: the stream's figure only when it defines
  // the payload, and the producer device's before either.
  const struct {
    const char* szSerial;
    uint64_t nPayload;
  } cases[] = {{"SE", 1024}, {"SF", 1000}, {"SG", 1000}};
  // SE defines the payload, so 1000 + 24 = 1024 counts. SF has the same 24 bytes without defining
  // it and falls back to the camera's 1000. SG defines it too, but the producer device's 1000
  // comes first.
  for (const auto& c : cases) {
    IQNStream& s = Open(c.szSerial);
    // The camera says 1000 in each case, so a result of 1024 can come from the data stream alone.
    EXPECT_EQ(m_device->GetRemoteFeatureControl()->GetIntFeature("PayloadSize")->GetValue(), 1000) << c.szSerial;
    EXPECT_EQ(s.GetPayloadSize(), c.nPayload) << c.szSerial;
    StartGrab(s);
    QNSmartPtr<IImageData> image = s.GetImage(2000);
    s.StopGrab();
    EXPECT_EQ(image->GetWidth(), 40u) << c.szSerial;
    s.Close();
    m_device->Close();
  }
}

TEST_F(StreamTest, ChunkModeTakesTheGeometryFromTheCamera) {
  IQNStream& s = Open("SM");
  // Switched on before the start, so that the buffers are sized for the image together with its
  // chunks.
  m_device->GetRemoteFeatureControl()->GetBoolFeature("ChunkModeActive")->SetValue(true);
  StartGrab(s);
  QNSmartPtr<IImageData> image = s.GetImage(2000);
  s.StopGrab();
  EXPECT_EQ(image->GetWidth(), 64u);
  EXPECT_EQ(image->GetHeight(), 32u);
  EXPECT_EQ(image->GetPixelFormat(), QN_PIXEL_FORMAT_MONO8);
  EXPECT_GT(image->GetPayloadSize(), 64u * 32u) << "image and chunks";
  // Raw conversion has to find the image within the larger payload; neighbouring pixels one apart
  // show that it begins at the right place.
  auto* raw = static_cast<uint8_t*>(image->ConvertToRaw8(QN_BIT_0_7));
  EXPECT_EQ(uint8_t(raw[1] - raw[0]), 1);
}

}  // namespace

namespace {

// What each call gives in each state of the stream: 0 done, else the public code.
TEST_F(StreamTest, CallsByState) {
  // The enumerators index Row::codes, so their order and the order of the four numbers in each row
  // have to change together.
  enum State { Idle, Acquiring, Callback, Closed };
  struct Row {
    const char* name;
    std::function<void(IQNStream&)> call;
    int codes[4];  // Idle, Acquiring, Callback (registered, acquiring), Closed
  };
  Handler handler;
  // 1024 words are the 8192 bytes passed to RegisterBuffer, well above the 2048 of a frame, so a
  // refusal in the table comes from the state and not from the size.
  std::vector<uint64_t> memory(1024);
  // With an empty handle QBuf shows which check comes first: the state gives -7 or -6, and just
  // the acquiring stream without a callback gets as far as the argument's -5.
  QNSmartPtr<IImageData> none;
  const Row rows[] = {
      {"GetImage", [](IQNStream& s) { s.GetImage(1000); }, {-7, 0, -7, -6}},
      {"DQBuf", [](IQNStream& s) { s.DQBuf(1000); }, {-7, 0, -7, -6}},
      {"QBuf null", [&](IQNStream& s) { s.QBuf(none); }, {-7, -5, -7, -6}},
      {"SetAcqusitionBufferNumber", [](IQNStream& s) { s.SetAcqusitionBufferNumber(4); }, {0, -7, -7, -6}},
      {"GetOptimalPacketSize", [](IQNStream& s) { s.GetOptimalPacketSize(); }, {0, -7, -7, -6}},
      {"RegisterCaptureCallback", [&](IQNStream& s) { s.RegisterCaptureCallback(&handler, nullptr); }, {0, -7, -7, -6}},
      {"RegisterBuffer", [&](IQNStream& s) { s.RegisterBuffer(memory.data(), 8192, nullptr); }, {0, -7, -7, -6}},
      {"GetPayloadSize", [](IQNStream& s) { s.GetPayloadSize(); }, {0, 0, 0, -6}},
      {"StopGrab", [](IQNStream& s) { s.StopGrab(); }, {0, 0, 0, -6}},
  };
  // Each pairing of call and state gets a newly opened device and stream, 9 x 4 = 36 in all, so
  // what one call changes cannot affect the next result.
  for (const Row& row : rows) {
    for (int state = Idle; state <= Closed; ++state) {
      Open("SM");
      IQNStream& s = *m_stream;
      // Registered before the start, since the table itself expects -7 for a registration while
      // acquiring.
      if (state == Callback) s.RegisterCaptureCallback(&handler, nullptr);
      if (state == Acquiring || state == Callback) StartGrab(s);
      if (state == Closed) s.Close();
      EXPECT_EQ(CodeOf([&] { row.call(s); }), row.codes[state]) << row.name << " in state " << state;
      if (state != Closed) s.Close();
      m_device->Close();
    }
  }
}

}  // namespace

namespace {

// Per frame the public stream asks its producer once: what changes with the fill and the
// geometry and format of the image record, in one stacked call.
TEST_F(StreamTest, AFrameTakesOneBufferInformationCall) {
  IQNStream& s = Open("SM");
  StartGrab(s);
  // The two ways differ in what they owe afterwards: GetImage has already copied and returned the
  // buffer, while a DQBuf record has to be queued again.
  struct Way {
    const char* what;
    std::function<QNSmartPtr<IImageData>()> grab;
    std::function<void(QNSmartPtr<IImageData>&)> giveBack;
  } const ways[] = {{"GetImage", [&] { return s.GetImage(2000); }, [](QNSmartPtr<IImageData>&) {}},
                    {"DQBuf", [&] { return s.DQBuf(2000); }, [&](QNSmartPtr<IImageData>& image) { s.QBuf(image); }}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    for (int nFrame = 0; nFrame < 3; ++nFrame) {
      // Counts are taken anew before each grab and compared as differences, so calls made by the
      // start or by earlier frames do not matter. Three frames show that the single call is the
      // steady state, not just that of the first frame.
      const uint64_t nSingle = Sim().GetCallCount("DSGetBufferInfo");
      const uint64_t nStacked = Sim().GetCallCount("DSGetBufferInfoStacked");
      QNSmartPtr<IImageData> image = way.grab();
      EXPECT_EQ(Sim().GetCallCount("DSGetBufferInfoStacked") - nStacked, 1u);
      EXPECT_EQ(Sim().GetCallCount("DSGetBufferInfo") - nSingle, 0u);
      EXPECT_EQ(image->GetWidth(), 64u);
      EXPECT_EQ(image->GetHeight(), 32u);
      EXPECT_EQ(static_cast<uint32_t>(image->GetPixelFormat()), 0x01080001u);
      EXPECT_EQ(image->GetStatus(), 0);
      way.giveBack(image);
    }
  }
  s.StopGrab();
}

}  // namespace
