// The simulated camera: its settings, its register map (the remote device's features, all
// kept in CameraModel.cpp) and the description generated from that map. One object per
// physical device; it outlives the handles that open it. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Description.h"
#include "FeatureMap.h"
#include "GenTLApi.h"
#include "SimConfig.h"

namespace vexasim {

class DeviceModule;

// What the frame generator needs for one frame, taken under the camera's lock.
struct FrameSetup {
  uint32_t width, height, offsetX, offsetY, pixelFormat;
  size_t imageSize;
  bool chunks;  // chunk mode active
  bool chunkTimestamp, chunkFrameId;  // the enabled chunks
  double fps;
  uint32_t incompleteEvery;
};

// The camera's chunk and event identifiers, as its description declares them.
constexpr uint64_t kChunkIdTimestamp = 0x10000001;
constexpr uint64_t kChunkIdFrameId = 0x10000002;
constexpr uint64_t kEventIdExposureEnd = 0x9001;
constexpr uint64_t kChunkIdImage = 0x00000001;

// A frame in chunk mode, laid out as GigE Vision and USB3 Vision cameras send it: the image,
// then the data of each enabled chunk, every block followed by an 8-byte trailer (32-bit chunk
// ID, 32-bit length; big endian, little endian on USB3 Vision). Without chunk mode the payload
// is the image alone.
struct ChunkLayout {
  static constexpr size_t kTrailer = 8;
  size_t payload = 0;
  std::vector<SINGLE_CHUNK_DATA> chunks;  // the data chunks, offsets from the buffer start
};
ChunkLayout chunkLayout(const FrameSetup& frame);
// Writes the trailers and chunk data behind the image; base holds layout.payload bytes.
void writeChunks(uint8_t* base, const FrameSetup& frame, const ChunkLayout& layout,
                 uint64_t timestamp, uint64_t frameId, bool littleEndianTrailers);

class CameraModel {
 public:
  CameraModel(const DeviceConfig& config, const std::string& tlType, const std::string& folder);
  CameraModel(const CameraModel&) = delete;
  CameraModel& operator=(const CameraModel&) = delete;

  const DeviceConfig& config() const { return config_; }
  const std::string& tlType() const { return tlType_; }
  bool isGev() const { return tlType_ == "GEV"; }
  const FeatureMap& features() const { return features_; }
  const Description& description() const { return *description_; }

  FrameSetup frameSetup() const;
  size_t payloadSize() const;
  std::string userId() const;

  struct Network {
    uint64_t mac;
    uint32_t ip, mask, gateway;
  };
  // The current address (what discovery and the device's features see).
  Network network() const;
  void setNetwork(uint32_t ip, uint32_t mask, uint32_t gateway);
  // GigE Vision IP configuration: the bits and the persistent address, used at the next restart.
  static constexpr uint32_t kIpPersistent = 1, kIpDhcp = 2, kIpLla = 4;
  void setIpConfig(uint32_t bits);  // LLA stays set
  void setPersistentNetwork(uint32_t ip, uint32_t mask, uint32_t gateway);
  // A device reset: optionally the configured network settings first, then the current address
  // from the configuration (persistent, else link-local: no DHCP server here), the time-stamp
  // clock from 0, the scheduled actions dropped; an open device loses its connection.
  void restart(bool restoreNetwork);
  // Changes whenever the current address does (a discovery then reports a change).
  uint64_t networkVersion() const { return networkVersion_.load(); }
  // Changes at every restart: device handles opened before it are disconnected.
  uint64_t connection() const;
  bool connected(uint64_t connection) const;

  // Action commands: the keys as the camera's features hold them.
  static constexpr uint32_t kActionLate = 0x8016;  // GigE Vision status "action late"
  bool acceptsAction(uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask) const;
  // Executes now (immediate, or scheduled at 0 or a past time) or queues until the clock
  // reaches actionTime; returns the acknowledgement status.
  uint32_t takeAction(bool scheduled, uint64_t actionTime);
  void actionCounts(uint64_t& executed, uint64_t& pending);
  uint64_t timestamp() const;  // the camera's time-stamp clock, ns
  void setUserId(const std::string& id);
  // Loads the set UserSetDefault names, as the camera does when it comes up (reset, back online).
  void applyStartupUserSet();
  void resetSettings();  // back to the configured defaults (device reset)

