#pragma once
// What the two stream benchmarks share: the thread CPU clock, the median and the spread of
// the per-round ratios, the slices of the blocking and the callback sides, and the rounds in
// which the sides of one camera take turns (added until every spread is below the goal).
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "BenchReport.h"

namespace vexabench {

// Where the threads of a run sit: the consuming thread (the caller's, or the capture thread)
// on one processor, every thread a producer or the library starts on another. Left to the
// scheduler, a producer thread sometimes shares the consumer's processor, and the frame then
// comes from that processor's cache, twice as fast: two kinds of rounds, spreads of 20%.
class ThreadPlaces {
 public:
  // The last two processors this process may use; false (nothing pinned) with fewer than three.
  static bool Choose() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 3) return false;
    int nFound = 0;
    for (int nCpu = CPU_SETSIZE - 1; nCpu >= 0 && nFound < 2; --nCpu) {
      if (CPU_ISSET(nCpu, &allowed)) (nFound++ == 0 ? s_nProducer : s_nConsumer) = nCpu;
    }
    PinThisThread(s_nConsumer);
    return true;
  }
  static std::string Describe() {
    return s_nConsumer < 0 ? "not pinned"
                          : "consumer on processor " + std::to_string(s_nConsumer) + ", producers on " +
                                std::to_string(s_nProducer);
  }
  // Runs fnStart (which starts threads: the producer's, the library's) on the producers'
  // processor; the threads it starts stay there.
  template <class F>
  static void StartOnProducerCpu(F&& fnStart) {
    PinThisThread(s_nProducer);
    fnStart();
    PinThisThread(s_nConsumer);
  }
  // For a capture thread at its first frame.
  static void MoveToConsumerCpu() { PinThisThread(s_nConsumer); }

 private:
  static inline int s_nConsumer = -1;  // -1: not pinned
  static inline int s_nProducer = -1;
  static void PinThisThread(int nCpu) {
    if (nCpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(nCpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
  }
};

// Frames and bytes seen by a capture callback, a wake-up at a target count and the capture
// thread's CPU clock (known after the first frame).
struct FrameCounter {
  std::mutex lock;
  std::condition_variable reached;
  std::atomic<int64_t> nFrames{0};
  std::atomic<uint64_t> nBytes{0};
  std::atomic<int64_t> nTarget{0};
  std::atomic<bool> bClockKnown{false};
  clockid_t clock{};

  // On the capture thread; the bytes are added before the frame is counted.
  void Count(uint64_t nFrameBytes) {
    if (!bClockKnown.load(std::memory_order_relaxed)) {
      ThreadPlaces::MoveToConsumerCpu();
      pthread_getcpuclockid(pthread_self(), &clock);
      bClockKnown = true;
    }
    nBytes.fetch_add(nFrameBytes, std::memory_order_relaxed);
    if (nFrames.fetch_add(1) + 1 == nTarget.load()) {
      std::lock_guard<std::mutex> guard(lock);
      reached.notify_one();
    }
  }
  // Before a new start: the next capture thread's clock is learnt at its first frame.
  void Reset() {
    nFrames = 0;
    nBytes = 0;
    nTarget = 0;
    bClockKnown = false;
  }
  void WaitFor(int64_t n) {
    nTarget = n;
    std::unique_lock<std::mutex> guard(lock);
    reached.wait(guard, [&] { return nFrames.load() >= n; });
  }
};

constexpr double kStreamSpreadGoal = 0.05;

inline double CpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Interquartile range over the median; 1 with fewer than four values.
inline double Spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const double dMedian = Median(v);
  if (v.size() < 4 || dMedian <= 0) return 1;
  const double q1 = v[(v.size() - 1) / 4], q3 = v[(3 * (v.size() - 1) + 3) / 4];
  return (q3 - q1) / dMedian;
}

// What one side measured in one slice: nFrames frames after its warm-up.
struct Slice {
  double dWall = 0;  // seconds
  double dCpu = 0;   // seconds on the consuming thread
  int64_t nFrames = 0;
  uint64_t nBytes = 0;
};

