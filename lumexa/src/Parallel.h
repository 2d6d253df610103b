#pragma once
// Spreads the lines of one operation over the library's worker threads.
#include <cstdint>
#include <functional>

namespace lumexa {

// 0 = one thread per processor; 1 = the caller alone.
void SetThreadCount(uint32_t threads);
uint32_t ThreadCount();

// Lines per band for images of this width: at least minRows, and enough lines that a band
// is worth waking a thread for.
uint32_t BandRows(uint32_t width, uint32_t minRows);

// Calls fn(begin, end) for bands covering [0, count), each at least minBand long (but the
// last), on up to ThreadCount() threads, the caller among them; returns when all are done.
// fn must not throw. While another operation uses the workers, or when called from inside
// fn, the bands run in the caller's thread.
void ParallelFor(uint32_t count, uint32_t minBand, const std::function<void(uint32_t, uint32_t)>& fn);

}  // namespace lumexa
