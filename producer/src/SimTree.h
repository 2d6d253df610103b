// The simulated module tree: one Producer per loaded file with its system, interfaces, opened
// devices (each with its remote-device port) and data streams. The exported GenTL functions
// of each module kind live in the source file of that module.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Description.h"
#include "FeatureMap.h"
#include "GenTLApi.h"
#include "GenTLStatus.h"
#include "HandleTable.h"
#include "InfoValue.h"
#include "SimConfig.h"

namespace vexasim {

class CameraModel;
class EventObject;
class InterfaceModule;
class DeviceModule;
class StreamModule;

// A module that is also a GenTL port and an event source.
class Module : public Handleable, public std::enable_shared_from_this<Module> {
 public:
  virtual const char* portModule() const = 0;  // PORT_INFO_MODULE text
  virtual std::string portId() const = 0;
  virtual std::string tlType() const = 0;
  virtual std::string portModel() const { return "VexaSimCam"; }
  virtual const FeatureMap& features() const = 0;
  virtual const Description& description() const = 0;
  // Refusal of a port access before it reaches the register map (offline, read-only).
  virtual GC_ERROR checkPortAccess(bool write) const { return GC_ERR_SUCCESS; }
  // The event object for a newly registered event type, or null when the module has none.
  virtual std::shared_ptr<EventObject> makeEvent(EVENT_TYPE type) { return nullptr; }

  GC_ERROR registerEvent(EVENT_TYPE type, EVENT_HANDLE* out);
  GC_ERROR unregisterEvent(EVENT_TYPE type);
  std::shared_ptr<EventObject> event(EVENT_TYPE type);
  void unregisterAllEvents();

 private:
  std::mutex eventMutex_;
  std::map<EVENT_TYPE, std::shared_ptr<EventObject>> events_;
};

class SystemModule : public Module {
 public:
  explicit SystemModule(const SystemConfig& config);
  const char* portModule() const override { return "TLSystem"; }
  std::string portId() const override { return config_.id; }
  std::string tlType() const override { return config_.tlType; }
  const FeatureMap& features() const override { return features_; }
  const Description& description() const override { return *description_; }

  const SystemConfig& config() const { return config_; }
  std::vector<std::shared_ptr<InterfaceModule>> interfaces() const { return interfaces_; }
  std::shared_ptr<InterfaceModule> interfaceById(const char* id) const;
  bool takeListChanged() { return listChanged_.exchange(false); }
  void closeAll();
  InfoValue info(TL_INFO_CMD cmd) const;

 private:
  void buildFeatures();
  SystemConfig config_;
  std::vector<std::shared_ptr<InterfaceModule>> interfaces_;
  std::atomic<bool> listChanged_{true};
  std::atomic<int64_t> selector_{0};
  FeatureMap features_{"TLPort"};
  std::unique_ptr<Description> description_;
};

class InterfaceModule : public Module {
 public:
  InterfaceModule(const InterfaceConfig& config, std::string tlType, const std::string& folder);
  const char* portModule() const override { return "TLInterface"; }
  std::string portId() const override { return config_.id; }
  std::string tlType() const override { return tlType_; }
  const FeatureMap& features() const override { return features_; }
  const Description& description() const override { return *description_; }

  const InterfaceConfig& config() const { return config_; }
  bool isGev() const { return tlType_ == "GEV"; }
  std::atomic<bool> opened{false};

  // Refreshes the visible device list; true when it changed.
  bool updateDeviceList(uint64_t timeoutMs);
  std::vector<std::shared_ptr<CameraModel>> devices() const;
  // The cameras that would answer now (not hidden, online), listed or not: what a broadcast reaches.
  std::vector<std::shared_ptr<CameraModel>> reachable() const;
  // A listed device by ID, or by "IP::a.b.c.d" any device of the system this interface reaches.
  std::shared_ptr<CameraModel> findDevice(const char* id) const;
  void stopDeviceSearch();
  void closeAll();

