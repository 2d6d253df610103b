// How many threads an operation gets: the pool's size from the processors the process may
// run on, and each call's share of it from its work; the line copy that runs on the pool, and
// the caller's own ranges run on it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Lumexa.h"
#include "Parallel.h"

namespace {

// Threads of this process, as the kernel lists them.
int TaskCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
    closedir(d);
  }
  return n;
}

// The first `count` processors of the process's mask, or an empty set when it has fewer.
cpu_set_t FirstProcessors(int count) {
  cpu_set_t all, some;
  CPU_ZERO(&all);
  CPU_ZERO(&some);
  if (sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) < count) return some;
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &some), ++taken;
  }
  return some;
}

// The threads a job large enough for every worker ran on.
std::set<std::thread::id> ThreadsOfALargeJob() {
  std::mutex mutex;
  std::set<std::thread::id> ran;
  lumexa::ParallelFor(4096, 1, uint64_t(1) << 30, [&](lumexa::Bands& bands) {
    for (uint32_t b, e; bands.Next(&b, &e);) {
      std::lock_guard<std::mutex> lock(mutex);
      ran.insert(std::this_thread::get_id());
    }
  });
  return ran;
}

// In a fresh process: restricted to `count` processors before the library counts them, the
// default thread count is `count` and a large operation starts count - 1 workers.
void RunRestrictedTo(int count) {
  const cpu_set_t some = FirstProcessors(count);
  if (sched_setaffinity(0, sizeof some, &some) != 0) std::_Exit(3);
  if (lumexa::ThreadCount() != uint32_t(count) || LmGetThreadCount() != uint32_t(count)) std::_Exit(1);
  std::thread([] {}).join();  // a sanitizer starts its own thread with the first one
  const int before = TaskCount();
  const std::set<std::thread::id> ran = ThreadsOfALargeJob();
  if (ran.size() > size_t(count) || TaskCount() - before != count - 1) std::_Exit(2);
  std::_Exit(0);
}

TEST(ThreadPool, IsSizedFromTheProcessorsTheProcessMayRunOn) {
  // A re-executed child: the parent's pool and counts are not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int count : {1, 2}) {
    const cpu_set_t some = FirstProcessors(count);
    if (CPU_COUNT(&some) != count) {
      GTEST_SKIP() << "fewer than " << count << " processors";
    }
    // 1: wrong count; 2: more threads than processors; 3: affinity refused.
    EXPECT_EXIT(RunRestrictedTo(count), ::testing::ExitedWithCode(0), "") << count << " processors";
  }
}

TEST(ThreadPool, SmallCallsStayOnOneOrAFewThreads) {
  lumexa::SetThreadCount(8);
  struct Case {
    uint32_t lines, minBand;
    uint64_t linePs;
    uint32_t threads;
  };
  const Case cases[] = {
      {480, 8, 640 * lumexa::cost::kCopy, 1},                        // a small copy: the caller alone
      {480, 8, 3 * 640 * lumexa::cost::kMatrix, 8},                  // a small image, but costly lines
      {2 * uint32_t(lumexa::kTaskPs / 1'000'000), 1, 1'000'000, 2},  // twice the least task
      {4, 1, uint64_t(1) << 40, 4},                                  // no more threads than lines
      {64, 16, uint64_t(1) << 40, 4},                                // nor than bands of minBand
      {2048, 8, uint64_t(1) << 40, 8},                               // large: all allowed
      {1u << 30, 1, UINT64_MAX, 8},                                  // the product saturates
      {0, 8, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lumexa::ThreadsFor(c.lines, c.minBand, c.linePs), c.threads)
        << c.lines << " lines of " << c.linePs << " ps, bands of " << c.minBand;
  }
  lumexa::SetThreadCount(1);
  EXPECT_EQ(lumexa::ThreadsFor(2048, 8, uint64_t(1) << 40), 1u);
  lumexa::SetThreadCount(0);
}

