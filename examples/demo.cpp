// A first program with VexaCPP: list the cameras, open the first one, show it, close it.
//
// Built against the installed library like any host program (see CMakeLists.txt here), run by
// scripts/demo on the simulated camera producer.
#include <cstdio>

#include "VexaCPP.h"

namespace {

const char* ClassName(QN_DEVICE_CLASS_LIST nClass) {
  switch (nClass) {
    case QN_DEVICE_CLASS_GEV: return "GigE Vision";
    case QN_DEVICE_CLASS_U3V: return "USB3 Vision";
    case QN_DEVICE_CLASS_CXP: return "CoaXPress";
    case QN_DEVICE_CLASS_CUSTOM: return "custom";
    default: return "unknown";
  }
}

void PrintDevice(const CQNDeviceInfo& info) {
  std::printf("  %-11s %-20s serial %-8s user %-8s MAC %s IP %s (card %s, %s)\n",
              ClassName(info.GetDeviceClass()), info.GetDisplayName().c_str(),
              info.GetSN().c_str(), info.GetUserID().c_str(), info.GetMAC().c_str(),
              info.GetIP().c_str(), info.GetNICIP().c_str(), info.GetNICDescription().c_str());
}

}  // namespace

int main() {
  IQNFactory& factory = IQNFactory::GetInstance();
  try {
    factory.Init();

    VexaCPP::TList_vector devices;
    factory.UpdateAllDeviceList(1000, devices);
    std::printf("%zu device(s) found\n", static_cast<std::size_t>(devices.size()));
    for (std::size_t i = 0; i < devices.size(); ++i) PrintDevice(devices[i]);

    if (!devices.empty()) {
      const VexaCPP::qnstring strSN = devices[0].GetSN();
      QNSmartPtr<IQNDevice> device = factory.OpenDeviceBySN(strSN, QN_ACCESS_CONTROL);
      std::printf("opened %s in control mode:\n", strSN.c_str());
      PrintDevice(device->GetDeviceInfo());
      device->Close();
      std::printf("closed %s\n", strSN.c_str());
    }

    factory.Uninit();
  } catch (const CNimbraException& e) {
    std::fprintf(stderr, "error %d: %s\n", e.GetErrorCode(), e.what());
    return 1;
  }
  return 0;
}
