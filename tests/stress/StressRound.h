#pragma once
// The pieces the stress rounds are made of: a camera opened with its stream, the three ways to
// grab, the ways to end an acquisition from another thread, and callback handlers that run a
// function (which may call back into the library).
#include <atomic>
#include <functional>
#include <string>

#include "ICaptureCallbackHandler.h"
#include "ICommandFeature.h"
#include "IDeviceOfflineCallbackHandler.h"
#include "IFeatureCallbackHandler.h"
#include "IImageData.h"
#include "IQNDevice.h"
#include "IQNFeatureControl.h"
#include "IQNStream.h"
#include "StressHarness.h"
#include "TList_vector.h"

namespace stress {

// The public objects of one open camera; each thread works on its own copy.
struct Cam {
  QNSmartPtr<IQNDevice> device;
  QNSmartPtr<IQNStream> stream;
};

// Reads the record as a host would: a use after free shows under the sanitizers. The pixels of a
// DQBuf record are the producer buffer's, valid only until the acquisition stops: a host racing
// its own stop reads only the record's fields (bPixels false).
inline void Touch(QNSmartPtr<IImageData>& image, bool bPixels = true) {
  if (image.IsNull()) return;
  const uint64_t nSize = image->GetPayloadSize();
  auto* pBytes = static_cast<volatile uint8_t*>(image->GetBuffer());
  if (bPixels && pBytes != nullptr && nSize > 0) {
    (void)pBytes[0];
    (void)pBytes[nSize - 1];
  }
  (void)image->GetWidth();
  (void)image->GetFrameID();
}

inline bool InitAndList(Actor& a) {
  a.Call("Init", [] { Factory().Init(); });
  return a.Call("UpdateAllDeviceList", [] {
    VexaCPP::TList_vector list;
    Factory().UpdateAllDeviceList(200, list);
  });
}

inline bool OpenCam(Actor& a, const char* szSerial, Cam& cam, QN_ACCESS_MODE nMode = QN_ACCESS_CONTROL) {
  return a.Call("OpenDeviceBySN", [&] { cam.device = Factory().OpenDeviceBySN(szSerial, nMode); }) &&
         a.Call("OpenStream", [&] { cam.stream = cam.device->OpenStream(0); });
}

// The camera may want "AcquisitionStart" before frames flow; a camera without it is fine.
inline void ExecuteAcquisitionStart(Actor& a, QNSmartPtr<IQNDevice> device) {
  try {
    device->GetRemoteFeatureControl()->GetCommandFeature("AcquisitionStart")->Execute();
  } catch (const CNimbraException&) {
  } catch (const std::exception& e) {
    a.Books().Unexpected("AcquisitionStart", std::string("not a CNimbraException: ") + e.what());
  }
}

inline bool StartAcquisition(Actor& a, Cam& cam) {
  if (!a.Call("StartGrab", [&] { cam.stream->StartGrab(); })) return false;
  ExecuteAcquisitionStart(a, cam.device);
  return true;
}

inline void CloseCam(Actor& a, Cam& cam) {
  if (!cam.stream.IsNull()) a.Call("Stream.Close", [&] { cam.stream->Close(); });
  if (!cam.device.IsNull()) a.Call("Device.Close", [&] { cam.device->Close(); });
}

enum class Grab { GetImage, DQBuf, Callback };

// Grabs until stop: GetImage, or DQBuf and QBuf; a failed call pauses a little.
inline void GrabLoop(Actor& a, Cam cam, Grab mode, const std::atomic<bool>& stop, uint32_t nTimeout = 50) {
  while (!stop) {
    QNSmartPtr<IImageData> image;
    bool bOk;
    if (mode == Grab::GetImage) {
      bOk = a.Call("GetImage", [&] {
        image = cam.stream->GetImage(nTimeout);
        Touch(image);
      });
    } else {
      bOk = a.Call("DQBuf", [&] {
        image = cam.stream->DQBuf(nTimeout);
        Touch(image, false);
      });
      if (bOk) bOk = a.Call("QBuf", [&] { cam.stream->QBuf(image); });
    }
    if (!bOk) SleepUs(200);
  }
}

// What ends the acquisition from the outside.
enum class Ender { StreamClose, DeviceClose, StopGrab, Uninit };

inline const char* EnderName(Ender e) {
  switch (e) {
    case Ender::StreamClose: return "Stream.Close";
    case Ender::DeviceClose: return "Device.Close";
    case Ender::StopGrab: return "StopGrab";
    case Ender::Uninit: return "Uninit";
  }
  return "?";
}

// Stop and restart a few times, then stop; or one close or Uninit.
inline void End(Actor& a, Cam& cam, Ender e, Dice& dice) {
  switch (e) {
    case Ender::StreamClose:
      a.Call("Stream.Close", [&] { cam.stream->Close(); });
      break;
    case Ender::DeviceClose:
      a.Call("Device.Close", [&] { cam.device->Close(); });
      break;
    case Ender::StopGrab:
      for (int i = 0; i < 3; ++i) {
        a.Call("StopGrab", [&] { cam.stream->StopGrab(); });
        SleepUs(dice.Below(500));
        StartAcquisition(a, cam);
        SleepUs(dice.Below(1000));
      }
      a.Call("StopGrab", [&] { cam.stream->StopGrab(); });
      break;
    case Ender::Uninit:
      a.Call("Uninit", [] { Factory().Uninit(); });
      break;
  }
}

class CaptureHook : public ICaptureCallbackHandler {
 public:
  CaptureHook(Ledger& books, std::function<void(Actor&, QNSmartPtr<IImageData>&)> fn = {})
      : m_books(books), m_fn(std::move(fn)) {}
  void OnCaptureCallback(QNSmartPtr<IImageData>& image, void*) override {
    ++m_nCalls;
    Actor a(m_books, "capture-cb");
    a.Call("(in capture callback) touch", [&] { Touch(image); });
    if (m_fn) m_fn(a, image);
  }
  std::atomic<int> m_nCalls{0};

 private:
  Ledger& m_books;
  std::function<void(Actor&, QNSmartPtr<IImageData>&)> m_fn;
};

class FeatureHook : public IFeatureCallbackHandler {
 public:
  FeatureHook(Ledger& books, std::function<void(Actor&)> fn = {}) : m_books(books), m_fn(std::move(fn)) {}
  void OnFeatureCallback(const VexaCPP::qnstring&, void*) override {
    ++m_nCalls;
    Actor a(m_books, "feature-cb");
    if (m_fn) m_fn(a);
  }
  std::atomic<int> m_nCalls{0};

 private:
  Ledger& m_books;
  std::function<void(Actor&)> m_fn;
};

class OfflineHook : public IDeviceOfflineCallbackHandler {
 public:
  OfflineHook(Ledger& books, std::function<void(Actor&)> fn = {}) : m_books(books), m_fn(std::move(fn)) {}
  void OnDeviceOfflineCallback(void*) override {
    ++m_nCalls;
    Actor a(m_books, "offline-cb");
    if (m_fn) m_fn(a);
  }
  std::atomic<int> m_nCalls{0};

 private:
  Ledger& m_books;
  std::function<void(Actor&)> m_fn;
};

}  // namespace stress