TEST(CopyLines, CopiesEveryLineInOrderOrReversedOnAnyThreadCount) {
  for (uint32_t threads : {1u, 3u, 0u}) {
    lumexa::SetThreadCount(threads);
    for (uint32_t lines : {1u, 7u, 480u, 2049u}) {
      for (uint64_t lineBytes : {uint64_t(1), uint64_t(3 * 641), uint64_t(3 * 2448)}) {
        std::vector<uint8_t> src(lineBytes * lines), dst(src.size() + 64, 0xEE);
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7 + i / lineBytes);
        for (uint8_t reverse : {0, 1}) {
          ASSERT_EQ(LmCopyLines(src.data(), dst.data() + 32, lineBytes, lines, reverse), LM_OK);
          bool same = true;
          for (uint32_t y = 0; y < lines && same; ++y) {
            const uint32_t from = reverse ? lines - 1 - y : y;
            same = std::memcmp(dst.data() + 32 + y * lineBytes, src.data() + from * lineBytes, lineBytes) == 0;
          }
          EXPECT_TRUE(same) << lines << " lines of " << lineBytes << ", reverse " << int(reverse) << ", "
                            << threads << " threads";
          EXPECT_EQ(dst[31], 0xEE);
          EXPECT_EQ(dst[32 + src.size()], 0xEE) << "nothing written past the lines";
        }
      }
    }
  }
  lumexa::SetThreadCount(0);
}

TEST(CopyLines, RefusesOverlapAndMissingBuffersAndAcceptsNothingToCopy) {
  std::vector<uint8_t> a(64, 1), b(64, 2);
  EXPECT_EQ(LmCopyLines(a.data(), a.data() + 8, 8, 4, 0), LM_PARAMETER_INVALID);
  EXPECT_EQ(LmCopyLines(nullptr, b.data(), 8, 4, 0), LM_PARAMETER_INVALID);
  EXPECT_EQ(LmCopyLines(a.data(), nullptr, 8, 4, 1), LM_PARAMETER_INVALID);
  EXPECT_EQ(LmCopyLines(a.data(), b.data(), UINT64_MAX, 2, 0), LM_PARAMETER_OUT_OF_BOUND);
  EXPECT_EQ(LmCopyLines(a.data(), b.data(), 0, 4, 0), LM_OK);
  EXPECT_EQ(LmCopyLines(a.data(), b.data(), 8, 0, 0), LM_OK);
  EXPECT_EQ(b, std::vector<uint8_t>(64, 2));
}

}  // namespace

namespace {

// What the ranges of one run saw: items covered (each once?), and the thread count that
// operations called from a range were given.
struct RangeLog {
  std::mutex mutex;
  std::vector<int> seen;
  uint32_t failAt = UINT32_MAX;  // the range holding this item fails
  uint32_t nestedMax = 0;
};

LmStatus LogRange(void* p, uint32_t begin, uint32_t end) {
  RangeLog& log = *static_cast<RangeLog*>(p);
  // A large job inside: the threads it ran on.
  const std::set<std::thread::id> ran = ThreadsOfALargeJob();
  std::lock_guard<std::mutex> lock(log.mutex);
  log.nestedMax = std::max<uint32_t>(log.nestedMax, static_cast<uint32_t>(ran.size()));
  for (uint32_t i = begin; i < end; ++i) ++log.seen[i];
  return log.failAt >= begin && log.failAt < end ? LM_PARAMETER_OUT_OF_BOUND : LM_OK;
}

}  // namespace

TEST(RunRanges, CoversEveryItemOnceOnAnyThreadCount) {
  for (uint32_t threads : {1u, 3u, 0u}) {
    lumexa::SetThreadCount(threads);
    for (uint32_t count : {0u, 1u, 7u, 300u, 5000u}) {
      RangeLog log;
      log.seen.assign(count, 0);
      ASSERT_EQ(LmRunRanges(count, uint64_t(1) << 26, nullptr, 0, &LogRange, &log), LM_OK);
      EXPECT_EQ(log.seen, std::vector<int>(count, 1)) << count << " items, " << threads << " threads";
    }
  }
  lumexa::SetThreadCount(0);
}

TEST(RunRanges, AFailingRangeEndsTheRunWithItsStatus) {
  for (uint32_t threads : {1u, 0u}) {
    lumexa::SetThreadCount(threads);
    RangeLog log;
    log.seen.assign(4000, 0);
    log.failAt = 0;
    EXPECT_EQ(LmRunRanges(4000, uint64_t(1) << 26, nullptr, 0, &LogRange, &log), LM_PARAMETER_OUT_OF_BOUND);
    EXPECT_EQ(log.seen[0], 1);
    for (int n : log.seen) EXPECT_LE(n, 1) << "no item twice";
  }
  lumexa::SetThreadCount(0);
  EXPECT_EQ(LmRunRanges(4, 1, nullptr, 0, nullptr, nullptr), LM_PARAMETER_INVALID);
}

TEST(RunRanges, OperationsInsideARangeStayInItsThread) {
  RangeLog log;
  log.seen.assign(64, 0);
  ASSERT_EQ(LmRunRanges(64, uint64_t(1) << 30, nullptr, 0, &LogRange, &log), LM_OK);
  EXPECT_EQ(log.nestedMax, 1u);
}
