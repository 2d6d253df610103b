// Interface modules: device discovery and the GenTL IF* functions.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "CallInstrument.h"
#include "CameraModel.h"
#include "GenTLStatus.h"
#include "SimTree.h"

namespace vexasim {

InterfaceModule::InterfaceModule(const InterfaceConfig& config, std::string tlType,
                                 const std::string& folder)
    : config_(config), tlType_(std::move(tlType)) {
  buildFeatures();
  description_ = std::make_unique<Description>(
      "VexaSimCam_" + config_.id,
      features_.toXml("VexaSimCamInterface", "Vexa", "Vexa simulated interface"), config_.url, folder);
}

std::shared_ptr<CameraModel> InterfaceModule::selectedDevice() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto i = static_cast<size_t>(selector_.load());
  return i < listed_.size() ? listed_[i] : nullptr;
}

void InterfaceModule::buildFeatures() {
  FeatureMap& m = features_;
  m.omit(config_.omit);
  m.addCategory("Root", "");
  m.addCategory("InterfaceInformation", "Root");
  m.addCategory("DeviceEnumeration", "Root");
  const InterfaceConfig& c = config_;
  const bool gev = isGev();
  m.addString("InterfaceID", 0x000, 64, [&c] { return c.id; }).in("InterfaceInformation");
  m.addString("InterfaceDisplayName", 0x040, 64, [&c] { return c.displayName; }).in("InterfaceInformation");
  m.addString("InterfaceDescription", 0x080, 64, [&c] { return c.displayName; }).in("InterfaceInformation");
  m.addString("InterfaceTLType", 0x0C0, 16, [this] { return tlType_; }).in("InterfaceInformation");
  m.addInt("InitFlag", 0x0D0, 4, [] { return int64_t{1}; }).in("InterfaceInformation").expert();
  if (c.modelName)
    m.addString("ModelName", 0x100, 64, [] { return std::string("VexaSimNIC"); }).in("InterfaceInformation");
  m.addString("VendorName", 0x140, 64, [] { return std::string("Vexa"); }).in("InterfaceInformation");
  m.addString("SerialNumber", 0x180, 64, [&c] { return "SN-" + c.id; }).in("InterfaceInformation");
  if (gev) {
    m.addInt("GevInterfaceMACAddress", 0x1C0, 8, [&c] { return static_cast<int64_t>(c.mac); }).in("InterfaceInformation");
    m.addInt("GevInterfaceSubnetIPAddress", 0x1C8, 4, [&c] { return int64_t{c.ip}; }).in("InterfaceInformation");
    m.addInt("GevInterfaceSubnetMask", 0x1CC, 4, [&c] { return int64_t{c.mask}; }).in("InterfaceInformation");
    m.addInt("GevInterfaceGateway", 0x1D0, 4, [&c] { return int64_t{c.gateway}; }).in("InterfaceInformation");
  }
  m.addCommand("DeviceUpdateList", 0x200, [] { return GC_ERR_SUCCESS; }).in("DeviceEnumeration");
  m.addEnum("DeviceUpdateListMode", 0x204, {{"DirectedSubnetBroadcast", 0}, {"LimitedBroadcast", 1}},
            [this] { return updateMode_.load(); }, [this](int64_t v) { updateMode_ = v; return GC_ERR_SUCCESS; })
      .in("DeviceEnumeration");
  m.addCommand("DeviceStopUpdateList", 0x208, [this] { stopDeviceSearch(); return GC_ERR_SUCCESS; })
      .in("DeviceEnumeration");
  m.addHidden("SimDeviceSelectorMax", 0x210, [this] {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int64_t>(listed_.size()) - 1;
  });
  std::vector<std::string> selected = {"DeviceID", "DeviceVendorName", "DeviceModelName",
                                       "DeviceSerialNumber", "DeviceVersion", "DeviceUserID",
                                       "DeviceAccessStatus"};
  if (gev) {
    for (const char* n : {"GevDeviceIPAddress", "GevDeviceSubnetMask", "GevDeviceGateway", "GevDeviceMACAddress"}) {
      selected.push_back(n);
    }
  }
  m.addInt("DeviceSelector", 0x20C, 4, [this] { return selector_.load(); },
           [this](int64_t v) { selector_ = v; return GC_ERR_SUCCESS; })
      .range(0, 1 << 20).maxFrom("SimDeviceSelectorMax").selects(m.kept(selected)).in("DeviceEnumeration");
  auto text = [this](std::string (*fn)(const CameraModel&)) {
    return [this, fn] {
      const auto cam = selectedDevice();
      return cam ? fn(*cam) : std::string();
    };
  };
  m.addString("DeviceID", 0x240, 64, text([](const CameraModel& d) { return d.config().id; })).in("DeviceEnumeration");
  m.addString("DeviceVendorName", 0x280, 64, text([](const CameraModel& d) { return d.config().vendor; })).in("DeviceEnumeration");
  m.addString("DeviceModelName", 0x2C0, 64, text([](const CameraModel& d) { return d.config().model; })).in("DeviceEnumeration");
  m.addString("DeviceSerialNumber", 0x300, 64, text([](const CameraModel& d) { return d.config().serial; })).in("DeviceEnumeration");
  m.addString("DeviceVersion", 0x340, 64, text([](const CameraModel& d) { return d.config().version; })).in("DeviceEnumeration");
  m.addString("DeviceUserID", 0x380, 64, text([](const CameraModel& d) { return d.userId(); })).in("DeviceEnumeration");
  m.addEnum("DeviceAccessStatus", 0x3C0,
            {{"Unknown", 0}, {"ReadWrite", 1}, {"ReadOnly", 2}, {"NoAccess", 3}, {"Busy", 4},
             {"OpenReadWrite", 5}, {"OpenReadOnly", 6}},
            [this] {
              const auto cam = selectedDevice();
              return cam ? int64_t{cam->accessStatus()} : int64_t{0};
            })
      .in("DeviceEnumeration");
  if (!gev) return;
  auto net = [this](int64_t (*fn)(const CameraModel::Network&)) {
    return [this, fn] {
      const auto cam = selectedDevice();
      return cam ? fn(cam->network()) : int64_t{0};
    };
  };
  m.addInt("GevDeviceIPAddress", 0x400, 4, net([](const CameraModel::Network& n) { return int64_t{n.ip}; })).in("DeviceEnumeration");
  m.addInt("GevDeviceSubnetMask", 0x404, 4, net([](const CameraModel::Network& n) { return int64_t{n.mask}; })).in("DeviceEnumeration");
  m.addInt("GevDeviceGateway", 0x408, 4, net([](const CameraModel::Network& n) { return int64_t{n.gateway}; })).in("DeviceEnumeration");
  m.addInt("GevDeviceMACAddress", 0x410, 8, net([](const CameraModel::Network& n) { return static_cast<int64_t>(n.mac); })).in("DeviceEnumeration");
}

