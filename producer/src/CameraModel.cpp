// The camera's register map. Every remote-device feature has its address here and nowhere
// else; the description file is generated from this map.
#include "CameraModel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "EventObject.h"
#include "GenTLStatus.h"
#include "PixelFormat.h"
#include "SimTree.h"
#include "StreamModule.h"

namespace vexasim {

namespace {
// Register blocks of the camera (remote device port).
constexpr uint64_t kDeviceControl = 0x0000;
constexpr uint64_t kImageFormat = 0x0200;
constexpr uint64_t kAcquisition = 0x0300;
constexpr uint64_t kAnalog = 0x0400;
constexpr uint64_t kTransport = 0x0500;
constexpr uint64_t kUserSets = 0x0600;
constexpr uint64_t kChunks = 0x0700;
constexpr uint64_t kEvents = 0x0800;
constexpr uint64_t kTest = 0x0900;
constexpr uint64_t kNetwork = 0x0C00;  // GigE Vision IP configuration
constexpr uint64_t kActions = 0x0D00;  // action keys and the time-stamp clock

// The configured persistent address; unset parts take the configured current address.
CameraModel::Network configuredPersistent(const DeviceConfig& c) {
  return {c.mac, c.persistentIp != 0 ? c.persistentIp : c.ip, c.persistentMask != 0 ? c.persistentMask : c.mask,
          c.persistentGateway != 0 ? c.persistentGateway : c.gateway};
}

// Old simulators streamed from DSStartAcquisition on; whole test programs may still ask for it.
bool startsWithoutCommand(const DeviceConfig& c) {
  std::string mode = c.acquisitionStart;
  if (mode.empty()) {
    const char* env = std::getenv("VEXA_SIMCAM_ACQUISITION_START");
    if (env != nullptr) mode = env;
  }
  return mode == "auto";
}
}  // namespace

CameraModel::CameraModel(const DeviceConfig& config, const std::string& tlType,
                         const std::string& folder)
    : config_(config), tlType_(tlType), incompleteEvery_(config.incompleteEvery),
      autoStart_(startsWithoutCommand(config)) {
  resetSettings();
  network_ = {config.mac, config.ip, config.mask, config.gateway};
  ipConfig_ = config.ipConfig | kIpLla;
  persistent_ = configuredPersistent(config);
  actionDeviceKey_ = config.actionDeviceKey;
  actionGroupKey_[0] = config.actionGroupKey;
  actionGroupMask_[0] = config.actionGroupMask;
  actionGroupKey_[1] = 0;
  actionGroupMask_[1] = 0;  // never matches until set
  clockStart_ = std::chrono::steady_clock::now();
  buildFeatures();
  const std::string xml = features_.toXml(config_.model, config_.vendor, "Vexa simulated camera");
  description_ = std::make_unique<Description>("VexaSimCam_" + config_.id + "_Remote", xml,
                                               config_.remoteUrl, folder);
}

void CameraModel::resetSettings() {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_ = Settings{config_.width, config_.height, 0, 0, config_.pixelFormat, 10000.0, 0.0,
                       config_.fps, config_.userId, false, {true, true}, config_.packetSize};
  saved_ = settings_;
}

void CameraModel::buildFeatures() {
  FeatureMap& m = features_;
  m.omit(config_.remoteOmit);
  m.addCategory("Root", "");
  for (const char* c : {"DeviceControl", "ImageFormatControl", "AcquisitionControl", "AnalogControl",
                        "TransportLayerControl", "UserSetControl", "ChunkDataControl",
                        "EventControl", "TestControl", "ActionControl"}) {
    m.addCategory(c, "Root");
  }
  const DeviceConfig& c = config_;
  m.addString("DeviceVendorName", kDeviceControl + 0x00, 32, [&c] { return c.vendor; }).in("DeviceControl");
  m.addString("DeviceModelName", kDeviceControl + 0x20, 32, [&c] { return c.model; }).in("DeviceControl");
  m.addString("DeviceVersion", kDeviceControl + 0x40, 32, [&c] { return c.version; }).in("DeviceControl");
  m.addString("DeviceSerialNumber", kDeviceControl + 0x60, 32, [&c] { return c.serial; }).in("DeviceControl");
  m.addString("DeviceFirmwareVersion", kDeviceControl + 0x80, 32, [] { return std::string("1.0.0"); })
      .in("DeviceControl");
  if (c.userIdAccess != "none") {
    Feature& userIdFeature =
        m.addString("DeviceUserID", kDeviceControl + 0xA0, 64, [this] { return userId(); },
                    [this](const std::string& v) { setUserId(v); return GC_ERR_SUCCESS; })
            .in("DeviceControl").streamable();
    if (c.userIdAccess == "wo") userIdFeature.writeOnly();
  }
  m.addEnum("DeviceScanType", kDeviceControl + 0x100, {{"Areascan", 0}}, [] { return int64_t{0}; })
      .in("DeviceControl");
  m.addFloat("DeviceTemperature", kDeviceControl + 0x108, [] { return 42.5; })
      .floatRange(-40.0, 125.0, "C").in("DeviceControl");
  buildImageFormat();
  buildAcquisition();
  buildUserSets();
  buildChunksAndEvents();
  if (isGev()) buildNetwork();
  buildActions();
  m.addRegister("SimTestRegister", kTest, 16,
                [this](uint8_t* out) {
                  std::lock_guard<std::mutex> lock(mutex_);
                  std::memcpy(out, testRegister_, sizeof testRegister_);
                },
                [this](const uint8_t* in) {
                  std::lock_guard<std::mutex> lock(mutex_);
                  std::memcpy(testRegister_, in, sizeof testRegister_);
                  return GC_ERR_SUCCESS;
                })
      .in("TestControl").tip("Sixteen bytes of scratch memory");
  m.addInt("SimAcquisitionStartCount", kTest + 0x10, 8, [this] {
     std::lock_guard<std::mutex> lock(mutex_);
     return static_cast<int64_t>(acquisitionStarts_);
   }).in("TestControl").expert();
}

GC_ERROR CameraModel::setGeometry(int which, int64_t v) {
  std::lock_guard<std::mutex> lock(mutex_);
  Settings& s = settings_;
  uint32_t* const fields[] = {&s.width, &s.height, &s.offsetX, &s.offsetY};
  const uint32_t limits[] = {config_.sensorWidth - s.offsetX, config_.sensorHeight - s.offsetY,
                             config_.sensorWidth - s.width, config_.sensorHeight - s.height};
  if (v < 0 || static_cast<uint64_t>(v) > limits[which]) {
    return fail(GC_ERR_INVALID_PARAMETER, "value %lld beyond %u", static_cast<long long>(v),
                limits[which]);
  }
  *fields[which] = static_cast<uint32_t>(v);
  return GC_ERR_SUCCESS;
}

void CameraModel::buildImageFormat() {
  FeatureMap& m = features_;
  const DeviceConfig& c = config_;
  Settings& s = settings_;
  auto get = [this](const uint32_t& f) {
    return [this, &f] {
      std::lock_guard<std::mutex> lock(mutex_);
      return static_cast<int64_t>(f);
    };
  };
  auto locked = [this] { return tlParamsLocked(); };
  m.addInt("SensorWidth", kImageFormat + 0x00, 4, [&c] { return int64_t{c.sensorWidth}; }).in("ImageFormatControl");
  m.addInt("SensorHeight", kImageFormat + 0x04, 4, [&c] { return int64_t{c.sensorHeight}; }).in("ImageFormatControl");
  m.addInt("WidthMax", kImageFormat + 0x08, 4, [&c] { return int64_t{c.sensorWidth}; }).in("ImageFormatControl");
  m.addInt("HeightMax", kImageFormat + 0x0C, 4, [&c] { return int64_t{c.sensorHeight}; }).in("ImageFormatControl");
  m.addHidden("SimWidthLimit", kImageFormat + 0x28, [this, &c] {
    std::lock_guard<std::mutex> lock(mutex_);
    return int64_t{c.sensorWidth - settings_.offsetX};
  });
  m.addHidden("SimHeightLimit", kImageFormat + 0x2C, [this, &c] {
    std::lock_guard<std::mutex> lock(mutex_);
    return int64_t{c.sensorHeight - settings_.offsetY};
  });
  m.addHidden("SimOffsetXLimit", kImageFormat + 0x30, [this, &c] {
    std::lock_guard<std::mutex> lock(mutex_);
    return int64_t{c.sensorWidth - settings_.width};
  });
  m.addHidden("SimOffsetYLimit", kImageFormat + 0x34, [this, &c] {
    std::lock_guard<std::mutex> lock(mutex_);
    return int64_t{c.sensorHeight - settings_.height};
  });
  m.addInt("Width", kImageFormat + 0x10, 4, get(s.width),
           [this](int64_t v) { return setGeometry(0, v); })
      .range(8, c.sensorWidth, 8).maxFrom("SimWidthLimit").locked("TLParamsLocked", locked)
      .in("ImageFormatControl").streamable();
  m.addInt("Height", kImageFormat + 0x14, 4, get(s.height),
           [this](int64_t v) { return setGeometry(1, v); })
      .range(2, c.sensorHeight, 2).maxFrom("SimHeightLimit").locked("TLParamsLocked", locked)
      .in("ImageFormatControl").streamable();
  m.addInt("OffsetX", kImageFormat + 0x18, 4, get(s.offsetX),
           [this](int64_t v) { return setGeometry(2, v); })
      .range(0, c.sensorWidth, 8).maxFrom("SimOffsetXLimit").in("ImageFormatControl").streamable();
  m.addInt("OffsetY", kImageFormat + 0x1C, 4, get(s.offsetY),
           [this](int64_t v) { return setGeometry(3, v); })
      .range(0, c.sensorHeight, 2).maxFrom("SimOffsetYLimit").in("ImageFormatControl").streamable();
  std::vector<std::pair<std::string, int64_t>> formats;
  for (const PixelFormatInfo& f : pixelFormats()) formats.emplace_back(f.name, f.code);
  m.addEnum("PixelFormat", kImageFormat + 0x20, formats, get(s.pixelFormat),
            [this](int64_t v) {
              std::lock_guard<std::mutex> lock(mutex_);
              settings_.pixelFormat = static_cast<uint32_t>(v);
              return GC_ERR_SUCCESS;
            })
      .locked("TLParamsLocked", locked).in("ImageFormatControl").streamable();
}

void CameraModel::buildAcquisition() {
  FeatureMap& m = features_;
  auto getF = [this](const double& f) {
    return [this, &f] {
      std::lock_guard<std::mutex> lock(mutex_);
      return f;
    };
  };
  auto setF = [this](double& f) {
    return [this, &f](double v) {
      std::lock_guard<std::mutex> lock(mutex_);
      f = v;
      return GC_ERR_SUCCESS;
    };
  };
  m.addEnum("AcquisitionMode", kAcquisition + 0x00, {{"Continuous", 0}, {"SingleFrame", 1}, {"MultiFrame", 2}},
            [this] { std::lock_guard<std::mutex> lock(mutex_); return int64_t{acquisitionMode_}; },
            [this](int64_t v) { std::lock_guard<std::mutex> lock(mutex_); acquisitionMode_ = static_cast<uint32_t>(v); return GC_ERR_SUCCESS; })
      .in("AcquisitionControl").streamable();
  // As on a real camera, frames are exposed only between AcquisitionStart and AcquisitionStop
  // (SingleFrame and MultiFrame stop by themselves); the data stream alone receives nothing.
  m.addCommand("AcquisitionStart", kAcquisition + 0x04, [this] {
     {
       std::lock_guard<std::mutex> lock(mutex_);
       ++acquisitionStarts_;
       setAcquisition(true, true);
     }
     wakeStreams();
     return GC_ERR_SUCCESS;
   }).in("AcquisitionControl");
  m.addCommand("AcquisitionStop", kAcquisition + 0x08, [this] {
     {
       std::lock_guard<std::mutex> lock(mutex_);
       ++acquisitionStops_;
       setAcquisition(false, false);
     }
     wakeStreams();
     return GC_ERR_SUCCESS;
   }).in("AcquisitionControl");
  m.addInt("AcquisitionFrameCount", kAcquisition + 0x0C, 4,
           [this] { std::lock_guard<std::mutex> lock(mutex_); return int64_t{acquisitionFrameCount_}; },
           [this](int64_t v) { std::lock_guard<std::mutex> lock(mutex_); acquisitionFrameCount_ = static_cast<uint32_t>(v); return GC_ERR_SUCCESS; })
      .range(1, 0x7FFFFFFF).in("AcquisitionControl").tip("Frames of one AcquisitionStart in MultiFrame mode")
      .streamable();
  m.addFloat("AcquisitionFrameRate", kAcquisition + 0x10, getF(settings_.fps), setF(settings_.fps))
      .floatRange(0.0, 100000.0, "Hz").in("AcquisitionControl")
      .tip("Frames per second; 0 delivers as fast as buffers are queued").streamable();
  m.addFloat("ExposureTime", kAcquisition + 0x18, getF(settings_.exposure), setF(settings_.exposure))
      .floatRange(10.0, 1000000.0, "us").in("AcquisitionControl").streamable();
  m.addFloat("Gain", kAnalog + 0x00, getF(settings_.gain), setF(settings_.gain))
      .floatRange(0.0, 24.0, "dB").in("AnalogControl").streamable();
  m.addInt("PayloadSize", kTransport + 0x00, 4, [this] { return static_cast<int64_t>(payloadSize()); })
      .in("TransportLayerControl");
  m.addInt("TLParamsLocked", kTransport + 0x04, 4,
           [this] { std::lock_guard<std::mutex> lock(mutex_); return int64_t{tlParamsLocked_}; },
           [this](int64_t v) { std::lock_guard<std::mutex> lock(mutex_); tlParamsLocked_ = static_cast<uint32_t>(v); return GC_ERR_SUCCESS; })
      .range(0, 1).in("TransportLayerControl").expert();
  if (isGev()) {
    m.addInt("GevSCPSPacketSize", kTransport + 0x08, 4,
             [this] { std::lock_guard<std::mutex> lock(mutex_); return int64_t{settings_.packetSize}; },
             [this](int64_t v) { std::lock_guard<std::mutex> lock(mutex_); settings_.packetSize = static_cast<uint32_t>(v); return GC_ERR_SUCCESS; })
        .range(576, 16380, 4).in("TransportLayerControl").expert().streamable();
  }
}

void CameraModel::buildUserSets() {
  FeatureMap& m = features_;
  const DeviceConfig& c = config_;
  colorCorrection_ = c.colorCorrectionValue;
  if (c.registerStreaming) {
    m.addCommand("DeviceRegistersStreamingStart", kUserSets + 0x40, [] { return GC_ERR_SUCCESS; }).in("DeviceControl");
    m.addCommand("DeviceRegistersStreamingEnd", kUserSets + 0x44, [] { return GC_ERR_SUCCESS; }).in("DeviceControl");
  }
  if (c.colorCorrection == "float") {
    m.addFloat("ColorCorrectionParam", kUserSets + 0x50,
               [this] { std::lock_guard<std::mutex> lock(mutex_); return colorCorrection_; },
               [this](double v) { std::lock_guard<std::mutex> lock(mutex_); colorCorrection_ = v; return GC_ERR_SUCCESS; })
        .floatRange(-1e12, 1e12, "").in("AnalogControl");
  } else if (c.colorCorrection != "none") {
    Feature& f = c.colorCorrection == "ro"
                     ? m.addInt("ColorCorrectionParam", kUserSets + 0x50, 8,
                                [this] { std::lock_guard<std::mutex> lock(mutex_); return static_cast<int64_t>(colorCorrection_); })
                     : m.addInt("ColorCorrectionParam", kUserSets + 0x50, 8,
                                [this] { std::lock_guard<std::mutex> lock(mutex_); return static_cast<int64_t>(colorCorrection_); },
                                [this](int64_t v) { std::lock_guard<std::mutex> lock(mutex_); colorCorrection_ = static_cast<double>(v); return GC_ERR_SUCCESS; });
    f.range(INT64_MIN / 2, INT64_MAX / 2).in("AnalogControl");
    if (c.colorCorrection == "wo") f.writeOnly();
  }
  if (c.userSets == "none") return;
  std::vector<std::pair<std::string, int64_t>> sets = {{"Default", 0}, {"UserSet1", 1}};
  if (c.userSets == "no_default") sets.erase(sets.begin());
  m.addEnum("UserSetSelector", kUserSets + 0x00, sets,
            [this] { std::lock_guard<std::mutex> lock(mutex_); return int64_t{userSetSelector_}; },
            [this](int64_t v) { std::lock_guard<std::mutex> lock(mutex_); userSetSelector_ = static_cast<uint32_t>(v); return GC_ERR_SUCCESS; })
      .in("UserSetControl").streamable();
  m.addEnum("UserSetDefault", kUserSets + 0x0C, sets,
            [this] { std::lock_guard<std::mutex> lock(mutex_); return int64_t{userSetDefault_}; },
            [this](int64_t v) { std::lock_guard<std::mutex> lock(mutex_); userSetDefault_ = static_cast<uint32_t>(v); return GC_ERR_SUCCESS; })
      .in("UserSetControl");
  m.addCommand("UserSetLoad", kUserSets + 0x04, [this]() -> GC_ERROR {
     if (config_.userSets == "refuse_load") return fail(GC_ERR_ACCESS_DENIED, "UserSetLoad refused");
     if (tlParamsLocked()) return fail(GC_ERR_ACCESS_DENIED, "UserSetLoad while TLParamsLocked");
     std::lock_guard<std::mutex> lock(mutex_);
     ++userSetLoads_;
     loadUserSetLocked(userSetSelector_);
     return GC_ERR_SUCCESS;
   }).in("UserSetControl");
  m.addInt("UserSetLoadCount", kUserSets + 0x10, 8, [this] {
     std::lock_guard<std::mutex> lock(mutex_);
     return static_cast<int64_t>(userSetLoads_);
   }).in("UserSetControl").expert();
  m.addCommand("UserSetSave", kUserSets + 0x08, [this]() -> GC_ERROR {
     std::lock_guard<std::mutex> lock(mutex_);
     if (userSetSelector_ == 0) return fail(GC_ERR_ACCESS_DENIED, "the Default user set is read-only");
     saved_ = settings_;
     return GC_ERR_SUCCESS;
   }).in("UserSetControl");
}

void CameraModel::loadUserSetLocked(uint32_t nSet) {
  const std::string user = settings_.userId;
  if (nSet == 0) {
    settings_ = Settings{config_.width, config_.height, 0, 0, config_.pixelFormat, 10000.0, 0.0,
                         config_.fps, user, false, {true, true}, config_.packetSize};
  } else {
    settings_ = saved_;
    settings_.userId = user;
  }
}

void CameraModel::applyStartupUserSet() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (config_.userSets != "none") loadUserSetLocked(userSetDefault_);
}