constexpr int kStreamBuffers = 8;  // announced by every side
// Frames a side runs unmeasured before each slice: those its producer filled while the other
// sides ran, then more to reach the steady hand-off (an eighth of the slice, and at least
// twice the buffers).
constexpr int kStreamWarmFrames = 2 * kStreamBuffers;
inline int64_t WarmFrames(int64_t nFrames) { return std::max<int64_t>(kStreamWarmFrames, nFrames / 8); }

// A blocking side: fnGrab() waits for one frame, gives it back and returns its bytes.
template <class FGrab>
Slice BlockingSlice(int64_t nFrames, FGrab&& fnGrab) {
  for (int64_t i = WarmFrames(nFrames); i > 0; --i) fnGrab();
  Slice s;
  s.nFrames = nFrames;
  const double dCpuBegin = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const auto begin = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < nFrames; ++i) s.nBytes += fnGrab();
  s.dWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  s.dCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - dCpuBegin;
  return s;
}

// A callback side: started for the slice and stopped after it (its capture thread would
// otherwise run beside the other sides). Every frame since the start must have been whole
// (counted once the capture thread has ended); else the slice reports no bytes.
template <class FStart, class FStop>
Slice CallbackSlice(FrameCounter& counter, int64_t nFrames, uint64_t nPayload, FStart&& fnStart, FStop&& fnStop) {
  counter.Reset();
  fnStart();
  counter.WaitFor(WarmFrames(nFrames));
  const int64_t nFirst = counter.nFrames;
  const double dCpuBegin = CpuSeconds(counter.clock);
  const auto begin = std::chrono::steady_clock::now();
  counter.WaitFor(nFirst + nFrames);
  Slice s;
  s.dWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  s.dCpu = CpuSeconds(counter.clock) - dCpuBegin;
  fnStop();
  s.nFrames = nFrames;
  const bool bWhole = counter.nBytes == static_cast<uint64_t>(counter.nFrames) * nPayload;
  s.nBytes = bWhole ? static_cast<uint64_t>(nFrames) * nPayload : 0;
  return s;
}

// One side of the comparisons of one camera.
struct Side {
  std::string strName;
  std::function<Slice(int64_t)> fnRun;
};
// "ratio: <strLine>": strRaw's time per frame over strOurs'.
struct Comparison {
  std::string strLine, strRaw, strOurs;
};
using Round = std::map<std::string, Slice>;  // per side, the sums of its slices

// Runs the sides of one camera in rounds until every comparison's spread over the rounds is
// below the goal (at least kMinRounds, at most kMaxRounds). In a round every side runs
// kTurns x (number of sides) slices, the sides taking turns in an order rotated by one for each
// pass and reversed every other pass, so that all see the same machine, each is as often
// first as last and none always follows the same one. The ratio of a round is the raw side's
// wall time per frame over ours, summed over the round's slices.
// A slice whose bytes are not frames x nPayload stops the camera's run and sets *pMismatch.
class Contest {
 public:
  static constexpr int kMinRounds = 5;
  static constexpr int kMaxRounds = 25;
  static constexpr double kSliceSeconds = 0.03;
  static constexpr size_t kTurns = 4;  // slices of every side in a round: kTurns x the sides

  Contest(std::vector<Side> vecSides, std::vector<Comparison> vecComparisons, uint64_t nPayload)
      : m_vecSides(std::move(vecSides)), m_vecComparisons(std::move(vecComparisons)), m_nPayload(nPayload) {}

