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

// Lines [0, count) cut into one share per thread, each share into up to kParts parts in
// order. Each thread does the parts of its own share front to back; a thread done with its
// own takes whole parts from the back of the others' shares (a thread that wakes late finds
// some or all of its share taken). Nobody competes for small pieces, and a thread that is
// held up (preempted on a busy machine) holds back at most one part.
class Shares {
 public:
  static constexpr uint32_t kMost = 256;  // parts in all
  static constexpr uint32_t kParts = 4;
  // parts: parts per share (1..kParts); fewer when the lines or kMost do not allow them.
  Shares(uint32_t count, uint32_t threads, uint32_t parts)
      : m_count(count),
        m_threads(std::clamp<uint32_t>(threads, 1, std::min(kMost, std::max<uint32_t>(count, 1)))),
        m_parts(std::clamp<uint32_t>(std::min(parts, std::min(kMost, std::max<uint32_t>(count, 1)) / m_threads), 1,
                                     kParts)) {}
  uint32_t Threads() const { return m_threads; }
  uint32_t Parts() const { return m_parts; }
  bool Taken(uint32_t index) const {
    return (m_taken[index / 64].load(std::memory_order_relaxed) >> (index % 64)) & 1;
  }
  // Claims part `index` (of all threads' parts, in line order) if it is still free.
  bool Claim(uint32_t index, uint32_t* begin, uint32_t* end) {
    const uint64_t bit = uint64_t(1) << (index % 64);
    if (m_taken[index / 64].fetch_or(bit, std::memory_order_relaxed) & bit) return false;
    const uint64_t all = uint64_t(m_threads) * m_parts;
    *begin = static_cast<uint32_t>(uint64_t(m_count) * index / all);
    *end = static_cast<uint32_t>(uint64_t(m_count) * (index + 1) / all);
    return true;
  }

 private:
  const uint32_t m_count;
  const uint32_t m_threads;
  const uint32_t m_parts;
  std::atomic<uint64_t> m_taken[kMost / 64] = {};
};

// One thread's view of the shares: Next gives the parts of its own share in order, then
// parts taken from the back of the others'.
class Bands {
 public:
  Bands(Shares& shares, uint32_t own) : m_shares(shares), m_own(own % shares.Threads()) {}
  // The next band [*begin, *end) this thread is to do; false when none is left.
  bool Next(uint32_t* begin, uint32_t* end) {
    const uint32_t parts = m_shares.Parts(), threads = m_shares.Threads();
    // Others take from the back: once a part of its own is taken, so are the rest.
    while (m_next < parts) {
      if (m_shares.Claim(m_own * parts + m_next++, begin, end)) return true;
      m_next = parts;
    }
    for (uint32_t k = 1; k < threads; ++k) {
      const uint32_t first = ((m_own + k) % threads) * parts;
      for (uint32_t j = parts; j-- > 0;) {
        if (!m_shares.Taken(first + j) && m_shares.Claim(first + j, begin, end)) return true;
      }
    }
    return false;
  }

 private:
  Shares& m_shares;
  const uint32_t m_own;
  uint32_t m_next = 0;  // the next part of its own share
};

// What a line costs one thread, in picoseconds per byte the kernel writes (cache-hot, AVX2,
// a current x86 core; measured with the benchmark's row kernels): the thread count of a call
// follows from its lines times their cost. Scalar kernels are slower still, so these
// estimates only ever give them fewer threads than they could use.
namespace cost {
constexpr uint64_t kCopy = 25;      // memcpy, one line to another
constexpr uint64_t kUnpack = 50;    // deeper samples to bytes
constexpr uint64_t kBilinear = 85;  // per byte of the 3-channel line
constexpr uint64_t kEdge = 185;
constexpr uint64_t kNearest = 85;
constexpr uint64_t kYuv = 115;
constexpr uint64_t kLut = 220;
constexpr uint64_t kMatrix = 170;
constexpr uint64_t kSharpen = 160;
constexpr uint64_t kStream = 90;    // StreamCopy of a finished line
constexpr uint64_t kPixel = 400;    // plain C++ loops over pixels (packed samples, alpha, luma)
// A plain pass (a copy, a channel swap) over a frame the pool has just written, as the image
// processor's second step: its lines sit in the other cores' caches, where one core reads
// them at a fraction of memory speed. Priced like the pass that wrote them, it runs on as
// many threads, each mostly re-reading the lines it wrote.
constexpr uint64_t kPass = kMatrix;
}  // namespace cost

using BandBody = void (*)(void* context, Bands& bands);
void RunBands(uint32_t count, uint32_t minBand, uint64_t linePs, BandBody body, void* context);

// How many threads RunBands gives count lines of linePs picoseconds each (bands of at least
// minBand lines): one per kTaskPs of work, at most ThreadCount().
uint32_t ThreadsFor(uint32_t count, uint32_t minBand, uint64_t linePs);
// The least work worth a thread of its own: a worker's wake-up and the caller's wait for the
// last band cost a few microseconds, which this keeps to a small share of the thread's time.
constexpr uint64_t kTaskPs = 12'000'000;

// Calls body(bands) once on each of up to ThreadCount() threads, the caller among them (it
// does the first share); each call takes bands until none is left (so it sets up its
// buffers once). Returns when all bands are done. linePs: what one line costs one thread
// (see cost::), so that a thread is only woken for kTaskPs of work and bands have at least
// minBand lines: small images run in the caller alone or on a few threads, as do calls
// made while another operation uses the workers or from inside a body. body must not throw.
template <class Body>
void ParallelFor(uint32_t count, uint32_t minBand, uint64_t linePs, Body&& body) {
  using Fn = std::remove_reference_t<Body>;
  RunBands(count, minBand, linePs, [](void* c, Bands& b) { (*static_cast<Fn*>(c))(b); }, &body);
}

}  // namespace lumexa