void CameraModel::buildChunksAndEvents() {
  FeatureMap& m = features_;
  m.addBool("ChunkModeActive", kChunks + 0x00,
            [this] { std::lock_guard<std::mutex> lock(mutex_); return int64_t{settings_.chunkMode}; },
            [this](int64_t v) { std::lock_guard<std::mutex> lock(mutex_); settings_.chunkMode = v != 0; return GC_ERR_SUCCESS; })
      .range(0, 1).locked("TLParamsLocked", [this] { return tlParamsLocked(); }).in("ChunkDataControl").streamable();
  m.addEnum("ChunkSelector", kChunks + 0x04, {{"Timestamp", 0}, {"FrameID", 1}},
            [this] { std::lock_guard<std::mutex> lock(mutex_); return int64_t{chunkSelector_}; },
            [this](int64_t v) { std::lock_guard<std::mutex> lock(mutex_); chunkSelector_ = static_cast<uint32_t>(v); return GC_ERR_SUCCESS; })
      .selects({"ChunkEnable"}).in("ChunkDataControl").streamable();
  m.addBool("ChunkEnable", kChunks + 0x08,
            [this] { std::lock_guard<std::mutex> lock(mutex_); return int64_t{settings_.chunkEnable[chunkSelector_]}; },
            [this](int64_t v) { std::lock_guard<std::mutex> lock(mutex_); settings_.chunkEnable[chunkSelector_] = v != 0; return GC_ERR_SUCCESS; })
      .range(0, 1).in("ChunkDataControl").streamable();
  m.addForeignInt("ChunkTimestamp", "ChunkTimestampPort", 0, 8).in("ChunkDataControl");
  m.addForeignInt("ChunkFrameID", "ChunkFrameIDPort", 0, 8).in("ChunkDataControl");
  m.addForeignPort("ChunkTimestampPort", "ChunkID", kChunkIdTimestamp);
  m.addForeignPort("ChunkFrameIDPort", "ChunkID", kChunkIdFrameId);

  m.addEnum("EventSelector", kEvents + 0x00, {{"ExposureEnd", 0}}, [] { return int64_t{0}; },
            [](int64_t) { return GC_ERR_SUCCESS; })
      .selects({"EventNotification"}).in("EventControl").streamable();
  m.addEnum("EventNotification", kEvents + 0x04, {{"Off", 0}, {"On", 1}},
            [this] { std::lock_guard<std::mutex> lock(mutex_); return int64_t{eventNotification_}; },
            [this](int64_t v) { std::lock_guard<std::mutex> lock(mutex_); eventNotification_ = v != 0; return GC_ERR_SUCCESS; })
      .in("EventControl").streamable();
  m.addInt("EventExposureEnd", kEvents + 0x08, 4, [] { return static_cast<int64_t>(kEventIdExposureEnd); })
      .in("EventControl");
  m.addForeignInt("EventExposureEndTimestamp", "EventExposureEndPort", 0, 8).in("EventControl");
  m.addForeignInt("EventExposureEndFrameID", "EventExposureEndPort", 8, 8).in("EventControl");
  m.addForeignPort("EventExposureEndPort", "EventID", kEventIdExposureEnd);
}