std::vector<std::shared_ptr<CameraModel>> InterfaceModule::reachable() const {
  std::vector<std::shared_ptr<CameraModel>> found;
  for (const auto& cam : Producer::instance().cameras()) {
    const auto& ifs = cam->config().interfaces;
    const bool here = std::find(ifs.begin(), ifs.end(), config_.id) != ifs.end();
    if (here && !cam->config().hidden && !cam->offline()) found.push_back(cam);
  }
  return found;
}

bool InterfaceModule::updateDeviceList(uint64_t timeoutMs) {
  std::vector<std::shared_ptr<CameraModel>> found = reachable();
  std::unique_lock<std::mutex> lock(mutex_);
  stopSearch_ = false;
  const uint64_t wait = std::min<uint64_t>(config_.discoveryMs, timeoutMs);
  if (wait > 0) {
    stopCv_.wait_for(lock, std::chrono::milliseconds(wait), [this] { return stopSearch_; });
  }
  std::vector<uint64_t> networks;
  for (const auto& cam : found) networks.push_back(cam->networkVersion());
  // A new address is a change too: the consumer's records hold the old one.
  const bool changed = !everUpdated_ || found != listed_ || networks != listedNetworks_;
  everUpdated_ = true;
  listed_ = std::move(found);
  listedNetworks_ = std::move(networks);
  return changed;
}

std::vector<std::shared_ptr<CameraModel>> InterfaceModule::devices() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return listed_;
}

std::shared_ptr<CameraModel> InterfaceModule::findDevice(const char* id) const {
  if (id == nullptr) return nullptr;
  if (std::strncmp(id, "IP::", 4) == 0) {
    uint32_t ip = 0;
    if (!isGev() || !parseIPv4(id + 4, ip)) return nullptr;
    for (const auto& cam : Producer::instance().cameras()) {
      const auto& ifs = cam->config().interfaces;
      if (std::find(ifs.begin(), ifs.end(), config_.id) != ifs.end() && cam->network().ip == ip &&
          !cam->offline()) {
        return cam;
      }
    }
    return nullptr;
  }
  for (const auto& cam : devices()) {
    if (cam->config().id == id) return cam;
  }
  return nullptr;
}

void InterfaceModule::stopDeviceSearch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopSearch_ = true;
  }
  stopCv_.notify_all();
}

void InterfaceModule::closeAll() {
  for (const auto& cam : Producer::instance().cameras()) {
    const std::shared_ptr<DeviceModule> d = cam->openedBy();
    if (d && d->interfaceModule().get() == this) {
      d->close();
      HandleTable::instance().remove(d->handle());
    }
  }
  unregisterAllEvents();
}

}  // namespace vexasim

using namespace vexasim;

static GC_ERROR findInterface(IF_HANDLE h, std::shared_ptr<InterfaceModule>& i) {
  return lookup(h, i, "interface");
}

GC_API IFClose(IF_HANDLE hIface) {
  VEXA_SIM_ENTER(IFClose, {"hIface", hIface});
  std::shared_ptr<InterfaceModule> i;
  if (GC_ERROR st = findInterface(hIface, i)) return st;
  if (i->opened.exchange(false)) {
    i->closeAll();
    HandleTable::instance().remove(i->handle());
  }
  return GC_ERR_SUCCESS;
}