  void Run(bool* pMismatch) {
    // Frames per slice from calibrating slices of the first side, long enough to leave the
    // start behind: about kSliceSeconds.
    int64_t nProbe = 50;
    Slice probe = m_vecSides.front().fnRun(nProbe);
    while (probe.dWall < kSliceSeconds / 4 && nProbe < 1000000) probe = m_vecSides.front().fnRun(nProbe *= 4);
    const double dPerFrame = probe.dWall / static_cast<double>(nProbe);
    m_nFrames = std::clamp<int64_t>(static_cast<int64_t>(kSliceSeconds / std::max(dPerFrame, 1e-9)), 40, 100000);
    const size_t nSides = m_vecSides.size();
    while (static_cast<int>(m_vecRounds.size()) < kMaxRounds) {
      Round round;
      for (size_t nSlice = 0; nSlice < kTurns * nSides; ++nSlice) {
        for (int nSide : SideOrder(static_cast<int>(nSides), static_cast<int>(nSlice))) {
          const Side& side = m_vecSides[static_cast<size_t>(nSide)];
          const Slice s = side.fnRun(m_nFrames);
          if (s.nBytes != static_cast<uint64_t>(s.nFrames) * m_nPayload) {
            std::fprintf(stderr, "MISMATCH %s: %lld frames gave %llu bytes, not %llu per frame\n", side.strName.c_str(),
                         static_cast<long long>(s.nFrames), static_cast<unsigned long long>(s.nBytes),
                         static_cast<unsigned long long>(m_nPayload));
            *pMismatch = true;
            return;
          }
          Slice& sum = round[side.strName];
          sum.dWall += s.dWall;
          sum.dCpu += s.dCpu;
          sum.nFrames += s.nFrames;
          sum.nBytes += s.nBytes;
        }
      }
      m_vecRounds.push_back(std::move(round));
      if (static_cast<int>(m_vecRounds.size()) >= kMinRounds && AllSpreadsBelowGoal()) break;
    }
  }

  // Per round, raw time per frame over ours.
  std::vector<double> Ratios(const Comparison& c) const {
    std::vector<double> v;
    for (const Round& r : m_vecRounds) v.push_back(PerFrame(r.at(c.strRaw).dWall, r.at(c.strRaw)) / PerFrame(r.at(c.strOurs).dWall, r.at(c.strOurs)));
    return v;
  }
  // Per round, the consuming thread's CPU time per frame of one side.
  std::vector<double> CpuPerFrame(const std::string& strSide) const {
    std::vector<double> v;
    for (const Round& r : m_vecRounds) v.push_back(PerFrame(r.at(strSide).dCpu, r.at(strSide)));
    return v;
  }
  std::vector<double> WallPerFrame(const std::string& strSide) const {
    std::vector<double> v;
    for (const Round& r : m_vecRounds) v.push_back(PerFrame(r.at(strSide).dWall, r.at(strSide)));
    return v;
  }

  void PrintRatios() const {
    if (m_vecRounds.empty()) return;
    for (const Comparison& c : m_vecComparisons) {
      const std::vector<double> v = Ratios(c);
      std::printf("ratio: %s %.3f (against %s; %zu rounds of %zu slices a side of %lld frames, spread %.1f%%; "
                  "consuming thread %.2f us/frame raw, %.2f ours)\n",
                  c.strLine.c_str(), Median(v), c.strRaw.c_str(), m_vecRounds.size(), kTurns * m_vecSides.size(),
                  static_cast<long long>(m_nFrames), Spread(v) * 100, Median(CpuPerFrame(c.strRaw)) * 1e6,
                  Median(CpuPerFrame(c.strOurs)) * 1e6);
    }
    std::fflush(stdout);
  }
  const std::vector<Side>& Sides() const { return m_vecSides; }
  bool Empty() const { return m_vecRounds.empty(); }

 private:
  static double PerFrame(double dSeconds, const Slice& s) { return dSeconds / static_cast<double>(s.nFrames); }
  bool AllSpreadsBelowGoal() const {
    for (const Comparison& c : m_vecComparisons) {
      if (Spread(Ratios(c)) >= kStreamSpreadGoal) return false;
    }
    return true;
  }

  std::vector<Side> m_vecSides;
  std::vector<Comparison> m_vecComparisons;
  uint64_t m_nPayload;
  int64_t m_nFrames = 0;
  std::vector<Round> m_vecRounds;
};

// The public stream's contests (BenchPublicStream.cpp), run after the layer's.
void RegisterPublicStreamBenchmarks(const char* szRawCti);  // szRawCti: the raw loop's producer file
// Prints the ratio lines of the public stream.
void PrintPublicStreamRatios();
// A slice of the public stream delivered frames of another size than the payload.
bool PublicStreamMismatch();

}  // namespace vexabench