void CameraModel::buildNetwork() {
  FeatureMap& m = features_;
  auto locked = [this](auto read) {
    return [this, read] {
      std::lock_guard<std::mutex> lock(mutex_);
      return static_cast<int64_t>(read());
    };
  };
  auto configBit = [this, locked](uint32_t bit) { return locked([this, bit] { return (ipConfig_ & bit) != 0; }); };
  auto setBit = [this](uint32_t bit) {
    return [this, bit](int64_t v) {
      std::lock_guard<std::mutex> lock(mutex_);
      ipConfig_ = v != 0 ? (ipConfig_ | bit) : (ipConfig_ & ~bit);
      return GC_ERR_SUCCESS;
    };
  };
  m.addBool("GevCurrentIPConfigurationLLA", kNetwork + 0x00, configBit(kIpLla)).in("TransportLayerControl").expert();
  m.addBool("GevCurrentIPConfigurationDHCP", kNetwork + 0x04, configBit(kIpDhcp), setBit(kIpDhcp))
      .range(0, 1).in("TransportLayerControl").expert();
  m.addBool("GevCurrentIPConfigurationPersistentIP", kNetwork + 0x08, configBit(kIpPersistent), setBit(kIpPersistent))
      .range(0, 1).in("TransportLayerControl").expert();
  m.addInt("GevCurrentIPAddress", kNetwork + 0x10, 4, locked([this] { return network_.ip; })).in("TransportLayerControl");
  m.addInt("GevCurrentSubnetMask", kNetwork + 0x14, 4, locked([this] { return network_.mask; })).in("TransportLayerControl");
  m.addInt("GevCurrentDefaultGateway", kNetwork + 0x18, 4, locked([this] { return network_.gateway; }))
      .in("TransportLayerControl");
  auto setPersistent = [this](uint32_t Network::*field) {
    return [this, field](int64_t v) {
      std::lock_guard<std::mutex> lock(mutex_);
      persistent_.*field = static_cast<uint32_t>(v);
      return GC_ERR_SUCCESS;
    };
  };
  m.addInt("GevPersistentIPAddress", kNetwork + 0x20, 4, locked([this] { return persistent_.ip; }),
           setPersistent(&Network::ip)).in("TransportLayerControl").expert();
  m.addInt("GevPersistentSubnetMask", kNetwork + 0x24, 4, locked([this] { return persistent_.mask; }),
           setPersistent(&Network::mask)).in("TransportLayerControl").expert();
  m.addInt("GevPersistentDefaultGateway", kNetwork + 0x28, 4, locked([this] { return persistent_.gateway; }),
           setPersistent(&Network::gateway)).in("TransportLayerControl").expert();
}