  // Open state: at most one device handle at a time.
  std::shared_ptr<DeviceModule> openedBy() const;
  // Claims the camera for a device handle; false when another handle holds it.
  bool claim(const std::shared_ptr<DeviceModule>& device);
  // Frees the camera when that handle still holds it (a restart frees it as well).
  void release(const DeviceModule* device);
  DEVICE_ACCESS_STATUS accessStatus() const;

  bool offline() const { return offline_.load(); }
  // Fires the offline event (custom event 1000 on the remote port) when going offline.
  void setOffline(bool offline);
  void setIncompleteEvery(uint32_t n);
  // A SIMCAM_FAULT_* for the next delivered buffer; takeBufferFault hands it out once (0: none).
  void armBufferFault(uint32_t fault) { bufferFault_ = fault; }
  uint32_t takeBufferFault() { return bufferFault_.load() == 0 ? 0 : bufferFault_.exchange(0); }
  // Delivers a remote-device event (payload of the event's port) to an open device.
  bool fireRemoteEvent(uint64_t eventId, const void* data, size_t size);
  // Called by the frame generator after each frame the camera exposed (delivered or lost).
  void frameDone(uint64_t frameId, uint64_t timestamp);

  // The camera's acquisition as AcquisitionStart and AcquisitionStop leave it; the frame
  // generator of each stream asks at every frame time, without a lock. A start opens a new
  // generation; frameLimit (0: none) is how many frames it exposes (SingleFrame 1, MultiFrame
  // AcquisitionFrameCount). With acquisition_start=auto the camera always exposes.
  struct Acquisition {
    bool started;
    uint32_t generation, frameLimit;
  };
  Acquisition acquisition() const;
  // The camera stops exposing (its connection closed, a restart, offline).
  void stopAcquisition();
  bool tlParamsLocked() const;

 private:
  void buildFeatures();
  void buildImageFormat();
  void buildAcquisition();
  void buildChunksAndEvents();
  void buildUserSets();
  void loadUserSetLocked(uint32_t nSet);  // mutex_ held
  void buildNetwork();
  void buildActions();
  void settleActions();  // under mutex_: queued actions whose time came are executed
  uint64_t clockNs() const;  // under mutex_: the time-stamp clock
  GC_ERROR setGeometry(int which, int64_t v);  // 0 width, 1 height, 2 offset X, 3 offset Y

  const DeviceConfig config_;
  const std::string tlType_;
  mutable std::mutex mutex_;
  struct Settings {
    uint32_t width, height, offsetX, offsetY, pixelFormat;
    double exposure, gain, fps;
    std::string userId;
    bool chunkMode;
    bool chunkEnable[2];
    uint32_t packetSize;
  };
  Settings settings_, saved_;
  void setAcquisition(bool started, bool newGeneration);  // mutex_ held
  // Lets every open stream see an acquisition change: after the call no frame time of the old
  // state is still being counted (the generator decides under its stream's lock).
  void wakeStreams();

  uint32_t acquisitionMode_ = 0, acquisitionFrameCount_ = 1, chunkSelector_ = 0, userSetSelector_ = 0, userSetDefault_ = 0;
  bool eventNotification_ = false;
  uint32_t tlParamsLocked_ = 0;
  uint32_t incompleteEvery_;
  uint64_t acquisitionStarts_ = 0, acquisitionStops_ = 0;
  uint8_t testRegister_[16] = {};
  uint64_t userSetLoads_ = 0;
  double colorCorrection_ = 0;
  Network network_;
  uint32_t ipConfig_;
  Network persistent_;
  std::atomic<uint64_t> connection_{0};
  std::atomic<uint64_t> networkVersion_{0};
  std::chrono::steady_clock::time_point clockStart_;
  static constexpr int kActionSlots = 2;  // ActionSelector 0 and 1
  uint32_t actionDeviceKey_;
  uint32_t actionGroupKey_[kActionSlots], actionGroupMask_[kActionSlots];
  uint32_t actionSelector_ = 0;
  uint64_t actionsExecuted_ = 0;
  std::vector<uint64_t> actionsPending_;  // action times
  uint64_t latchedTimestamp_ = 0;
  std::weak_ptr<DeviceModule> openedBy_;
  std::atomic<bool> offline_{false};
  const bool autoStart_;  // acquisition_start=auto: frames flow without AcquisitionStart
  // started (bit 0), generation (bits 1 to 31), frame limit (bits 32 to 63); written under mutex_
  std::atomic<uint64_t> acquisition_{0};
  std::atomic<uint32_t> bufferFault_{0};
  FeatureMap features_{"Device"};
  std::unique_ptr<Description> description_;
};

}  // namespace vexasim
