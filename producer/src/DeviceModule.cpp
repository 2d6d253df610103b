// Opened devices, their remote-device port and the GenTL Dev* functions.
#include "CallInstrument.h"
#include "CameraModel.h"
#include "EventObject.h"
#include "GenTLStatus.h"
#include "PixelFormat.h"
#include "SimTree.h"
#include "StreamModule.h"

namespace vexasim {

InfoValue deviceInfo(const CameraModel& camera, DEVICE_INFO_CMD cmd) {
  const DeviceConfig& c = camera.config();
  switch (cmd) {
    case DEVICE_INFO_ID: return InfoValue::text(c.id);
    case DEVICE_INFO_VENDOR: return InfoValue::text(c.vendor);
    case DEVICE_INFO_MODEL: return InfoValue::text(c.model);
    case DEVICE_INFO_TLTYPE: return InfoValue::text(camera.tlType());
    case DEVICE_INFO_DISPLAYNAME: return InfoValue::text(c.model + " (" + c.serial + ")");
    case DEVICE_INFO_ACCESS_STATUS: return InfoValue::int32(camera.accessStatus());
    case DEVICE_INFO_USER_DEFINED_NAME: return InfoValue::text(camera.userId());
    case DEVICE_INFO_SERIAL_NUMBER: return InfoValue::text(c.serial);
    case DEVICE_INFO_VERSION: return InfoValue::text(c.version);
    case DEVICE_INFO_TIMESTAMP_FREQUENCY: return InfoValue::uint64(1000000000ULL);
    default: return InfoValue();
  }
}

RemotePort::RemotePort(std::shared_ptr<CameraModel> camera, bool readOnly)
    : camera_(std::move(camera)), readOnly_(readOnly), connection_(camera_->connection()) {}
std::string RemotePort::portId() const { return camera_->config().id + "::Remote"; }
std::string RemotePort::tlType() const { return camera_->tlType(); }
std::string RemotePort::portModel() const { return camera_->config().model; }
const FeatureMap& RemotePort::features() const { return camera_->features(); }
const Description& RemotePort::description() const { return camera_->description(); }

GC_ERROR RemotePort::checkPortAccess(bool write) const {
  if (!camera_->connected(connection_)) {
    return fail(GC_ERR_VEXA_DEVICE_OFFLINE, "device %s is offline", camera_->config().id.c_str());
  }
  if (write && readOnly_) return fail(GC_ERR_ACCESS_DENIED, "device opened read-only");
  return GC_ERR_SUCCESS;
}

std::shared_ptr<EventObject> RemotePort::makeEvent(EVENT_TYPE type) {
  if (type != EVENT_VEXA_DEVICE_OFFLINE) return nullptr;
  auto e = std::make_shared<EventObject>(type, 0, 0);
  if (!camera_->connected(connection_)) e->push({});
  return e;
}

DeviceModule::DeviceModule(std::shared_ptr<CameraModel> camera, std::shared_ptr<InterfaceModule> iface,
                           DEVICE_ACCESS_FLAGS access, const std::string& folder)
    : camera_(std::move(camera)), iface_(iface), access_(access),
      remote_(std::make_shared<RemotePort>(camera_, access == DEVICE_ACCESS_READONLY)) {
  for (uint32_t i = 0; i < camera_->config().streams; ++i) {
    streams_.push_back(std::make_shared<StreamModule>(camera_, "Stream" + std::to_string(i), folder));
  }
  buildFeatures();
  description_ = std::make_unique<Description>(
      "VexaSimCam_" + camera_->config().id + "_Local",
      features_.toXml("VexaSimCamDevice", "Vexa", "Vexa simulated device module"),
      camera_->config().localUrl, folder);
}

DeviceModule::~DeviceModule() = default;

std::string DeviceModule::portId() const { return camera_->config().id; }
std::string DeviceModule::tlType() const { return camera_->tlType(); }

void DeviceModule::buildFeatures() {
  FeatureMap& m = features_;
  m.omit(camera_->config().localOmit);
  m.addCategory("Root", "");
  m.addCategory("DeviceInformation", "Root");
  m.addCategory("DeviceControl", "Root");
  const CameraModel& cam = *camera_;
  auto text = [&cam](DEVICE_INFO_CMD cmd) {
    return [&cam, cmd] {
      char buf[128] = {};
      size_t size = sizeof buf;
      deviceInfo(cam, cmd).copyOut(nullptr, buf, &size);
      return std::string(buf);
    };
  };
  m.addString("DeviceID", 0x000, 64, text(DEVICE_INFO_ID)).in("DeviceInformation");
  m.addString("DeviceVendorName", 0x040, 64, text(DEVICE_INFO_VENDOR)).in("DeviceInformation");
  m.addString("DeviceModelName", 0x080, 64, text(DEVICE_INFO_MODEL)).in("DeviceInformation");
  m.addString("DeviceSerialNumber", 0x0C0, 64, text(DEVICE_INFO_SERIAL_NUMBER)).in("DeviceInformation");
  m.addString("DeviceVersion", 0x100, 64, text(DEVICE_INFO_VERSION)).in("DeviceInformation");
  m.addString("DeviceUserID", 0x140, 64, text(DEVICE_INFO_USER_DEFINED_NAME)).in("DeviceInformation");
  m.addString("DeviceDisplayName", 0x180, 64, text(DEVICE_INFO_DISPLAYNAME)).in("DeviceInformation");
  m.addString("DeviceType", 0x1C0, 16, text(DEVICE_INFO_TLTYPE)).in("DeviceInformation");
  m.addEnum("DeviceAccessStatus", 0x200,
            {{"Unknown", 0}, {"ReadWrite", 1}, {"ReadOnly", 2}, {"NoAccess", 3}, {"Busy", 4},
             {"OpenReadWrite", 5}, {"OpenReadOnly", 6}},
            [&cam] { return int64_t{cam.accessStatus()}; })
      .in("DeviceInformation");
  m.addInt("SimLocalSetting", 0x240, 4, [this] { return simSetting_.load(); },
           [this](int64_t v) { simSetting_ = v; return GC_ERR_SUCCESS; })
      .range(0, 1000000).in("DeviceControl").streamable();
  if (cam.config().localTLParamsLocked) {
    m.addInt("TLParamsLocked", 0x204, 4, [this] { return tlParamsLocked_.load(); },
             [this](int64_t v) { tlParamsLocked_ = v; return GC_ERR_SUCCESS; })
        .range(0, 1).in("DeviceControl").expert();
  }
  if (cam.config().outputFeatures) {
    // What the producer delivers, as a frame grabber reports it.
    m.addInt("OutputPayloadSize", 0x220, 4, [&cam] { return static_cast<int64_t>(cam.payloadSize()); })
        .in("DeviceControl");
    m.addInt("OutputWidth", 0x224, 4, [&cam] { return int64_t{cam.frameSetup().width}; }).in("DeviceControl");
    m.addInt("OutputHeight", 0x228, 4, [&cam] { return int64_t{cam.frameSetup().height}; }).in("DeviceControl");
    std::vector<std::pair<std::string, int64_t>> formats;
    for (const PixelFormatInfo& f : pixelFormats()) formats.emplace_back(f.name, f.code);
    m.addEnum("PixelFormat", 0x22C, formats, [&cam] { return int64_t{cam.frameSetup().pixelFormat}; })
        .in("DeviceControl");
  }
  if (!cam.isGev()) return;
  m.addInt("GevDeviceIPAddress", 0x300, 4, [&cam] { return int64_t{cam.network().ip}; }).in("DeviceInformation");
  m.addInt("GevDeviceSubnetMask", 0x304, 4, [&cam] { return int64_t{cam.network().mask}; }).in("DeviceInformation");
  m.addInt("GevDeviceGateway", 0x308, 4, [&cam] { return int64_t{cam.network().gateway}; }).in("DeviceInformation");
  m.addInt("GevDeviceMACAddress", 0x310, 8, [&cam] { return static_cast<int64_t>(cam.network().mac); })
      .in("DeviceInformation");
}

std::shared_ptr<EventObject> DeviceModule::makeEvent(EVENT_TYPE type) {
  if (type != EVENT_REMOTE_DEVICE) return nullptr;
  return std::make_shared<EventObject>(type, sizeof(uint64_t) + 64, 64);
}

void DeviceModule::close() {
  for (const auto& s : streams_) {
    if (s->opened.exchange(false)) HandleTable::instance().remove(s->handle());
    s->close();
  }
  unregisterAllEvents();
  remote_->unregisterAllEvents();
  HandleTable::instance().remove(remote_->handle());
  camera_->release(this);
}

}  // namespace vexasim

