// Shared by the benchmark groups that compare one side with another in the same run: the
// time of each comparison's rounds, collected while the console table prints, and
// the "ratio: <name> <value>" / "limit: <name> <value>" lines read back by scripts/bench.
#pragma once

#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace vexabench {

// The processors this process may run on (taskset, cpusets), as the image library and
// OpenCV count them: the "all cores" side of the comparisons.
inline int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

// Colours only on a terminal: the summary lines are read back from a pipe.
inline benchmark::ConsoleReporter::OutputOptions TerminalOptions() {
  return isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

// Rounds of a comparison: each side is registered once per round, the rounds one after the
// other, so that a slow stretch of a shared machine falls on both sides alike; the reporter
// keeps each side's median round. Five: memory-bound cases on all cores can vary by half from
// one stretch of a shared machine to the next, either way.
constexpr int kRounds = 5;

// The order of a round's sides: rotated by one each round and reversed every other round, so
// that no side always runs first, or always right after the same one (a disturbance that
// recurs with the rounds then falls on every side alike).
inline std::vector<int> SideOrder(int nSides, int nRound) {
  std::vector<int> vecOrder;
  for (int k = 0; k < nSides; ++k) {
    const int nPlace = nRound / nSides % 2 == 0 ? k : nSides - 1 - k;
    vecOrder.push_back((nPlace + nRound) % nSides);
  }
  return vecOrder;
}

// The median of v (of an even count, the faster of the middle two), 0 when v is empty.
inline double LowerMedian(std::vector<double> v) {
  if (v.empty()) return 0;
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>((v.size() - 1) / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

// Repeats a benchmark and reports only its fastest repetition ("min"): on a machine shared
// with other work, time lost to others only ever adds.
inline benchmark::internal::Benchmark* FastestOf(benchmark::internal::Benchmark* pBench, int nRepetitions) {
  return pBench->Repetitions(nRepetitions)
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ReportAggregatesOnly(true);
}

// Keeps the time of every benchmark, in seconds, by its registered name, besides printing the
// console table: its "min" aggregate, or, for a name registered several times without
// repetitions (rounds taken in turn with the other side), the median of its runs: a lucky
// stretch of the machine helps one round of one side as much as a slow one hurts it.
class RoundsReporter : public benchmark::ConsoleReporter {
 public:
  enum class Measure { RealTime, CpuTime };

  explicit RoundsReporter(Measure eMeasure = Measure::RealTime, OutputOptions eOptions = OO_Defaults)
      : ConsoleReporter(eOptions), m_eMeasure(eMeasure) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool bKept = r.run_type == Run::RT_Aggregate ? r.aggregate_name == "min" : r.repetitions <= 1;
      if (!bKept) continue;
      const double dTime = (m_eMeasure == Measure::RealTime ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime()) /
                           benchmark::GetTimeUnitMultiplier(r.time_unit);
      m_mapSeconds[r.run_name.function_name].push_back(dTime);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The median time of the benchmark registered as strName (LowerMedian), 0 when it did not run.
  double TimeOf(const std::string& strName) const {
    auto it = m_mapSeconds.find(strName);
    return it == m_mapSeconds.end() ? 0 : LowerMedian(it->second);
  }

 private:
  Measure m_eMeasure;
  std::map<std::string, std::vector<double>> m_mapSeconds;
};

// One summary line: "<kind>: <name> <value>".
inline void PrintLine(const char* szKind, const std::string& strName, double dValue, int nDecimals = 2) {
  std::printf("%s: %s %.*f\n", szKind, strName.c_str(), nDecimals, dValue);
}

// "<kind>: <name> <other / ours>" when both sides ran; false (nothing printed) otherwise.
inline bool PrintRatio(const char* szKind, const std::string& strName, double dOurs, double dOther) {
  if (dOurs <= 0 || dOther <= 0) return false;
  PrintLine(szKind, strName, dOther / dOurs);
  return true;
}

}  // namespace vexabench
