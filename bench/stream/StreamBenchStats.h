#pragma once
// What the two stream benchmarks share: the thread CPU clock, the median and the spread of
// the per-round ratios, and the rounds of the run (added until every spread is below the goal).
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vexabench {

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
      pthread_getcpuclockid(pthread_self(), &clock);
      bClockKnown = true;
    }
    nBytes.fetch_add(nFrameBytes, std::memory_order_relaxed);
    if (nFrames.fetch_add(1) + 1 == nTarget.load()) {
      std::lock_guard<std::mutex> guard(lock);
      reached.notify_one();
    }
  }
  void WaitFor(int64_t n) {
    nTarget = n;
    std::unique_lock<std::mutex> guard(lock);
    reached.wait(guard, [&] { return nFrames.load() >= n; });
  }
};

constexpr int kStreamRoundsPerBatch = 5;
constexpr int kStreamMaxRounds = 25;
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

// What one run of one side measured and delivered.
struct StreamRunResult {
  int64_t nFrames = 0;
  uint64_t nBytes = 0;
  double dWallPerFrame = 0;  // seconds
  double dCpuPerFrame = 0;   // seconds on the consuming thread
};

// One comparison over the rounds run so far.
struct StreamComparison {
  std::vector<double> vecRatios, vecRawCpu, vecOurCpu;
};

// The rounds 1..nRounds of the runs fnName(round) names on each side; a round whose two sides
// did not both deliver frames of nPayload bytes is left out and sets *pMismatch.
template <class FRaw, class FOurs>
StreamComparison CompareRounds(const std::map<std::string, StreamRunResult>& results, int nRounds, uint64_t nPayload,
                               FRaw&& fnRawName, FOurs&& fnOurName, bool* pMismatch) {
  StreamComparison c;
  for (int nRound = 1; nRound <= nRounds; ++nRound) {
    auto raw = results.find(fnRawName(nRound));
    auto ours = results.find(fnOurName(nRound));
    if (raw == results.end() || ours == results.end() || ours->second.dWallPerFrame <= 0) continue;
    const uint64_t nRawPerFrame = raw->second.nBytes / static_cast<uint64_t>(raw->second.nFrames);
    const uint64_t nOurPerFrame = ours->second.nBytes / static_cast<uint64_t>(ours->second.nFrames);
    if (nRawPerFrame != nOurPerFrame || nRawPerFrame != nPayload) {
      std::fprintf(stderr, "MISMATCH %s: raw %llu bytes per frame, ours %llu\n", ours->first.c_str(),
                   static_cast<unsigned long long>(nRawPerFrame), static_cast<unsigned long long>(nOurPerFrame));
      *pMismatch = true;
      continue;
    }
    c.vecRatios.push_back(raw->second.dWallPerFrame / ours->second.dWallPerFrame);
    c.vecRawCpu.push_back(raw->second.dCpuPerFrame);
    c.vecOurCpu.push_back(ours->second.dCpuPerFrame);
  }
  return c;
}

// The public stream's rounds (BenchPublicStream.cpp), run in the same batches as the layer's.
void RegisterPublicStreamRound(int nRound);
bool PublicStreamSpreadsBelowGoal(int nRounds);
// Prints the ratio lines; false when a run delivered frames of another size than the payload.
bool PrintPublicStreamRatios(int nRounds);

}  // namespace vexabench
