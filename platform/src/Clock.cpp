#include "platform/Clock.h"

#include <sys/prctl.h>
#include <time.h>

#include <chrono>
#include <thread>

namespace vexa::platform {

LocalTime GetLocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  localtime_r(&now.tv_sec, &parts);
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
          parts.tm_min,         parts.tm_sec,     static_cast<int>(now.tv_nsec / 1000000)};
}

std::uint64_t MonotonicMilliseconds() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::int64_t PerformanceCounter() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t PerformanceFrequency() { return 1000000000; }

void SleepMilliseconds(std::uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SleepUntil(std::chrono::steady_clock::time_point deadline) {
  const int nSlack = prctl(PR_GET_TIMERSLACK);
  if (nSlack > 1) prctl(PR_SET_TIMERSLACK, 1UL);
  std::this_thread::sleep_until(deadline);
  if (nSlack > 1) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(nSlack));
}

}  // namespace vexa::platform