void CameraModel::buildActions() {
  FeatureMap& m = features_;
  auto slotValue = [this](uint32_t* values) {
    return [this, values] {
      std::lock_guard<std::mutex> lock(mutex_);
      return int64_t{values[actionSelector_]};
    };
  };
  auto setSlot = [this](uint32_t* values) {
    return [this, values](int64_t v) {
      std::lock_guard<std::mutex> lock(mutex_);
      values[actionSelector_] = static_cast<uint32_t>(v);
      return GC_ERR_SUCCESS;
    };
  };
  m.addInt("ActionSelector", kActions + 0x00, 4,
           [this] { std::lock_guard<std::mutex> lock(mutex_); return int64_t{actionSelector_}; },
           [this](int64_t v) { std::lock_guard<std::mutex> lock(mutex_); actionSelector_ = static_cast<uint32_t>(v); return GC_ERR_SUCCESS; })
      .range(0, kActionSlots - 1).selects({"ActionGroupKey", "ActionGroupMask"}).in("ActionControl");
  // The device key authorises actions, so it cannot be read back.
  m.addInt("ActionDeviceKey", kActions + 0x04, 4, [] { return int64_t{0}; },
           [this](int64_t v) { std::lock_guard<std::mutex> lock(mutex_); actionDeviceKey_ = static_cast<uint32_t>(v); return GC_ERR_SUCCESS; })
      .writeOnly().in("ActionControl");
  m.addInt("ActionGroupKey", kActions + 0x08, 4, slotValue(actionGroupKey_), setSlot(actionGroupKey_)).in("ActionControl");
  m.addInt("ActionGroupMask", kActions + 0x0C, 4, slotValue(actionGroupMask_), setSlot(actionGroupMask_)).in("ActionControl");
  m.addCommand("TimestampLatch", kActions + 0x10, [this] {
     std::lock_guard<std::mutex> lock(mutex_);
     latchedTimestamp_ = clockNs();
     return GC_ERR_SUCCESS;
   }).in("DeviceControl");
  m.addInt("TimestampLatchValue", kActions + 0x18, 8, [this] {
     std::lock_guard<std::mutex> lock(mutex_);
     return static_cast<int64_t>(latchedTimestamp_);
   }).in("DeviceControl");
}

