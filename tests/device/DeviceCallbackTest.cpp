// Feature callbacks of the device's controls: delivery, removal, refusals from inside a
// callback, event features on the event thread, and registrations that outlive their module.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "DeviceFixture.h"
#include "Device.h"
#include "QNDevice.h"
#include "QNFeatureControl.h"

namespace {

// FireRemoteEvent takes this id, and the tests then expect a callback for EventExposureEndFrameID,
// so the simulated camera has to tie the two together.
constexpr std::uint64_t kExposureEndEvent = 0x9001;

class CRecorder : public IFeatureCallbackHandler {
 public:
  // Name and parameter are plain fields written before the atomic count goes up, so a thread that
  // sees the new count can also read the values of that call.
  void OnFeatureCallback(const VexaCPP::qnstring& strFeatureName, void* pUserParam) override {
    m_strLastName = strFeatureName.c_str();
    m_pLastParam = pUserParam;
    ++m_nCalls;
    // Calling an empty std::function throws, so recorders without a hook skip this step.
    if (m_fnInside) m_fnInside();
  }
  std::atomic<int> m_nCalls{0};
  std::string m_strLastName;
  void* m_pLastParam = nullptr;
  std::function<void()> m_fnInside;
};

class CThrower : public IFeatureCallbackHandler {
 public:
  void OnFeatureCallback(const VexaCPP::qnstring&, void*) override { throw std::runtime_error("host failure"); }
};

// Polls about every 5 ms, up to 400 times, so for roughly two seconds. The closing call asks the
// condition once more even after the loop saw it hold, so a condition with side effects runs at
// least twice on success.
bool WaitFor(const std::function<bool()>& fnDone) {
  for (int i = 0; i < 400 && !fnDone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return fnDone();
}

class DeviceCallbackTest : public DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    m_ptrDevice = Open("S1");
    m_ptrRemote = m_ptrDevice->GetRemoteFeatureControl();
  }
  // The control and then the device are let go before the base fixture takes down its part, so
  // this class holds no reference by then.
  void TearDown() override {
    m_ptrRemote = QNSmartPtr<IQNFeatureControl>();
    m_ptrDevice = QNSmartPtr<IQNDevice>();
    DeviceFixture::TearDown();
  }
  int32_t FireExposureEnd(std::uint64_t nFrameID) {
    std::uint8_t data[16] = {};
    // The frame number fills bytes 8 to 15 in the host's byte order and the first eight bytes stay
    // zero. The event test reads it back through EventExposureEndFrameID.
    std::memcpy(data + 8, &nFrameID, sizeof nFrameID);
    return Sim().FireRemoteEvent("S1", kExposureEndEvent, data, sizeof data);
  }

  QNSmartPtr<IQNDevice> m_ptrDevice;
  QNSmartPtr<IQNFeatureControl> m_ptrRemote;
};

TEST_F(DeviceCallbackTest, ChangesReachEveryRegistrationUntilItIsRemoved) {
  CRecorder recorder;
  int nParam = 0;
  void* hFirst = m_ptrRemote->RegisterFeatureCallback("Width", &recorder, &nParam);
  // Same feature, handler and parameter as the first registration, yet it counts as its own: the
  // next write must give two calls.
  void* hSecond = m_ptrRemote->RegisterFeatureCallback("Width", &recorder, &nParam);
  m_ptrRemote->GetIntFeature("Width")->SetValue(320);
  EXPECT_EQ(recorder.m_nCalls, 2);
  EXPECT_EQ(recorder.m_strLastName, "Width");
  EXPECT_EQ(recorder.m_pLastParam, &nParam);
  m_ptrRemote->UnregisterFeatureCallback(hFirst);
  m_ptrRemote->UnregisterFeatureCallback(hFirst);  // a second time: nothing
  // Only hSecond is left, so the count goes from 2 to 3. Had the repeated removal taken the other
  // registration too, it would stay at 2.
  m_ptrRemote->GetIntFeature("Width")->SetValue(328);
  EXPECT_EQ(recorder.m_nCalls, 3);
  // A handle of another control is not this control's to remove.
  m_ptrDevice->GetFeatureControl()->UnregisterFeatureCallback(hSecond);
  // The call count reaching 4 proves that hSecond survived the removal attempt through the
  // device's own control.
  m_ptrRemote->GetIntFeature("Width")->SetValue(336);
  EXPECT_EQ(recorder.m_nCalls, 4);
  m_ptrRemote->UnregisterFeatureCallback(hSecond);
  m_ptrRemote->GetIntFeature("Width")->SetValue(344);
  EXPECT_EQ(recorder.m_nCalls, 4);
}

