#pragma once
// Time: local wall-clock time, a monotonic counter and sleeping. Thread-safe.
#include <cstdint>

namespace vexa::platform {

struct LocalTime {
  int year, month, day;  // month and day from 1
  int hour, minute, second, millisecond;
};

LocalTime GetLocalTime();
// Monotonic milliseconds since an arbitrary start.
std::uint64_t MonotonicMilliseconds();
// Monotonic counter and its ticks per second.
std::int64_t PerformanceCounter();
std::int64_t PerformanceFrequency();
void SleepMilliseconds(std::uint32_t ms);

}  // namespace vexa::platform