 private:
  void buildFeatures();
  std::shared_ptr<CameraModel> selectedDevice() const;
  InterfaceConfig config_;
  std::string tlType_;
  mutable std::mutex mutex_;
  std::condition_variable stopCv_;
  bool stopSearch_ = false;
  std::vector<std::shared_ptr<CameraModel>> listed_;
  std::vector<uint64_t> listedNetworks_;  // each listed camera's network version
  bool everUpdated_ = false;
  std::atomic<int64_t> selector_{0};
  std::atomic<int64_t> updateMode_{0};
  FeatureMap features_{"IFPort"};
  std::unique_ptr<Description> description_;
};

// The remote device behind DevGetPort: the camera's own register map.
class RemotePort : public Module {
 public:
  RemotePort(std::shared_ptr<CameraModel> camera, bool readOnly);
  const char* portModule() const override { return "Device"; }
  std::string portId() const override;
  std::string tlType() const override;
  std::string portModel() const override;
  const FeatureMap& features() const override;
  const Description& description() const override;
  GC_ERROR checkPortAccess(bool write) const override;
  std::shared_ptr<EventObject> makeEvent(EVENT_TYPE type) override;

 private:
  std::shared_ptr<CameraModel> camera_;
  bool readOnly_;
  uint64_t connection_;  // the camera's connection when opened; a restart ends it
};

class DeviceModule : public Module {
 public:
  DeviceModule(std::shared_ptr<CameraModel> camera, std::shared_ptr<InterfaceModule> iface,
               DEVICE_ACCESS_FLAGS access, const std::string& folder);
  ~DeviceModule() override;
  const char* portModule() const override { return "TLDevice"; }
  std::string portId() const override;
  std::string tlType() const override;
  const FeatureMap& features() const override { return features_; }
  const Description& description() const override { return *description_; }
  std::shared_ptr<EventObject> makeEvent(EVENT_TYPE type) override;

  const std::shared_ptr<CameraModel>& camera() const { return camera_; }
  const std::shared_ptr<RemotePort>& remotePort() const { return remote_; }
  std::vector<std::shared_ptr<StreamModule>> streams() const { return streams_; }
  DEVICE_ACCESS_FLAGS access() const { return access_; }
  std::shared_ptr<InterfaceModule> interfaceModule() const { return iface_.lock(); }
  void close();

 private:
  void buildFeatures();
  std::shared_ptr<CameraModel> camera_;
  std::weak_ptr<InterfaceModule> iface_;
  DEVICE_ACCESS_FLAGS access_;
  std::shared_ptr<RemotePort> remote_;
  std::vector<std::shared_ptr<StreamModule>> streams_;
  std::atomic<int64_t> tlParamsLocked_{0};
  std::atomic<int64_t> simSetting_{0};  // a streamable setting for feature files
  FeatureMap features_{"DevPort"};
  std::unique_ptr<Description> description_;
};

// The producer instance of this loaded file.
class Producer {
 public:
  static Producer& instance();

  GC_ERROR init();
  GC_ERROR close();
  bool initialized() const { return initialized_.load(); }

  const std::string& fileName() const { return fileName_; }
  const std::string& pathName() const { return pathName_; }
  const std::string& fileFolder() const { return fileFolder_; }
  SystemConfig config() const;
  InfoValue info(TL_INFO_CMD cmd) const;

  // Opens the one system handle; a second TLOpen is refused.
  GC_ERROR openSystem(TL_HANDLE* out);
  GC_ERROR closeSystem(const std::shared_ptr<SystemModule>& system);
  std::vector<std::shared_ptr<CameraModel>> cameras() const;
  std::shared_ptr<CameraModel> cameraBySerial(const char* serial) const;

 private:
  Producer();
  ~Producer();
  void locateSelf();
  std::atomic<bool> initialized_{false};
  std::string fileName_, pathName_, fileFolder_;
  mutable std::mutex mutex_;
  SystemConfig config_;
  std::vector<std::shared_ptr<CameraModel>> cameras_;
  std::shared_ptr<SystemModule> system_;
};

// Looks up a handle of the given kind, answering GC_ERR_INVALID_HANDLE (or NOT_INITIALIZED).
template <typename T>
GC_ERROR lookup(const void* h, std::shared_ptr<T>& out, const char* what) {
  if (!Producer::instance().initialized()) return fail(GC_ERR_NOT_INITIALIZED, "GCInitLib not called");
  out = HandleTable::instance().find<T>(h);
  return out ? GC_ERR_SUCCESS : fail(GC_ERR_INVALID_HANDLE, "invalid %s handle %p", what, h);
}

InfoValue interfaceInfoOf(const InterfaceModule& i, INTERFACE_INFO_CMD cmd);

// GenTL information of a device as its interface and its device module report it.
InfoValue deviceInfo(const CameraModel& camera, DEVICE_INFO_CMD cmd);

}  // namespace vexasim
