// Error handling: every method of the library's objects reports a failure by throwing
// CNimbraException, which carries a public error code (GetErrorCode) and a message (what).
// This program provokes a few typical failures and prints what each exception carries.
//
//   errors [SERIAL]     default: the first camera found
#include <cstdio>
#include <functional>

#include "VexaCPP.h"

namespace {

const char* CodeName(int nCode) {
  switch (nCode) {
    case -1: return "unexpected";
    case -2: return "producer not found";
    case -3: return "device not found";
    case -4: return "device offline";
    case -5: return "invalid parameter";
    case -6: return "invalid handle";
    case -7: return "invalid call";
    case -8: return "invalid access";
    case -9: return "buffer too small";
    case -10: return "wrong feature type";
    case -11: return "out of range";
    case -12: return "not implemented";
    case -13: return "library not initialised";
    case -14: return "time-out";
    default: return "producer status";  // a GenTL status of the producer, handed on unchanged
  }
}

// Runs the call and prints what its exception carries.
void Expect(const char* szWhat, const std::function<void()>& call) {
  try {
    call();
    std::printf("%-40s no error\n", szWhat);
  } catch (const CNimbraException& e) {
    std::printf("%-40s error %d (%s): %s\n", szWhat, e.GetErrorCode(), CodeName(e.GetErrorCode()), e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  IQNFactory& factory = IQNFactory::GetInstance();
  VexaCPP::TList_vector devices;
  Expect("device list before Init", [&] { factory.UpdateAllDeviceList(1000, devices); });
  try {
    factory.Init();
    factory.UpdateAllDeviceList(1000, devices);
    if (devices.empty()) {
      std::fprintf(stderr, "no camera found\n");
      factory.Uninit();
      return 1;
    }
    Expect("open an unknown serial number", [&] { factory.OpenDeviceBySN("NO-SUCH-CAMERA", QN_ACCESS_CONTROL); });
    Expect("device list into a list not empty", [&] { factory.UpdateAllDeviceList(1000, devices); });

    const VexaCPP::qnstring strSN = argc > 1 ? VexaCPP::qnstring(argv[1]) : devices[0].GetSN();
    QNSmartPtr<IQNDevice> device = factory.OpenDeviceBySN(strSN, QN_ACCESS_CONTROL);
    QNSmartPtr<IQNFeatureControl> camera = device->GetRemoteFeatureControl();
    Expect("open the same camera twice", [&] { factory.OpenDeviceBySN(strSN, QN_ACCESS_CONTROL); });
    Expect("stream index beyond the count", [&] { device->OpenStream(device->GetStreamCount()); });
    Expect("a feature the camera lacks", [&] { camera->GetIntFeature("NoSuchFeature"); });
    Expect("a float feature as an integer", [&] { camera->GetIntFeature("ExposureTime"); });
    Expect("Width above its maximum", [&] {
      QNSmartPtr<IIntFeature> width = camera->GetIntFeature("Width");
      width->SetValue(width->GetMax() + width->GetInc());
    });

    QNSmartPtr<IQNStream> stream = device->OpenStream(0);
    Expect("GetImage before StartGrab", [&] { stream->GetImage(100); });
    stream->Close();
    device->Close();
    Expect("a closed device", [&] { device->GetStreamCount(); });
    factory.Uninit();
  } catch (const CNimbraException& e) {
    // Printing an error: its code and its text. what() stays valid while the exception lives.
    std::fprintf(stderr, "error %d: %s\n", e.GetErrorCode(), e.what());
    try {
      factory.Uninit();
    } catch (const CNimbraException&) {
    }
    return 1;
  }
  return 0;
}