uint64_t CameraModel::clockNs() const {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - clockStart_).count());
}

uint64_t CameraModel::timestamp() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return clockNs();
}

bool CameraModel::acceptsAction(uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (deviceKey != actionDeviceKey_) return false;
  for (int i = 0; i < kActionSlots; ++i) {
    if (actionGroupKey_[i] == groupKey && (actionGroupMask_[i] & groupMask) != 0) return true;
  }
  return false;
}

void CameraModel::settleActions() {
  const uint64_t now = clockNs();
  const auto due = std::remove_if(actionsPending_.begin(), actionsPending_.end(), [now](uint64_t t) { return t <= now; });
  actionsExecuted_ += static_cast<uint64_t>(actionsPending_.end() - due);
  actionsPending_.erase(due, actionsPending_.end());
}

uint32_t CameraModel::takeAction(bool scheduled, uint64_t actionTime) {
  std::lock_guard<std::mutex> lock(mutex_);
  settleActions();
  if (scheduled && actionTime > clockNs()) {
    actionsPending_.push_back(actionTime);
    return config_.ackStatus;
  }
  ++actionsExecuted_;
  return scheduled ? kActionLate : config_.ackStatus;
}

void CameraModel::actionCounts(uint64_t& executed, uint64_t& pending) {
  std::lock_guard<std::mutex> lock(mutex_);
  settleActions();
  executed = actionsExecuted_;
  pending = actionsPending_.size();
}

