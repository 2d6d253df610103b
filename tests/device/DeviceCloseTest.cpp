// What a closed device and the objects it handed out do, also after the camera was opened
// again, and a close racing feature calls on other threads.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "CameraAcquisition.h"
#include "DeviceFixture.h"

namespace {

// All objects are fetched while the device is open, then the table runs calls on the device, its
// remote control, a feature and a stream. Each must fail with -6, whichever object it goes
// through.
TEST_F(DeviceFixture, ClosedDeviceRefusesEveryOperationAndClosesOnce) {
  auto ptrDevice = Open("S2");
  auto ptrRemote = ptrDevice->GetRemoteFeatureControl();
  auto ptrWidth = ptrRemote->GetIntFeature("Width");
  auto ptrStream = ptrDevice->OpenStream(0);
  ptrDevice->Close();
  const std::function<void()> ops[] = {
      [&] { ptrDevice->GetDeviceInfo(); },          [&] { ptrDevice->GetStreamCount(); },
      [&] { ptrDevice->OpenStream(1); },            [&] { ptrDevice->GetFeatureControl(); },
      [&] { ptrDevice->GetRemoteFeatureControl(); }, [&] { ptrDevice->GetParentInterface(); },
      [&] { ptrRemote->GetIntFeature("Height"); },   [&] { ptrWidth->GetValue(); },
      [&] { ptrStream->GetFeatureControl(); },
  };
  for (const auto& op : ops) {
    std::string strText;
    EXPECT_EQ(CodeOf(op, &strText), -6);
    // Just the shared ending of the message is compared, so the object named in front of it may
    // differ between the calls.
    EXPECT_NE(strText.find("has been closed"), std::string::npos) << strText;
  }
  // Close is the exception to the -6 rule: repeating it succeeds quietly, also on the stream,
  // which was never closed by itself.
  EXPECT_EQ(CodeOf([&] { ptrDevice->Close(); }), 0);
  EXPECT_EQ(CodeOf([&] { ptrStream->Close(); }), 0);
}

// Objects of an earlier opening never reach the node maps of a later one.
TEST_F(DeviceFixture, StaleDeviceStaysClosedAfterTheCameraIsOpenedAgain) {
  auto ptrOld = Open("S1");
  auto ptrOldRemote = ptrOld->GetRemoteFeatureControl();
  auto ptrOldWidth = ptrOldRemote->GetIntFeature("Width");
  ptrOld->Close();
  auto ptrNew = Open("S1");
  // 640 is the reference value. It is read again after the stale SetValue(64), and a write that
  // had reached the new opening would show as 64 there.
  EXPECT_EQ(ptrNew->GetRemoteFeatureControl()->GetIntFeature("Width")->GetValue(), 640);
  std::string strText;
  EXPECT_EQ(CodeOf([&] { ptrOld->GetStreamCount(); }, &strText), -6);
  EXPECT_EQ(strText, "{Device object has been closed}");
  EXPECT_EQ(CodeOf([&] { ptrOldWidth->SetValue(64); }), -6);
  EXPECT_EQ(CodeOf([&] { ptrOldRemote->IsImplemented("Width"); }), -6);
  EXPECT_EQ(CodeOf([&] { ptrOld->Close(); }), 0);
  EXPECT_EQ(ptrNew->GetRemoteFeatureControl()->GetIntFeature("Width")->GetValue(), 640);
}

TEST_F(DeviceFixture, FeatureKeptBeyondItsDeviceAnswersClosed) {
  // Declared outside the block so that it outlives the device and control pointers, and then also
  // the factory's Uninit and Init.
  QNSmartPtr<IFloatFeature> ptrGain;
  {
    auto ptrDevice = Open("S1");
    ptrGain = ptrDevice->GetRemoteFeatureControl()->GetFloatFeature("Gain");
    ptrDevice->Close();
  }
  Factory().Uninit();
  Factory().Init();
  std::string strText;
  EXPECT_EQ(CodeOf([&] { ptrGain->GetValue(); }, &strText), -6);
  EXPECT_EQ(strText, "{Device object has been closed}");
}

// Feature calls on other threads while the device closes: each completes or gives -6.
TEST_F(DeviceFixture, CloseWaitsForFeatureCallsOnOtherThreads) {
  auto ptrDevice = Open("S1");
  auto ptrRemote = ptrDevice->GetRemoteFeatureControl();
  auto ptrWidth = ptrRemote->GetIntFeature("Width");
  std::atomic<int> nDone{0}, nClosed{0};
  std::vector<std::thread> vecThreads;
  for (int i = 0; i < 3; ++i) {
    vecThreads.emplace_back([&] {
      for (;;) {
        // Both calls share one result, so a close that falls between the write and the read still
        // gives a single -6 for the round.
        const int nCode = CodeOf([&] {
          ptrWidth->SetValue(64);
          ptrRemote->GetFloatFeature("ExposureTime")->GetValue();
        });
        // The one way out of the loop. A code other than 0 or -6 is recorded as a failure and the
        // thread carries on, so the joins below depend on the close making calls answer -6.
        if (nCode == -6) {
          ++nClosed;
          return;
        }
        EXPECT_EQ(nCode, 0);
        ++nDone;
      }
    });
  }
  while (nDone < 20) std::this_thread::yield();
  ptrDevice->Close();
  for (auto& t : vecThreads) t.join();
  EXPECT_EQ(nClosed, 3);
}

}  // namespace

namespace {

class CCloser : public ICaptureCallbackHandler {
 public:
  void OnCaptureCallback(QNSmartPtr<IImageData>&, void*) override {
    // The value 1 means that no close was tried yet. Later frames skip the attempt, so the first
    // result is not overwritten.
    if (m_nCode.load() == 1) m_nCode = CodeOf([&] { m_pDevice->Close(); });
  }
  // A plain pointer that owns nothing: the test sets it before registering the handler and keeps
  // the device alive through its own smart pointer.
  IQNDevice* m_pDevice = nullptr;
  std::atomic<int> m_nCode{1};
};

// The close would wait for the callback it runs in: refused, and the device stays open.
TEST_F(DeviceFixture, CloseFromACaptureCallbackIsRefused) {
  auto ptrDevice = Open("S1");
  auto ptrStream = ptrDevice->OpenStream(0);
  CCloser closer;
  closer.m_pDevice = ptrDevice.getPtr();
  ptrStream->RegisterCaptureCallback(&closer, nullptr);
  StartGrabbing(*ptrStream, *ptrDevice);
  // Waits up to about two seconds for a first frame to reach the handler. With no frame the code
  // stays 1 and the check below fails.
  for (int i = 0; i < 400 && closer.m_nCode == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(closer.m_nCode, -7);
  EXPECT_EQ(ptrDevice->GetStreamCount(), 1u);
  ptrDevice->Close();
  // Unlike Close on a stream, which may be repeated, StopGrab after the device has closed is an
  // error.
  EXPECT_EQ(CodeOf([&] { ptrStream->StopGrab(); }), -6);
}

}  // namespace