using namespace vexasim;

static GC_ERROR findDevice(DEV_HANDLE h, std::shared_ptr<DeviceModule>& d) {
  return lookup(h, d, "device");
}

GC_API DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice) {
  VEXA_SIM_ENTER(DevGetPort, {"hDevice", hDevice}, {"phRemoteDevice", phRemoteDevice});
  std::shared_ptr<DeviceModule> d;
  if (GC_ERROR st = findDevice(hDevice, d)) return st;
  if (phRemoteDevice == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "phRemoteDevice is NULL");
  *phRemoteDevice = d->remotePort()->handle();
  return GC_ERR_SUCCESS;
}

GC_API DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams) {
  VEXA_SIM_ENTER(DevGetNumDataStreams, {"hDevice", hDevice}, {"piNumDataStreams", piNumDataStreams});
  std::shared_ptr<DeviceModule> d;
  if (GC_ERROR st = findDevice(hDevice, d)) return st;
  if (piNumDataStreams == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "piNumDataStreams is NULL");
  *piNumDataStreams = static_cast<uint32_t>(d->streams().size());
  CallInstrument::instance().adjustCount(Entry::DevGetNumDataStreams, GC_ERR_SUCCESS, piNumDataStreams);
  return GC_ERR_SUCCESS;
}

