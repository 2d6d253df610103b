#pragma once
// Time: local wall-clock time, a monotonic counter and sleeping. Thread-safe.
#include <chrono>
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
// Sleeps until the steady clock reaches the deadline, waking within microseconds of it (the
// usual timer slack of 50 us is lifted for this sleep): for pacing at millisecond intervals.
void SleepUntil(std::chrono::steady_clock::time_point deadline);

}  // namespace vexa::platform
