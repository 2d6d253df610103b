// The random-operation soak: several threads pick weighted operations on two cameras (open,
// grab three ways, features, callbacks, feature files, close, Uninit, a camera going offline)
// for a while. Any CNimbraException is accepted; anything else, a hang or a sanitizer report
// fails. The seed is printed; VEXA_STRESS_SEED replays a run's choices and VEXA_STRESS_SECONDS
// sets its length (a few seconds by default, minutes when developing).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>

#include "StressRound.h"

namespace stress {
namespace {

uint64_t EnvU64(const char* szName, uint64_t nDefault) {
  const char* sz = std::getenv(szName);
  return sz != nullptr && *sz != '\0' ? std::strtoull(sz, nullptr, 0) : nDefault;
}

// One camera the threads share: its objects swapped in and out under a lock, never used or
// released under it.
struct Slot {
  const Camera* pCamera;
  std::mutex lock;
  Cam cam;

  Cam Get() {
    std::lock_guard<std::mutex> guard(lock);
    return cam;
  }
  // false when another thread filled the slot first.
  bool PutIfEmpty(const Cam& other) {
    std::lock_guard<std::mutex> guard(lock);
    if (!cam.device.IsNull()) return false;
    cam = other;
    return true;
  }
  Cam Take() {
    Cam old;
    std::lock_guard<std::mutex> guard(lock);
    old = cam;
    cam = Cam();
    return old;
  }
};

enum Op {
  kInit, kUninit, kOpen, kStart, kGetImage, kDQBuf, kRegisterCapture, kUnregisterCapture, kStop,
  kFeatureRead, kFeatureWrite, kFeatureCallback, kConfigFile, kFeatureFile, kStreamClose, kDeviceClose,
  kOffline, kOfflineCallback, kLogType, kOpCount
};
constexpr int kWeights[kOpCount] = {2, 1, 6, 6, 10, 10, 3, 3, 4, 8, 5, 3, 1, 1, 2, 2, 1, 2, 1};

class Soak {
 public:
  Soak(Ledger& books, Tree& tree) : m_books(books), m_tree(tree) {
    m_slots[0].pCamera = &kCamA;
    m_slots[1].pCamera = &kCamD;
  }

  void Worker(int nThread, uint64_t nSeed, Clock::time_point end) {
    Actor a(m_books, "soak");
    Dice dice(nSeed + static_cast<uint64_t>(nThread) * 7919);
    int nTotal = 0;
    for (int w : kWeights) nTotal += w;
    while (Clock::now() < end) {
      int nPick = dice.Below(nTotal), op = 0;
      while (nPick >= kWeights[op]) nPick -= kWeights[op++];
      Run(a, dice, static_cast<Op>(op), m_slots[dice.Below(2)]);
    }
  }

  void CloseAll(Actor& a) {
    for (Slot& slot : m_slots) {
      Cam cam = slot.Take();
      CloseCam(a, cam);
      Sim().SetDeviceOffline(slot.pCamera->szSerial, 0);
    }
  }

