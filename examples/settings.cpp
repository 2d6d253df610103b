// Settings saved, changed and restored, two ways:
//  - FeatureSave / FeatureLoad of one feature control: that module's features only (here the
//    camera's);
//  - ExportConfigFile / ImportConfigFile of the device: camera, producer device module and first
//    stream in one file; every stream of the device has to be open (and idle).
//
//   settings [SERIAL [FOLDER]]     default: the first camera found, files in the current folder
#include <cstdio>
#include <string>
#include <vector>

#include "VexaCPP.h"

namespace {

void Show(const char* szWhen, QNSmartPtr<IQNFeatureControl>& camera) {
  std::printf("%-9s ExposureTime %.1f, Gain %.1f, Width %lld\n", szWhen,
              camera->GetFloatFeature("ExposureTime")->GetValue(), camera->GetFloatFeature("Gain")->GetValue(),
              static_cast<long long>(camera->GetIntFeature("Width")->GetValue()));
}

void Change(QNSmartPtr<IQNFeatureControl>& camera) {
  QNSmartPtr<IFloatFeature> exposure = camera->GetFloatFeature("ExposureTime");
  exposure->SetValue(exposure->GetValue() + 500.0);
  QNSmartPtr<IFloatFeature> gain = camera->GetFloatFeature("Gain");
  gain->SetValue(gain->GetValue() + 2.0);
  QNSmartPtr<IIntFeature> width = camera->GetIntFeature("Width");
  width->SetValue(width->GetValue() - 8 * width->GetInc());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string strFolder = argc > 2 ? argv[2] : ".";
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
    QNSmartPtr<IQNFeatureControl> camera = device->GetRemoteFeatureControl();

    // 1. The camera's features alone.
    const std::string strFeatures = strFolder + "/vexa-camera-features.txt";
    Show("start", camera);
    camera->FeatureSave(strFeatures.c_str());
    Change(camera);
    Show("changed", camera);
    camera->FeatureLoad(strFeatures.c_str(), true);
    Show("restored", camera);

    // 2. The whole device: every stream open first (not acquiring).
    std::vector<QNSmartPtr<IQNStream>> streams;
    for (std::uint32_t i = 0; i < device->GetStreamCount(); ++i) streams.push_back(device->OpenStream(i));
    const std::string strConfig = strFolder + "/vexa-device-config.txt";
    device->ExportConfigFile(strConfig.c_str());
    Change(camera);
    Show("changed", camera);
    device->ImportConfigFile(strConfig.c_str());
    Show("imported", camera);

    for (QNSmartPtr<IQNStream>& stream : streams) stream->Close();
    device->Close();
    factory.Uninit();
    std::printf("files: %s %s\n", strFeatures.c_str(), strConfig.c_str());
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