TEST_F(DeviceCallbackTest, BadArgumentsAreRefused) {
  CRecorder recorder;
  std::string strText;
  EXPECT_EQ(CodeOf([&] { m_ptrRemote->RegisterFeatureCallback("Width", nullptr, nullptr); }, &strText), -5);
  EXPECT_EQ(strText, "{NULL Pointer}");
  EXPECT_EQ(CodeOf([&] { m_ptrRemote->UnregisterFeatureCallback(nullptr); }), -5);
  // The handler is valid here, so the unknown name alone must give -12.
  EXPECT_EQ(CodeOf([&] { m_ptrRemote->RegisterFeatureCallback("NoSuchFeature", &recorder, nullptr); }), -12);
}

TEST_F(DeviceCallbackTest, ThrowingHandlerIsContained) {
  CThrower thrower;
  CRecorder recorder;
  // The thrower is registered ahead of the recorder. The write must still return normally and the
  // recorder must still get its one call.
  m_ptrRemote->RegisterFeatureCallback("Width", &thrower, nullptr);
  m_ptrRemote->RegisterFeatureCallback("Width", &recorder, nullptr);
  EXPECT_EQ(CodeOf([&] { m_ptrRemote->GetIntFeature("Width")->SetValue(320); }), 0);
  EXPECT_EQ(recorder.m_nCalls, 1);
}

// A close from a callback fired inside the host's own write would wait for that write.
TEST_F(DeviceCallbackTest, CloseFromACallbackOnTheHostsThreadIsRefused) {
  CRecorder recorder;
  // Starts at 0, the code of a call that succeeds, so the -7 expected below can only come from the
  // hook having run and been refused.
  int nInsideCode = 0;
  std::string strText;
  recorder.m_fnInside = [&] { nInsideCode = CodeOf([&] { m_ptrDevice->Close(); }, &strText); };
  m_ptrRemote->RegisterFeatureCallback("Width", &recorder, nullptr);
  m_ptrRemote->GetIntFeature("Width")->SetValue(320);
  EXPECT_EQ(nInsideCode, -7);
  EXPECT_EQ(strText, "{Can't close device in event callback}");
  EXPECT_EQ(m_ptrDevice->GetStreamCount(), 1u);  // nothing changed
  // The same call made outside the callback goes through, which shows that the refusal depended on
  // where it was made and left no lasting state.
  m_ptrDevice->Close();
  EXPECT_EQ(CodeOf([&] { m_ptrDevice->GetStreamCount(); }), -6);
}

TEST_F(DeviceCallbackTest, EventFeatureFiresOnTheEventThreadWhichRefusesCloseAndRegistration) {
  CRecorder recorder;
  // Atomic because the hook writes these on the event thread while the test thread reads them.
  std::atomic<int> nCloseCode{0}, nRegisterCode{0};
  std::atomic<std::int64_t> nFrameID{0};
  recorder.m_fnInside = [&] {
    nFrameID = m_ptrRemote->GetIntFeature("EventExposureEndFrameID")->GetValue();
    nCloseCode = CodeOf([&] { m_ptrDevice->Close(); });
    nRegisterCode = CodeOf([&] { m_ptrRemote->RegisterFeatureCallback("Width", &recorder, nullptr); });
  };
  m_ptrRemote->RegisterFeatureCallback("EventExposureEndFrameID", &recorder, nullptr);
  // Firing is repeated until the simulator returns 0. WaitFor then evaluates the condition again,
  // so at least two events go out, and the next wait asks for more than zero calls, not exactly
  // one.
  ASSERT_TRUE(WaitFor([&] { return FireExposureEnd(77) == 0; }));
  ASSERT_TRUE(WaitFor([&] { return recorder.m_nCalls > 0; }));
  EXPECT_EQ(nFrameID, 77);
  EXPECT_EQ(nCloseCode, -7);
  EXPECT_EQ(nRegisterCode, -7);
  // Closed explicitly while the recorder and the atomics its hook refers to still exist.
  m_ptrDevice->Close();
}

