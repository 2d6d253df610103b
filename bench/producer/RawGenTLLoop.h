// The raw GenTL acquisition loop (announce, queue, wait, requeue) against a producer file,
// without the library: the ceiling that the library's own acquisition is measured against.
//
// Not thread-safe; one loop per producer file at a time, since the loop initialises and
// closes the producer library itself. Failures throw std::runtime_error with the GenTL status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

namespace vexabench {

// Memory on a cache line (the loop's buffers, and where a caller copies frames to).
struct AlignedDelete {
  void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t{64}); }
};
using AlignedBlock = std::unique_ptr<uint8_t[], AlignedDelete>;
AlignedBlock newAlignedBlock(size_t size);  // zeroed

// Writes a configuration for VexaSimCam.cti with two free-running devices on one interface:
// "BENCH-VGA" (640x480 Mono8) and "BENCH-5MP" (2448x2048 Mono8), frame rate 0 (as fast as
// buffers return). Returns its path; set VEXA_SIMCAM_CONFIG to it before the producer loads.
std::string writeSimCamBenchConfig(const std::string& folder);
constexpr const char* kBenchInterface = "BENCH-IF0";

class RawGenTLLoop {
 public:
  // Loads ctiPath, opens deviceId on interfaceId with control access, opens its first data
  // stream and announces `buffers` buffers of the payload size, all queued.
  RawGenTLLoop(const std::string& ctiPath, const std::string& interfaceId,
               const std::string& deviceId, int buffers = 8);
  ~RawGenTLLoop();  // stops, revokes, closes every module and unloads the producer
  RawGenTLLoop(const RawGenTLLoop&) = delete;
  RawGenTLLoop& operator=(const RawGenTLLoop&) = delete;

  void start();
  void stop();
  // Waits for the next filled buffer and queues it again; returns its filled size.
  // With copyTo (payloadSize() bytes), the frame is copied there before it is queued again:
  // what a caller keeping the image after the requeue has to do.
  size_t grabOne(uint64_t timeoutMs = 5000, void* copyTo = nullptr);
  // Also asks every frame's ID, time stamp and completeness (what a consumer handing those on
  // asks besides the filled size); in one stacked call where the producer has it.
  void describeFrames(bool on) { describe_ = on; }
  size_t payloadSize() const { return payload_; }

 private:
  struct Impl;
  Impl* impl_;
  size_t payload_ = 0;
  bool describe_ = false;
};

}  // namespace vexabench
