// Features: list the camera's features with their types, read and write typed features, list
// the entries of an enumeration, and get told when a feature changes.
//
//   features [SERIAL]     default: the first camera found
#include <atomic>
#include <cstdio>

#include "VexaCPP.h"

namespace {

const char* TypeName(std::uint32_t nType) {
  switch (nType) {
    case QN_FEATURE_TYPE_INT: return "integer";
    case QN_FEATURE_TYPE_FLOAT: return "float";
    case QN_FEATURE_TYPE_ENUM: return "enumeration";
    case QN_FEATURE_TYPE_BOOL: return "boolean";
    case QN_FEATURE_TYPE_STRING: return "string";
    case QN_FEATURE_TYPE_REGISTER: return "register";
    case QN_FEATURE_TYPE_COMMAND: return "command";
    default: return "other";
  }
}

// Called synchronously in the thread that changed the feature (here: main's SetValue).
class ChangeCounter : public IFeatureCallbackHandler {
 public:
  void OnFeatureCallback(const VexaCPP::qnstring& strFeatureName, void* /*pUserParam*/) override {
    std::printf("  changed: %s\n", strFeatureName.c_str());
    ++m_nCalls;
  }
  int Calls() const { return m_nCalls; }

 private:
  std::atomic<int> m_nCalls{0};
};

void ListFeatures(QNSmartPtr<IQNFeatureControl>& control) {
  VexaCPP::qnstring_vector names;
  control->GetFeatureNameList(names);
  std::printf("%zu features:\n", static_cast<std::size_t>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::printf("  %-36s %s\n", names[i].c_str(), TypeName(control->GetFeatureType(names[i])));
  }
}

void TypedAccess(QNSmartPtr<IQNFeatureControl>& camera) {
  QNSmartPtr<IIntFeature> width = camera->GetIntFeature("Width");
  std::printf("Width %lld (min %lld, max %lld, increment %lld)\n", static_cast<long long>(width->GetValue()),
              static_cast<long long>(width->GetMin()), static_cast<long long>(width->GetMax()),
              static_cast<long long>(width->GetInc()));
  width->SetValue(width->GetMin() + 4 * width->GetInc());
  std::printf("Width set to %lld\n", static_cast<long long>(width->GetValue()));

  QNSmartPtr<IFloatFeature> exposure = camera->GetFloatFeature("ExposureTime");
  std::printf("ExposureTime %.1f %s (%.1f to %.1f)\n", exposure->GetValue(), exposure->GetUnit().c_str(),
              exposure->GetMin(), exposure->GetMax());

  QNSmartPtr<IEnumFeature> pixelFormat = camera->GetEnumFeature("PixelFormat");
  VexaCPP::qnstring_vector entries = pixelFormat->GetEnumEntryList();
  std::printf("PixelFormat %s; entries:", pixelFormat->GetValue().c_str());
  for (std::size_t i = 0; i < entries.size(); ++i) std::printf(" %s", entries[i].c_str());
  std::printf("\n");

  QNSmartPtr<IBoolFeature> chunks = camera->GetBoolFeature("ChunkModeActive");
  std::printf("ChunkModeActive %s\n", chunks->GetValue() ? "true" : "false");

  QNSmartPtr<IStringFeature> userID = camera->GetStringFeature("DeviceUserID");
  std::printf("DeviceUserID \"%s\" (at most %lld bytes)\n", userID->GetValue().c_str(),
              static_cast<long long>(userID->GetStringMaxLength()));
}

void ChangeCallback(QNSmartPtr<IQNFeatureControl>& camera) {
  ChangeCounter counter;
  void* hCallback = camera->RegisterFeatureCallback("ExposureTime", &counter, nullptr);
  QNSmartPtr<IFloatFeature> exposure = camera->GetFloatFeature("ExposureTime");
  exposure->SetValue(exposure->GetMin() + 1000.0);
  std::printf("ExposureTime set to %.1f\n", exposure->GetValue());
  // Unregister before the handler goes out of scope.
  camera->UnregisterFeatureCallback(hCallback);
  std::printf("feature callback called %d time(s)\n", counter.Calls());
}

}  // namespace

int main(int argc, char** argv) {
  IQNFactory& factory = IQNFactory::GetInstance();
  try {
    factory.Init();
    VexaCPP::TList_vector devices;
    factory.UpdateAllDeviceList(1000, devices);
    if (devices.empty()) {
      std::fprintf(stderr, "no camera found\n");
      factory.Uninit();
      return 1;
    }
    const VexaCPP::qnstring strSN = argc > 1 ? VexaCPP::qnstring(argv[1]) : devices[0].GetSN();
    QNSmartPtr<IQNDevice> device = factory.OpenDeviceBySN(strSN, QN_ACCESS_CONTROL);
    // The camera's own features; GetFeatureControl() would give the producer's device module.
    QNSmartPtr<IQNFeatureControl> camera = device->GetRemoteFeatureControl();
    ListFeatures(camera);
    TypedAccess(camera);
    ChangeCallback(camera);
    device->Close();
    factory.Uninit();
  } catch (const CNimbraException& e) {
    std::fprintf(stderr, "error %d: %s\n", e.GetErrorCode(), e.what());
    try {
      factory.Uninit();
    } catch (const CNimbraException&) {
    }
    return 1;
  }
  return 0;
}