GC_API DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID, size_t* piSize) {
  VEXA_SIM_ENTER(DevGetDataStreamID, {"hDevice", hDevice}, {"iIndex", iIndex}, {"sDataStreamID", sDataStreamID});
  std::shared_ptr<DeviceModule> d;
  if (GC_ERROR st = findDevice(hDevice, d)) return st;
  const auto list = d->streams();
  if (iIndex >= list.size()) return fail(GC_ERR_INVALID_INDEX, "stream index %u of %zu", iIndex, list.size());
  return copyTextOut(list[iIndex]->id(), sDataStreamID, piSize);
}

GC_API DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream) {
  VEXA_SIM_ENTER(DevOpenDataStream, {"hDevice", hDevice}, {"sDataStreamID", sDataStreamID},
                 {"phDataStream", phDataStream});
  std::shared_ptr<DeviceModule> d;
  if (GC_ERROR st = findDevice(hDevice, d)) return st;
  if (sDataStreamID == nullptr || phDataStream == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "NULL argument");
  for (const auto& s : d->streams()) {
    if (s->id() != sDataStreamID) continue;
    if (s->opened.exchange(true)) return fail(GC_ERR_RESOURCE_IN_USE, "stream %s already open", sDataStreamID);
    HandleTable::instance().add(s);
    *phDataStream = s->handle();
    return GC_ERR_SUCCESS;
  }
  return fail(GC_ERR_INVALID_ID, "unknown stream %s", sDataStreamID);
}

GC_API DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                  size_t* piSize) {
  VEXA_SIM_ENTER(DevGetInfo, {"hDevice", hDevice}, {"iInfoCmd", iInfoCmd}, {"pBuffer", pBuffer});
  std::shared_ptr<DeviceModule> d;
  if (GC_ERROR st = findDevice(hDevice, d)) return st;
  const InfoValue v = deviceInfo(*d->camera(), iInfoCmd);
  if (!v.available()) return fail(GC_ERR_INVALID_PARAMETER, "unknown device info command %d", iInfoCmd);
  return v.copyOut(piType, pBuffer, piSize);
}

GC_API DevClose(DEV_HANDLE hDevice) {
  VEXA_SIM_ENTER(DevClose, {"hDevice", hDevice});
  std::shared_ptr<DeviceModule> d;
  if (GC_ERROR st = findDevice(hDevice, d)) return st;
  d->close();
  HandleTable::instance().remove(d->handle());
  return GC_ERR_SUCCESS;
}
