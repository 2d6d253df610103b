#include "platform/Event.h"

#include <chrono>

namespace vexa::platform {

void AutoResetEvent::Set() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_signalled = true;
  }
  m_changed.notify_one();
}

void AutoResetEvent::Reset() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_signalled = false;
}

bool AutoResetEvent::Wait(std::uint32_t timeoutMs) {
  std::unique_lock<std::mutex> guard(m_lock);
  auto signalled = [this] { return m_signalled; };
  if (timeoutMs == kInfinite) {
    m_changed.wait(guard, signalled);
  } else if (!m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), signalled)) {
    return false;
  }
  m_signalled = false;
  return true;
}

}  // namespace vexa::platform