 private:
  void Run(Actor& a, Dice& dice, Op op, Slot& slot) {
    Cam cam = slot.Get();
    const bool bOpen = !cam.device.IsNull() && !cam.stream.IsNull();
    switch (op) {
      case kInit:
        InitAndList(a);
        break;
      case kUninit:
        a.Call("Uninit", [] { Factory().Uninit(); });
        break;
      case kOpen:
        if (!bOpen) {
          Cam fresh;
          if (!OpenCam(a, slot.pCamera->szSerial, fresh) || !slot.PutIfEmpty(fresh)) CloseCam(a, fresh);
        }
        break;
      case kStart:
        if (bOpen) StartAcquisition(a, cam);
        break;
      case kGetImage:
        if (bOpen) {
          a.Call("GetImage", [&] {
            QNSmartPtr<IImageData> image = cam.stream->GetImage(dice.Below(30));
            Touch(image);
          });
        }
        break;
      case kDQBuf:
        if (bOpen) {
          QNSmartPtr<IImageData> image;
          if (a.Call("DQBuf", [&] { image = cam.stream->DQBuf(dice.Below(30)); })) {
            Touch(image, false);
            if (dice.Below(8) != 0) a.Call("QBuf", [&] { cam.stream->QBuf(image); });
          }
        }
        break;
      case kRegisterCapture:
        if (bOpen) a.Call("RegisterCaptureCallback", [&] { cam.stream->RegisterCaptureCallback(&m_capture, &slot); });
        break;
      case kUnregisterCapture:
        if (bOpen) a.Call("UnregisterCaptureCallback", [&] { cam.stream->UnregisterCaptureCallback(); });
        break;
      case kStop:
        if (bOpen) a.Call("StopGrab", [&] { cam.stream->StopGrab(); });
        break;
      case kFeatureRead:
        if (bOpen) {
          a.Call("read ExposureTime", [&] { cam.device->GetRemoteFeatureControl()->GetFloatFeature("ExposureTime")->GetValue(); });
          a.Call("read PixelFormat", [&] { cam.device->GetRemoteFeatureControl()->GetEnumFeature("PixelFormat")->GetValue(); });
          a.Call("read stream SimStreamSetting", [&] { cam.stream->GetFeatureControl()->GetIntFeature("SimStreamSetting")->GetValue(); });
        }
        break;
      case kFeatureWrite:
        if (bOpen) {
          a.Call("write Gain", [&] { cam.device->GetRemoteFeatureControl()->GetFloatFeature("Gain")->SetValue(dice.Below(10)); });
          a.Call("write Width", [&] { cam.device->GetRemoteFeatureControl()->GetIntFeature("Width")->SetValue(dice.Below(2) == 0 ? 64 : 32); });
          a.Call("write local SimLocalSetting", [&] { cam.device->GetFeatureControl()->GetIntFeature("SimLocalSetting")->SetValue(dice.Below(9)); });
        }
        break;
      case kFeatureCallback:
        if (bOpen) {
          void* h = nullptr;
          if (a.Call("RegisterFeatureCallback", [&] { h = cam.device->GetRemoteFeatureControl()->RegisterFeatureCallback("Gain", &m_feature, &slot); })) {
            a.Call("write Gain", [&] { cam.device->GetRemoteFeatureControl()->GetFloatFeature("Gain")->SetValue(dice.Below(10)); });
            a.Call("UnregisterFeatureCallback", [&] { cam.device->GetRemoteFeatureControl()->UnregisterFeatureCallback(h); });
          }
        }
        break;
      case kConfigFile:
        if (bOpen) {
          const std::string strPath = m_tree.Dir() + "/soak-config-" + slot.pCamera->szSerial + ".txt";
          a.Call("ExportConfigFile", [&] { cam.device->ExportConfigFile(strPath.c_str()); });
          a.Call("ImportConfigFile", [&] { cam.device->ImportConfigFile(strPath.c_str()); });
        }
        break;
      case kFeatureFile:
        if (bOpen) {
          const std::string strPath = m_tree.Dir() + "/soak-features-" + slot.pCamera->szSerial + ".txt";
          a.Call("FeatureSave", [&] { cam.device->GetRemoteFeatureControl()->FeatureSave(strPath.c_str()); });
          a.Call("FeatureLoad", [&] { cam.device->GetRemoteFeatureControl()->FeatureLoad(strPath.c_str(), dice.Below(2) == 0); });
        }
        break;
      case kStreamClose:
        if (bOpen) a.Call("Stream.Close", [&] { cam.stream->Close(); });
        break;
      case kDeviceClose:
        if (bOpen) {
          Cam taken = slot.Take();
          CloseCam(a, taken);
        }
        break;
      case kOffline:
        Sim().SetDeviceOffline(slot.pCamera->szSerial, 1);
        SleepUs(dice.Below(3000));
        Sim().SetDeviceOffline(slot.pCamera->szSerial, 0);
        break;
      case kOfflineCallback:
        if (bOpen) {
          a.Call("RegisterDeviceOfflineCallback", [&] { cam.device->RegisterDeviceOfflineCallback(&m_offline, &slot); });
        }
        break;
      case kLogType:
        if (dice.Below(2) == 0) m_tree.StopService();
        a.Call("SetLogType", [] { Factory().SetLogType(0x11); });
        break;
      case kOpCount:
        break;
    }
    // A stream that was closed goes out of its slot, so the slot opens again.
    if (op == kStreamClose || op == kUninit) {
      Cam taken = slot.Take();
      CloseCam(a, taken);
    }
  }