TEST_F(DeviceCallbackTest, AfterTheControlDroppedItsCallbacksRegistrationAnswersClosed) {
  CRecorder recorder;
  void* hCallback = m_ptrRemote->RegisterFeatureCallback("Width", &recorder, nullptr);
  // UnregisterAllFeatureCallback is called through the concrete control class, so the interface
  // pointer is converted first.
  QNSmartPtr<CQNFeatureControl> ptrControl(m_ptrRemote);
  ptrControl->UnregisterAllFeatureCallback();
  // The control still accepts writes after the drop; just the callbacks are gone, so the count
  // stays at 0.
  m_ptrRemote->GetIntFeature("Width")->SetValue(320);
  EXPECT_EQ(recorder.m_nCalls, 0);
  std::string strText;
  // The device was never closed here. Dropping the callbacks is enough to make this control answer
  // as if it had been, for new registrations and for old handles alike.
  EXPECT_EQ(CodeOf([&] { m_ptrRemote->RegisterFeatureCallback("Width", &recorder, nullptr); }, &strText), -6);
  EXPECT_EQ(strText, "{Device object has been closed}");
  EXPECT_EQ(CodeOf([&] { m_ptrRemote->UnregisterFeatureCallback(hCallback); }), -6);
}

// Registrations still held when the module closed behind the public device are dropped by
// the module's own close; the controls then never touch them.
TEST_F(DeviceCallbackTest, RegistrationsHeldWhenTheModuleClosedAreDroppedSafely) {
  CRecorder recorder;
  m_ptrRemote->RegisterFeatureCallback("Width", &recorder, nullptr);
  // One registration on each of the two controls, remote and device, so the close has to deal with
  // both.
  m_ptrDevice->GetFeatureControl()->RegisterFeatureCallback("DeviceUserID", &recorder, nullptr);
  auto* pDevice = dynamic_cast<CQNDevice*>(m_ptrDevice.getPtr());
  ASSERT_NE(pDevice, nullptr);
  // Closes the inner device directly and bypasses the public Close, so the public object is not
  // told.
  pDevice->__GetCDevice()->DoCloseDevice();
  EXPECT_EQ(CodeOf([&] { m_ptrRemote->RegisterFeatureCallback("Width", &recorder, nullptr); }), -6);
  // The public close that follows must cope with a module that is already closed and still return
  // 0.
  EXPECT_EQ(CodeOf([&] { m_ptrDevice->Close(); }), 0);
}

}  // namespace

namespace {

// From a callback of a stream feature fired inside the host's own write the device cannot
// close: it would wait for the write it runs in.
TEST_F(DeviceCallbackTest, CloseFromAStreamFeatureCallbackIsRefused) {
  auto ptrStream = m_ptrDevice->OpenStream(0);
  auto ptrStreamControl = ptrStream->GetFeatureControl();
  CRecorder recorder;
  // Starts at 1, which is neither success nor the expected refusal, so a hook that never ran would
  // show up.
  std::atomic<int> nDeviceCode{1};
  recorder.m_fnInside = [&] { nDeviceCode = CodeOf([&] { m_ptrDevice->Close(); }); };
  ptrStreamControl->RegisterFeatureCallback("SimStreamSetting", &recorder, nullptr);
  ptrStreamControl->GetIntFeature("SimStreamSetting")->SetValue(5);
  EXPECT_EQ(nDeviceCode, -7);
  // The refused close must not disturb the write it was attempted from: the new value 5 is in
  // place.
  EXPECT_EQ(ptrStreamControl->GetIntFeature("SimStreamSetting")->GetValue(), 5);
  ptrStream->Close();
  m_ptrDevice->Close();
}

}  // namespace

namespace {

// A device close on another thread waits for a stream feature call in progress (its
// callback included); the callback's own device call then answers closed.
TEST_F(DeviceCallbackTest, DeviceCloseWaitsForStreamFeatureCalls) {
  auto ptrStream = m_ptrDevice->OpenStream(0);
  auto ptrStreamControl = ptrStream->GetFeatureControl();
  CRecorder recorder;
  std::atomic<bool> bInside{false};
  std::atomic<int> nInsideCode{1};
  recorder.m_fnInside = [&] {
    bInside = true;
    // Holds the callback open for 100 ms so that the test thread, which waits for bInside, can
    // begin its close meanwhile. The call after the sleep then expects -6, so the device has to
    // refuse calls while its close is still waiting for this one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    nInsideCode = CodeOf([&] { m_ptrDevice->GetStreamCount(); });
  };
  ptrStreamControl->RegisterFeatureCallback("SimStreamSetting", &recorder, nullptr);
  // The write needs its own thread, because a close from the writing thread would be refused with
  // -7 and not wait.
  std::thread writer([&] { ptrStreamControl->GetIntFeature("SimStreamSetting")->SetValue(3); });
  ASSERT_TRUE(WaitFor([&] { return bInside.load(); }));
  m_ptrDevice->Close();
  writer.join();
  EXPECT_EQ(nInsideCode, -6);
  EXPECT_EQ(CodeOf([&] { ptrStreamControl->GetIntFeature("SimStreamSetting")->GetValue(); }), -6);
}

}  // namespace