GC_API IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                 void* pBuffer, size_t* piSize) {
  VEXA_SIM_ENTER(IFGetInfo, {"hIface", hIface}, {"iInfoCmd", iInfoCmd}, {"pBuffer", pBuffer});
  std::shared_ptr<InterfaceModule> i;
  if (GC_ERROR st = findInterface(hIface, i)) return st;
  const InfoValue v = interfaceInfoOf(*i, iInfoCmd);
  if (!v.available()) return fail(GC_ERR_INVALID_PARAMETER, "unknown interface info command %d", iInfoCmd);
  return v.copyOut(piType, pBuffer, piSize);
}

GC_API IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices) {
  VEXA_SIM_ENTER(IFGetNumDevices, {"hIface", hIface}, {"piNumDevices", piNumDevices});
  std::shared_ptr<InterfaceModule> i;
  if (GC_ERROR st = findInterface(hIface, i)) return st;
  if (piNumDevices == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "piNumDevices is NULL");
  *piNumDevices = static_cast<uint32_t>(i->devices().size());
  CallInstrument::instance().adjustCount(Entry::IFGetNumDevices, GC_ERR_SUCCESS, piNumDevices);
  return GC_ERR_SUCCESS;
}

GC_API IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize) {
  VEXA_SIM_ENTER(IFGetDeviceID, {"hIface", hIface}, {"iIndex", iIndex}, {"sIDeviceID", sIDeviceID});
  std::shared_ptr<InterfaceModule> i;
  if (GC_ERROR st = findInterface(hIface, i)) return st;
  const auto list = i->devices();
  if (iIndex >= list.size()) return fail(GC_ERR_INVALID_INDEX, "device index %u of %zu", iIndex, list.size());
  return copyTextOut(list[iIndex]->config().id, sIDeviceID, piSize);
}

GC_API IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout) {
  VEXA_SIM_ENTER(IFUpdateDeviceList, {"hIface", hIface}, {"pbChanged", pbChanged}, {"iTimeout", iTimeout});
  std::shared_ptr<InterfaceModule> i;
  if (GC_ERROR st = findInterface(hIface, i)) return st;
  const bool changed = i->updateDeviceList(iTimeout);
  if (pbChanged != nullptr) *pbChanged = changed ? 1 : 0;
  return GC_ERR_SUCCESS;
}

GC_API IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd,
                       INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  VEXA_SIM_ENTER(IFGetDeviceInfo, {"hIface", hIface}, {"sDeviceID", sDeviceID}, {"iInfoCmd", iInfoCmd});
  std::shared_ptr<InterfaceModule> i;
  if (GC_ERROR st = findInterface(hIface, i)) return st;
  if (sDeviceID == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "sDeviceID is NULL");
  const auto cam = i->findDevice(sDeviceID);
  if (!cam) return fail(GC_ERR_INVALID_ID, "unknown device %s", sDeviceID);
  const InfoValue v = deviceInfo(*cam, iInfoCmd);
  if (!v.available()) return fail(GC_ERR_INVALID_PARAMETER, "unknown device info command %d", iInfoCmd);
  return v.copyOut(piType, pBuffer, piSize);
}

GC_API IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlags,
                    DEV_HANDLE* phDevice) {
  VEXA_SIM_ENTER(IFOpenDevice, {"hIface", hIface}, {"sDeviceID", sDeviceID}, {"iOpenFlags", iOpenFlags},
                 {"phDevice", phDevice});
  std::shared_ptr<InterfaceModule> i;
  if (GC_ERROR st = findInterface(hIface, i)) return st;
  if (sDeviceID == nullptr || phDevice == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "NULL argument");
  if (iOpenFlags != DEVICE_ACCESS_READONLY && iOpenFlags != DEVICE_ACCESS_CONTROL &&
      iOpenFlags != DEVICE_ACCESS_EXCLUSIVE) {
    return fail(GC_ERR_INVALID_PARAMETER, "unsupported access flags %d", iOpenFlags);
  }
  const auto cam = i->findDevice(sDeviceID);
  if (!cam) return fail(GC_ERR_INVALID_ID, "unknown device %s", sDeviceID);
  if (cam->config().denyOpen) return fail(GC_ERR_ACCESS_DENIED, "device %s refuses to be opened", sDeviceID);
  if (cam->config().busy && iOpenFlags != DEVICE_ACCESS_READONLY) {
    return fail(GC_ERR_ACCESS_DENIED, "device %s is controlled by another application", sDeviceID);
  }
  auto d = std::make_shared<DeviceModule>(cam, i, iOpenFlags, Producer::instance().fileFolder());
  if (!cam->claim(d)) return fail(GC_ERR_RESOURCE_IN_USE, "device %s is already open", sDeviceID);
  HandleTable::instance().add(d);
  HandleTable::instance().add(d->remotePort());
  *phDevice = d->handle();
  return GC_ERR_SUCCESS;
}
