// A data stream: announced buffers, the input and output queues, and the frame generator
// thread that fills queued buffers from the camera's prepared frame.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "CameraModel.h"
#include "EventObject.h"
#include "SimTree.h"

namespace vexasim {

constexpr size_t kMaxAnnouncedBuffers = 256;

// Cache-line aligned: the generator writes each fill's results here, and nothing of the stream
// that a consumer reads per call may share their lines.
struct alignas(64) SimBuffer {
  enum class State { Announced, Input, Filling, Output, Delivered };
  uint8_t* base = nullptr;
  size_t size = 0;
  void* priv = nullptr;
  std::unique_ptr<uint8_t[]> owned;  // DSAllocAndAnnounceBuffer memory; base is aligned within it
  State state = State::Announced;  // under the stream's mutex_
  // Results of the last fill, under their own lock: answering questions about a delivered
  // buffer does not wait for the frame generator. What a consumer asks of every frame is
  // also readable without the lock.
  mutable std::mutex results;
  FrameSetup setup{};
  std::atomic<size_t> filled{0};
  std::atomic<uint64_t> frameId{0}, timestamp{0};
  std::atomic<bool> incomplete{false};
  bool newData = false, larger = false;
  std::atomic<bool> oversized{false};  // SIMCAM_FAULT_OVERSIZED_INFO: the information claims more than fits
  ChunkLayout layout;  // chunks of the last fill; none when it did not fit
};

class StreamModule : public Module {
 public:
  StreamModule(std::shared_ptr<CameraModel> camera, std::string id, const std::string& folder);
  ~StreamModule() override;
  const char* portModule() const override { return "TLDataStream"; }
  std::string portId() const override { return id_; }
  std::string tlType() const override { return camera_->tlType(); }
  const FeatureMap& features() const override { return features_; }
  const Description& description() const override { return *description_; }
  std::shared_ptr<EventObject> makeEvent(EVENT_TYPE type) override;

  const std::string& id() const { return id_; }
  std::atomic<bool> opened{false};

  GC_ERROR announce(void* base, size_t size, void* priv, bool allocate, BUFFER_HANDLE* out);
  GC_ERROR revoke(BUFFER_HANDLE h, void** base, void** priv);
  GC_ERROR queue(BUFFER_HANDLE h);
  GC_ERROR flush(ACQ_QUEUE_TYPE op);
  GC_ERROR start(ACQ_START_FLAGS flags, uint64_t count);
  GC_ERROR stop(ACQ_STOP_FLAGS flags);
  GC_ERROR bufferId(uint32_t index, BUFFER_HANDLE* out);
  InfoValue info(STREAM_INFO_CMD cmd);
  GC_ERROR bufferInfo(BUFFER_HANDLE h, BUFFER_INFO_CMD cmd, InfoValue& out);
  // Every entry answered as bufferInfo and copyOut would, its status in iResult, after one
  // lookup of the buffer; the result is the lookup's.
  GC_ERROR bufferInfoStacked(BUFFER_HANDLE h, DS_BUFFER_INFO_STACKED* entries, size_t count);
  // GC_ERR_NOT_AVAILABLE when a test switched the command off (SimCam_SetBufferInfoAvailable).
  static GC_ERROR switchedOff(BUFFER_INFO_CMD cmd);
  GC_ERROR chunkData(BUFFER_HANDLE h, SINGLE_CHUNK_DATA* chunks, size_t* count);
  // Closes the stream: stops acquisition, ends event waits and revokes every buffer.
  void close();

  // The new-buffer event's side of the output queue.
  GC_ERROR waitOutput(void* buffer, size_t* size, uint64_t timeoutMs);
  void killWait();
  void endWaits(bool ended);
  size_t outputCount();
  void discardOutput();
  // The camera's acquisition changed (AcquisitionStart/Stop, offline): the generator looks again.
  // Returns once no frame time of the old state is still being counted.
  void cameraChanged();

 private:
  void buildFeatures();
  using Clock = std::chrono::steady_clock;
  void run(uint64_t count);
  // One frame time: the number of the frame the camera exposed (0: none) and the buffer it
  // fills (null: the frame is lost, no buffer was queued).
  struct Exposure {
    SimBuffer* buffer = nullptr;
    uint64_t frameId = 0;
  };
  Exposure expose(const FrameSetup& setup, Clock::time_point& next, bool& stop);
  bool cameraExposes();  // under mutex_
  uint64_t fill(SimBuffer& b, const FrameSetup& setup, uint64_t frameId);  // returns the time stamp
  SimBuffer* find(BUFFER_HANDLE h);  // under mutex_ or handlesMutex_
  // Under handlesMutex_; b's results are locked through `results` where a value needs them.
  GC_ERROR answer(const SimBuffer* b, BUFFER_INFO_CMD cmd, InfoValue& out, std::unique_lock<std::mutex>& results);
  void stopThread();

  std::shared_ptr<CameraModel> camera_;
  uint64_t connection_;  // the camera's connection when the device opened; a restart ends it
  const std::string id_;
  std::mutex mutex_;
  std::condition_variable inputCv_, outputCv_;
  // The announced buffers change under handlesMutex_ (exclusive, taken before mutex_) and
  // mutex_; either one keeps them. Buffer questions take it shared and never mutex_.
  alignas(64) std::shared_mutex handlesMutex_;  // a cache line apart from mutex_, which the generator keeps busy
  std::vector<std::unique_ptr<SimBuffer>> buffers_;
  std::unordered_map<const void*, SimBuffer*> byHandle_;
  alignas(64) std::deque<SimBuffer*> input_, output_;
  bool acquiring_ = false, stopRequested_ = false;
  unsigned waitKills_ = 0;
  bool waitsEnded_ = true;  // no new-buffer event registered
  uint64_t started_ = 0, delivered_ = 0, lost_ = 0;
  // Frames the camera exposed since the stream started (their numbers: a lost one leaves a gap),
  // and in the camera's current acquisition generation (for SingleFrame and MultiFrame).
  uint64_t exposedFrames_ = 0, exposedInGeneration_ = 0;
  uint32_t generation_ = 0;
  std::thread thread_;
  std::mutex threadMutex_;  // serialises start and stop
  std::atomic<int64_t> tlParamsLocked_{0};
  std::atomic<int64_t> simSetting_{0};  // a streamable setting for feature files
  FeatureMap features_{"DSPort"};
  std::unique_ptr<Description> description_;
};

}  // namespace vexasim
