#pragma once
// Spreads the lines of one operation over the library's worker threads.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <type_traits>

namespace lumexa {

// 0 = one thread per processor; 1 = the caller alone.
void SetThreadCount(uint32_t threads);
uint32_t ThreadCount();

// Lines [0, count) cut into bands, claimed one at a time by the threads sharing the work.
// Bands are short (at most maxBand) and shrink as the work runs out (to minBand), so a thread
// that starts late or is preempted holding one keeps the others waiting only briefly.
class Bands {
 public:
  Bands(uint32_t count, uint32_t minBand, uint32_t maxBand, uint32_t threads)
      : m_count(count), m_minBand(std::max<uint32_t>(minBand, 1)), m_maxBand(std::max(maxBand, m_minBand)),
        m_split(2 * std::max<uint32_t>(threads, 1)) {}
  // The next unclaimed band [*begin, *end); false when none is left.
  bool Next(uint32_t* begin, uint32_t* end) {
    uint32_t b = m_next.load(std::memory_order_relaxed);
    uint32_t e;
    do {
      if (b >= m_count) return false;
      const uint32_t left = m_count - b;
      e = b + std::min(left, std::clamp(left / m_split, m_minBand, m_maxBand));
    } while (!m_next.compare_exchange_weak(b, e, std::memory_order_relaxed));
    *begin = b;
    *end = e;
    return true;
  }

 private:
  const uint32_t m_count;
  const uint32_t m_minBand;
  const uint32_t m_maxBand;
  const uint32_t m_split;
  std::atomic<uint32_t> m_next{0};
};

using BandBody = void (*)(void* context, Bands& bands);
void RunBands(uint32_t count, uint32_t minBand, uint64_t lineBytes, BandBody body, void* context);

// Calls body(bands) once on each of up to ThreadCount() threads, the caller among them; each
// call takes bands until none is left (so it sets up its buffers once). Returns when all
// bands are done. Threads are only woken for about 256 KB of work each (count * lineBytes;
// lineBytes is the work of a line, as bytes of a plain pass over memory) and bands of at
// least minBand lines, so small images run in the caller alone, as do calls
// made while another operation uses the workers or from inside a body. body must not throw.
template <class Body>
void ParallelFor(uint32_t count, uint32_t minBand, uint64_t lineBytes, Body&& body) {
  using Fn = std::remove_reference_t<Body>;
  RunBands(count, minBand, lineBytes, [](void* c, Bands& b) { (*static_cast<Fn*>(c))(b); }, &body);
}

}  // namespace lumexa
