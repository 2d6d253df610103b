/*
 * Keeps the switched-on faults in two tables behind one mutex, each with an atomic flag telling
 * whether it holds anything. Setters change the table and then its flag under the lock. Queries
 * read the flag first and, when it is clear, give the fault-free answer without locking. The
 * event-kill switch is a separate atomic that reset also clears.
 */
#include "TestFaults.h"

namespace vexasim {

TestFaults& TestFaults::instance() {
  // An object, not a leaked pointer: the producer is unloaded at every registry shutdown.
  static TestFaults faults;
  return faults;
}

void TestFaults::setRegisterStatus(const std::string& port, uint64_t address, int32_t status) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (status == 0) {
    registers_.erase({port, address});
  } else {
    registers_[{port, address}] = status;
  }
  anyRegister_ = !registers_.empty();
}

GC_ERROR TestFaults::registerStatus(const std::string& port, uint64_t address, size_t size) {
  if (!anyRegister_) return GC_ERR_SUCCESS;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [key, status] : registers_) {
    // An access at 0x100 of size 4 hits a register at 0x103 but not at 0x104. Testing >= first
    // keeps the unsigned subtraction from wrapping, and no end address is formed that could
    // overflow.
    if (key.first == port && key.second >= address && key.second - address < size) return status;
  }
  return GC_ERR_SUCCESS;
}

void TestFaults::setBufferInfoAvailable(int32_t cmd, bool available) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (available) {
    unavailableInfo_.erase(cmd);
  } else {
    unavailableInfo_.insert(cmd);
  }
  anyUnavailableInfo_ = !unavailableInfo_.empty();
}

bool TestFaults::bufferInfoAvailable(int32_t cmd) {
  if (!anyUnavailableInfo_) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  return unavailableInfo_.count(cmd) == 0;
}

void TestFaults::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  registers_.clear();
  unavailableInfo_.clear();
  anyRegister_ = false;
  anyUnavailableInfo_ = false;
  setEventKillIgnored(false);
}

namespace {
std::atomic<bool> g_eventKillIgnored{false};
}  // namespace

void setEventKillIgnored(bool ignored) { g_eventKillIgnored = ignored; }
bool eventKillIgnored() { return g_eventKillIgnored.load(); }

}  // namespace vexasim
