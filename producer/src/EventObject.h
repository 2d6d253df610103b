// A registered GenTL event: a queue of event data that EventGetData waits on. The new-buffer
// event of a data stream reads the stream's output queue instead (StreamModule). EventKill
// ends one wait (the current or, when none runs, the next) with GC_ERR_ABORT.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "GenTLApi.h"
#include "HandleTable.h"
#include "InfoValue.h"

namespace vexasim {

// Faults a test injects into every event (SimCamControl.h).
struct EventFaults {
  static EventFaults& instance();
  void reset();
  std::mutex mutex;
  std::map<EVENT_INFO_CMD, uint64_t> infoOverrides;  // EventGetInfo answers these (SIZET)
  uint64_t unregisteredWhileWaiting = 0;             // unregistrations that found a waiter
};

class EventObject : public Handleable {
 public:
  EventObject(EVENT_TYPE type, size_t dataSizeMax, size_t infoSizeMax)
      : type_(type), dataSizeMax_(dataSizeMax), infoSizeMax_(infoSizeMax) {}

  EVENT_TYPE type() const { return type_; }
  virtual GC_ERROR getData(void* buffer, size_t* size, uint64_t timeoutMs);
  virtual GC_ERROR getDataInfo(const void* data, size_t size, EVENT_DATA_INFO_CMD cmd,
                               INFO_DATATYPE* piType, void* pOut, size_t* piOutSize) const;
  virtual InfoValue info(EVENT_INFO_CMD cmd);
  virtual void flush();
  virtual void kill();
  // Ends every wait for good (unregistration).
  virtual void shutdown();

  void push(std::vector<uint8_t> data);

 protected:
  // Waits for data or a kill; returns GC_ERR_SUCCESS with the lock held and data available.
  GC_ERROR wait(std::unique_lock<std::mutex>& lock, uint64_t timeoutMs,
                const std::function<bool()>& ready);
  std::mutex mutex_;
  std::condition_variable cv_;
  unsigned kills_ = 0;
  unsigned waiters_ = 0;  // threads inside wait()
  bool shutdown_ = false;
  uint64_t fired_ = 0;

 private:
  const EVENT_TYPE type_;
  const size_t dataSizeMax_, infoSizeMax_;
  std::deque<std::vector<uint8_t>> queue_;
};

}  // namespace vexasim