  // The callbacks call back into the library on the camera they were registered on.
  class Capture : public ICaptureCallbackHandler {
   public:
    explicit Capture(Soak& soak) : m_soak(soak) {}
    void OnCaptureCallback(QNSmartPtr<IImageData>& image, void* pUserParam) override {
      Actor a(m_soak.m_books, "soak-capture-cb");
      a.Call("(cb) touch", [&] { Touch(image); });
      if (++m_nCalls % 16 != 0) return;
      Cam cam = static_cast<Slot*>(pUserParam)->Get();
      if (cam.stream.IsNull()) return;
      if (m_nCalls % 32 == 0) {
        a.Call("(cb) StopGrab", [&] { cam.stream->StopGrab(); });
      } else {
        a.Call("(cb) Device.Close", [&] { cam.device->Close(); });
      }
    }

   private:
    Soak& m_soak;
    std::atomic<uint64_t> m_nCalls{0};
  };
  class Feature : public IFeatureCallbackHandler {
   public:
    explicit Feature(Soak& soak) : m_soak(soak) {}
    void OnFeatureCallback(const VexaCPP::qnstring&, void* pUserParam) override {
      Actor a(m_soak.m_books, "soak-feature-cb");
      Cam cam = static_cast<Slot*>(pUserParam)->Get();
      if (cam.device.IsNull()) return;
      a.Call("(cb) read ExposureTime", [&] { cam.device->GetRemoteFeatureControl()->GetFloatFeature("ExposureTime")->GetValue(); });
      a.Call("(cb) SetLogType", [] { Factory().SetLogType(0x1); });
    }

   private:
    Soak& m_soak;
  };
  class Offline : public IDeviceOfflineCallbackHandler {
   public:
    explicit Offline(Soak& soak) : m_soak(soak) {}
    void OnDeviceOfflineCallback(void* pUserParam) override {
      Actor a(m_soak.m_books, "soak-offline-cb");
      Cam cam = static_cast<Slot*>(pUserParam)->Get();
      if (cam.device.IsNull()) return;
      a.Call("(cb) Device.Close", [&] { cam.device->Close(); });
      a.Call("(cb) StopGrab", [&] { cam.stream->StopGrab(); });
    }

   private:
    Soak& m_soak;
  };

  Ledger& m_books;
  Tree& m_tree;
  Slot m_slots[2];
  Capture m_capture{*this};
  Feature m_feature{*this};
  Offline m_offline{*this};
};

TEST(StressSoak, RandomOperationsOnTwoCameras) {
  const uint64_t nSeed = EnvU64("VEXA_STRESS_SEED", std::random_device()());
  const uint64_t nSeconds = EnvU64("VEXA_STRESS_SECONDS", 4);
  std::printf("[stress] soak: seed %llu, %llu s (replay with VEXA_STRESS_SEED=%llu)\n",
              static_cast<unsigned long long>(nSeed), static_cast<unsigned long long>(nSeconds),
              static_cast<unsigned long long>(nSeed));
  std::fflush(stdout);
  ::testing::Test::RecordProperty("seed", std::to_string(nSeed));
  Watchdog dog("soak seed " + std::to_string(nSeed), std::chrono::seconds(nSeconds + 30 + 10 * kSlowdown));
  Ledger books({}, true);
  {
    Tree tree;
    Soak soak(books, tree);
    {
      Actor main(books, "main");
      InitAndList(main);
    }
    const auto end = Clock::now() + std::chrono::seconds(nSeconds);
    {
      Crew crew;
      for (int i = 0; i < 5; ++i) crew.Add([&soak, i, nSeed, end] { soak.Worker(i, nSeed, end); });
    }
    Actor main(books, "main");
    soak.CloseAll(main);
    // Before the callbacks go: nothing may call them after Uninit.
    main.Call("Uninit", [] { Factory().Uninit(); });
  }
  std::printf("[stress] soak: %s\n", books.Summary().c_str());
  for (const std::string& strLine : books.UnexpectedLines()) ADD_FAILURE() << "seed " << nSeed << ": " << strLine;
  EXPECT_EQ(books.UnexpectedCount(), 0u) << "seed " << nSeed;
}

}  // namespace
}  // namespace stress
