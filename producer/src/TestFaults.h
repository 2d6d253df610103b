// Faults the tests switch on through SimCamControl.h: a register of a port answering a status,
// and single buffer-information commands reported as not available. Thread-safe; cleared by
// SimCam_Reset.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "GenTLApi.h"

namespace vexasim {

class TestFaults {
 public:
  static TestFaults& instance();

  // status 0 clears. An access to [address, address + size) of the port that covers the
  // register's address answers it.
  void setRegisterStatus(const std::string& port, uint64_t address, int32_t status);
  GC_ERROR registerStatus(const std::string& port, uint64_t address, size_t size);
  void setBufferInfoAvailable(int32_t cmd, bool available);
  bool bufferInfoAvailable(int32_t cmd);
  bool anyInfoSwitchedOff() const { return anyUnavailableInfo_.load(std::memory_order_relaxed); }
  void reset();

 private:
  std::mutex mutex_;
  // Whether either table holds anything: the frame and port paths ask without the lock.
  std::atomic<bool> anyRegister_{false};
  std::atomic<bool> anyUnavailableInfo_{false};
  std::map<std::pair<std::string, uint64_t>, int32_t> registers_;
  std::set<int32_t> unavailableInfo_;
};

// EventKill answers success without waking a wait (SimCam_SetEventKillIgnored).
void setEventKillIgnored(bool ignored);
bool eventKillIgnored();

}  // namespace vexasim