void CameraModel::setIpConfig(uint32_t bits) {
  std::lock_guard<std::mutex> lock(mutex_);
  ipConfig_ = bits | kIpLla;
}

void CameraModel::setPersistentNetwork(uint32_t ip, uint32_t mask, uint32_t gateway) {
  std::lock_guard<std::mutex> lock(mutex_);
  persistent_.ip = ip;
  persistent_.mask = mask;
  persistent_.gateway = gateway;
}

void CameraModel::restart(bool restoreNetwork) {
  std::shared_ptr<DeviceModule> lost;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const DeviceConfig& c = config_;
    if (c.userSets != "none") loadUserSetLocked(userSetDefault_);
    if (restoreNetwork) {
      ipConfig_ = c.ipConfig | kIpLla;
      persistent_ = configuredPersistent(c);
    }
    if ((ipConfig_ & kIpPersistent) != 0) {
      network_ = persistent_;
    } else {  // no DHCP server answers: link-local from the MAC's last two bytes
      network_.ip = (169u << 24) | (254u << 16) | static_cast<uint32_t>(c.mac & 0xFFFF);
      network_.mask = 0xFFFF0000u;
      network_.gateway = 0;
    }
    network_.mac = c.mac;
    ++networkVersion_;
    ++connection_;
    clockStart_ = std::chrono::steady_clock::now();
    actionsPending_.clear();
    latchedTimestamp_ = 0;
    lost = openedBy_.lock();
    openedBy_.reset();
    tlParamsLocked_ = 0;
    setAcquisition(false, false);
  }
  if (lost) {
    if (const std::shared_ptr<EventObject> e = lost->remotePort()->event(EVENT_VEXA_DEVICE_OFFLINE)) e->push({});
  }
}

