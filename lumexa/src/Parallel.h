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

// Lines [0, count) cut into one share per thread. Each thread takes its own share first,
// then, when done, any whole share no one has started (a thread that wakes late finds its
// share taken and leaves): no thread competes for small pieces.
class Shares {
 public:
  static constexpr uint32_t kMost = 256;
  Shares(uint32_t count, uint32_t shares)
      : m_count(count), m_shares(std::clamp<uint32_t>(shares, 1, std::min(kMost, std::max<uint32_t>(count, 1)))) {}
  // Claims share `index` if it is still free; false otherwise.
  bool Claim(uint32_t index, uint32_t* begin, uint32_t* end) {
    const uint64_t bit = uint64_t(1) << (index % 64);
    if (m_taken[index / 64].fetch_or(bit, std::memory_order_relaxed) & bit) return false;
    *begin = static_cast<uint32_t>(uint64_t(m_count) * index / m_shares);
    *end = static_cast<uint32_t>(uint64_t(m_count) * (index + 1) / m_shares);
    return true;
  }
  uint32_t Count() const { return m_shares; }

 private:
  const uint32_t m_count;
  const uint32_t m_shares;
  std::atomic<uint64_t> m_taken[kMost / 64] = {};
};

// One thread's view of the shares: Next gives its own share, then free ones.
class Bands {
 public:
  Bands(Shares& shares, uint32_t own) : m_shares(shares), m_own(own % shares.Count()) {}
  // The next band [*begin, *end) this thread is to do; false when none is left.
  bool Next(uint32_t* begin, uint32_t* end) {
    const uint32_t n = m_shares.Count();
    for (; m_tried < n; ++m_tried) {
      if (m_shares.Claim((m_own + m_tried) % n, begin, end)) {
        ++m_tried;
        return true;
      }
    }
    return false;
  }

 private:
  Shares& m_shares;
  const uint32_t m_own;
  uint32_t m_tried = 0;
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
