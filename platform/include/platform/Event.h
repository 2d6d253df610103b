#pragma once
// An auto-reset event: Set() wakes exactly one waiter (or the next one to wait), then the
// event is non-signalled again. Thread-safe.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/Thread.h"

namespace vexa::platform {

class AutoResetEvent {
 public:
  explicit AutoResetEvent(bool signalled = false) : m_signalled(signalled) {}
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void Set();
  void Reset();
  // Waits up to timeoutMs (0: test only, kInfinite: no limit); true when signalled, which
  // resets the event.
  bool Wait(std::uint32_t timeoutMs);

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_signalled;
};

}  // namespace vexa::platform