uint64_t CameraModel::connection() const { return connection_.load(); }

bool CameraModel::connected(uint64_t connection) const { return !offline() && connection == this->connection(); }

FrameSetup CameraModel::frameSetup() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Settings& s = settings_;
  FrameSetup f{s.width, s.height, s.offsetX, s.offsetY, s.pixelFormat,
               static_cast<size_t>(s.width) * s.height * bitsPerPixel(s.pixelFormat) / 8,
               false, false, false, s.fps, incompleteEvery_};
  f.chunks = s.chunkMode;
  f.chunkTimestamp = s.chunkMode && s.chunkEnable[0];
  f.chunkFrameId = s.chunkMode && s.chunkEnable[1];
  return f;
}

size_t CameraModel::payloadSize() const { return chunkLayout(frameSetup()).payload; }

ChunkLayout chunkLayout(const FrameSetup& f) {
  ChunkLayout l;
  l.payload = f.imageSize;
  if (!f.chunks) return l;
  l.payload += ChunkLayout::kTrailer;
  const std::pair<bool, uint64_t> data[] = {{f.chunkTimestamp, kChunkIdTimestamp}, {f.chunkFrameId, kChunkIdFrameId}};
  for (const auto& [enabled, id] : data) {
    if (!enabled) continue;
    l.chunks.push_back({id, static_cast<ptrdiff_t>(l.payload), 8});
    l.payload += 8 + ChunkLayout::kTrailer;
  }
  return l;
}

static void putTrailer(uint8_t* at, uint64_t id, size_t length, bool little) {
  const uint32_t v[2] = {static_cast<uint32_t>(id), static_cast<uint32_t>(length)};
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < 4; ++i) at[4 * k + i] = static_cast<uint8_t>(v[k] >> (8 * (little ? i : 3 - i)));
  }
}

void writeChunks(uint8_t* base, const FrameSetup& f, const ChunkLayout& l, uint64_t timestamp,
                 uint64_t frameId, bool little) {
  if (!f.chunks) return;
  putTrailer(base + f.imageSize, kChunkIdImage, f.imageSize, little);
  for (const SINGLE_CHUNK_DATA& c : l.chunks) {
    const uint64_t value = c.ChunkID == kChunkIdTimestamp ? timestamp : frameId;
    std::memcpy(base + c.ChunkOffset, &value, 8);  // the chunk ports read little endian
    putTrailer(base + c.ChunkOffset + 8, c.ChunkID, 8, little);
  }
}

