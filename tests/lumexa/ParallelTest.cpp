// The band scheduler: every line exactly once, whatever the thread count, size, nesting or
// number of operations started at the same time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "Parallel.h"

namespace {

// Runs ParallelFor over count lines and returns how often each line was visited.
std::vector<int> Visits(uint32_t count, uint32_t minBand, uint64_t lineBytes) {
  std::vector<std::atomic<int>> seen(count);
  lumexa::ParallelFor(count, minBand, lineBytes, [&](lumexa::Bands& bands) {
    for (uint32_t b, e; bands.Next(&b, &e);) {
      EXPECT_LT(b, e);
      EXPECT_LE(e, count);
      for (uint32_t y = b; y < e; ++y) seen[y].fetch_add(1, std::memory_order_relaxed);
    }
  });
  std::vector<int> out;
  for (auto& s : seen) out.push_back(s.load());
  return out;
}

class ParallelTest : public ::testing::Test {
 protected:
  void TearDown() override { lumexa::SetThreadCount(0); }
};

TEST_F(ParallelTest, EveryLineOnceForAnyThreadCountAndSize) {
  struct Shape {
    uint32_t count, minBand;
    uint64_t lineBytes;
  };
  const Shape shapes[] = {{1, 1, 1}, {7, 8, 1 << 20}, {480, 8, 1920}, {2048, 8, 7344},
                          {3648, 64, 16416}, {1000, 0, 0}, {33, 1, 1 << 30}};
  for (uint32_t threads : {1u, 2u, 3u, 0u}) {
    lumexa::SetThreadCount(threads);
    for (const Shape& s : shapes) {
      EXPECT_EQ(Visits(s.count, s.minBand, s.lineBytes), std::vector<int>(s.count, 1))
          << s.count << " lines, " << threads << " threads";
    }
  }
}

TEST_F(ParallelTest, EachThreadTakesItsOwnShareThenWholeFreeOnes) {
  lumexa::Shares shares(100, 4, 1);
  lumexa::Bands late(shares, 2), early(shares, 0);
  uint32_t b = 0, e = 0;
  ASSERT_TRUE(late.Next(&b, &e));
  EXPECT_EQ(std::make_pair(b, e), std::make_pair(50u, 75u));
  ASSERT_TRUE(early.Next(&b, &e));
  EXPECT_EQ(std::make_pair(b, e), std::make_pair(0u, 25u));
  ASSERT_TRUE(early.Next(&b, &e));  // the free share after its own
  EXPECT_EQ(std::make_pair(b, e), std::make_pair(25u, 50u));
  ASSERT_TRUE(late.Next(&b, &e));
  EXPECT_EQ(std::make_pair(b, e), std::make_pair(75u, 100u));
  EXPECT_FALSE(late.Next(&b, &e));
  EXPECT_FALSE(early.Next(&b, &e));
  lumexa::Bands last(shares, 3);  // woke after all were taken
  EXPECT_FALSE(last.Next(&b, &e));
}

TEST_F(ParallelTest, AThreadDoneEarlyTakesPartsFromTheBackOfAnotherShare) {
  lumexa::Shares shares(80, 2, 4);  // parts of 10 lines; thread 1 owns 40..80
  lumexa::Bands early(shares, 0), late(shares, 1);
  std::vector<std::pair<uint32_t, uint32_t>> byEarly, byLate;
  uint32_t b = 0, e = 0;
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(early.Next(&b, &e));
    byEarly.emplace_back(b, e);
  }
  while (late.Next(&b, &e)) byLate.emplace_back(b, e);
  EXPECT_FALSE(early.Next(&b, &e));
  using Bands = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(byEarly, (Bands{{0, 10}, {10, 20}, {20, 30}, {30, 40}, {70, 80}, {60, 70}}));
  EXPECT_EQ(byLate, (Bands{{40, 50}, {50, 60}}));
}

TEST_F(ParallelTest, BandsAreWholePartsOfTheShares) {
  lumexa::SetThreadCount(3);
  std::mutex mutex;
  std::set<std::pair<uint32_t, uint32_t>> bands;
  lumexa::ParallelFor(300, 1, 1 << 20, [&](lumexa::Bands& b) {
    for (uint32_t begin, end; b.Next(&begin, &end);) {
      std::lock_guard<std::mutex> lock(mutex);
      bands.emplace(begin, end);
    }
  });
  std::set<std::pair<uint32_t, uint32_t>> parts;  // 3 shares of 4 parts
  for (uint32_t k = 0; k < 12; ++k) parts.emplace(25 * k, 25 * (k + 1));
  EXPECT_EQ(bands, parts);
}

TEST_F(ParallelTest, NestedCallsRunInTheirThread) {
  lumexa::SetThreadCount(4);
  std::atomic<int> inner{0}, outer{0};
  lumexa::ParallelFor(64, 1, 1 << 20, [&](lumexa::Bands& bands) {
    for (uint32_t b, e; bands.Next(&b, &e);) {
      outer.fetch_add(1);
      const std::thread::id self = std::this_thread::get_id();
      lumexa::ParallelFor(16, 1, 1 << 20, [&](lumexa::Bands& in) {
        EXPECT_EQ(std::this_thread::get_id(), self);
        for (uint32_t ib, ie; in.Next(&ib, &ie);) inner.fetch_add(int(ie - ib));
      });
    }
  });
  EXPECT_EQ(inner.load(), 16 * outer.load());
}

TEST_F(ParallelTest, CallsFarApartWakeSleepingWorkers) {
  lumexa::SetThreadCount(4);
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // past the workers' spin: they sleep
    EXPECT_EQ(Visits(400, 4, 1 << 20), std::vector<int>(400, 1));
  }
}

TEST_F(ParallelTest, OperationsStartedTogetherAllComplete) {
  lumexa::SetThreadCount(4);
  std::vector<std::thread> callers;
  std::atomic<int> wrong{0};
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        if (Visits(300, 4, 1 << 20) != std::vector<int>(300, 1)) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