std::string CameraModel::userId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_.userId;
}

void CameraModel::setUserId(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_.userId = id;
}

CameraModel::Network CameraModel::network() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return network_;
}

void CameraModel::setNetwork(uint32_t ip, uint32_t mask, uint32_t gateway) {
  std::lock_guard<std::mutex> lock(mutex_);
  network_.ip = ip;
  network_.mask = mask;
  network_.gateway = gateway;
  ++networkVersion_;
}

bool CameraModel::tlParamsLocked() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tlParamsLocked_ != 0;
}

std::shared_ptr<DeviceModule> CameraModel::openedBy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return openedBy_.lock();
}

bool CameraModel::claim(const std::shared_ptr<DeviceModule>& device) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!openedBy_.expired()) return false;
  openedBy_ = device;
  return true;
}

void CameraModel::release(const DeviceModule* device) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (openedBy_.lock().get() != device) return;  // a restart freed it already
  openedBy_.reset();
  tlParamsLocked_ = 0;
  setAcquisition(false, false);  // its control connection closed: the camera stops streaming
}

DEVICE_ACCESS_STATUS CameraModel::accessStatus() const {
  const std::shared_ptr<DeviceModule> d = openedBy();
  if (d) {
    return d->access() == DEVICE_ACCESS_READONLY ? DEVICE_ACCESS_STATUS_OPEN_READONLY
                                                 : DEVICE_ACCESS_STATUS_OPEN_READWRITE;
  }
  if (config_.accessStatus >= 0) return static_cast<DEVICE_ACCESS_STATUS>(config_.accessStatus);
  if (config_.busy) return DEVICE_ACCESS_STATUS_BUSY;
  return DEVICE_ACCESS_STATUS_READWRITE;
}

void CameraModel::setOffline(bool offline) {
  const bool was = offline_.exchange(offline);
  if (was != offline) stopAcquisition();  // back online it has restarted, stopped
  if (!offline && was) applyStartupUserSet();
  if (!offline || was) return;
  if (const std::shared_ptr<DeviceModule> d = openedBy()) {
    if (const std::shared_ptr<EventObject> e = d->remotePort()->event(EVENT_VEXA_DEVICE_OFFLINE)) {
      e->push({});
    }
  }
}

void CameraModel::setIncompleteEvery(uint32_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  incompleteEvery_ = n;
}

bool CameraModel::fireRemoteEvent(uint64_t eventId, const void* data, size_t size) {
  const std::shared_ptr<DeviceModule> d = openedBy();
  const std::shared_ptr<EventObject> e = d ? d->event(EVENT_REMOTE_DEVICE) : nullptr;
  if (!e) return false;
  std::vector<uint8_t> item(sizeof eventId + size);
  std::memcpy(item.data(), &eventId, sizeof eventId);
  if (size != 0) std::memcpy(item.data() + sizeof eventId, data, size);
  e->push(std::move(item));
  return true;
}

void CameraModel::setAcquisition(bool started, bool newGeneration) {
  const uint64_t was = acquisition_.load(std::memory_order_relaxed);
  uint32_t generation = static_cast<uint32_t>(was >> 1) & 0x7FFFFFFFu;
  uint64_t limit = was >> 32;
  if (newGeneration) {
    generation = (generation + 1) & 0x7FFFFFFFu;
    if (generation == 0) generation = 1;  // 0 is what a stream has seen before any start
    limit = acquisitionMode_ == 1 ? 1 : acquisitionMode_ == 2 ? acquisitionFrameCount_ : 0;
  }
  acquisition_.store(limit << 32 | uint64_t{generation} << 1 | (started ? 1u : 0u), std::memory_order_release);
}

CameraModel::Acquisition CameraModel::acquisition() const {
  if (autoStart_) return {true, 0, 0};
  const uint64_t v = acquisition_.load(std::memory_order_acquire);
  return {(v & 1) != 0, static_cast<uint32_t>(v >> 1) & 0x7FFFFFFFu, static_cast<uint32_t>(v >> 32)};
}

void CameraModel::stopAcquisition() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    setAcquisition(false, false);
  }
  wakeStreams();
}

void CameraModel::wakeStreams() {
  if (const std::shared_ptr<DeviceModule> d = openedBy()) {
    for (const auto& s : d->streams()) s->cameraChanged();
  }
}

void CameraModel::frameDone(uint64_t frameId, uint64_t timestamp) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!eventNotification_) return;
  }
  uint64_t payload[2] = {timestamp, frameId};
  fireRemoteEvent(kEventIdExposureEnd, payload, sizeof payload);
}

}  // namespace vexasim
