#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/Event.h"
#include "platform/Lock.h"
#include "platform/Thread.h"

using namespace vexa::platform;

namespace {

TEST(ThreadTest, RunsOnlyAfterResumeAndReportsItsId) {
  AutoResetEvent ran;
  std::atomic<std::uint32_t> idInside{0};
  auto t = Thread::CreateSuspended([&] {
    idInside = CurrentThreadId();
    ran.Set();
  });
  ASSERT_NE(t, nullptr);
  EXPECT_NE(t->Id(), 0u);
  EXPECT_NE(t->Id(), CurrentThreadId());
  EXPECT_FALSE(ran.Wait(20));  // suspended: the body has not started
  EXPECT_FALSE(t->HasEnded());
  t->SetPriority(ThreadPriority::TimeCritical);  // refused without privileges, never fails
  t->SetPriority(ThreadPriority::Normal);
  EXPECT_TRUE(t->Resume());
  EXPECT_FALSE(t->Resume());
  EXPECT_TRUE(t->Wait(kInfinite));
  EXPECT_TRUE(t->HasEnded());
  EXPECT_EQ(idInside.load(), t->Id());
  t->Join();
}

TEST(ThreadTest, NeverResumedThreadEndsWithoutRunning) {
  std::atomic<bool> ran{false};
  {
    auto t = Thread::CreateSuspended([&] { ran = true; });
    ASSERT_NE(t, nullptr);
  }
  EXPECT_FALSE(ran.load());
}

TEST(ThreadTest, EscapingExceptionIsDropped) {
  auto t = Thread::CreateSuspended([] { throw 42; });
  ASSERT_NE(t, nullptr);
  t->Join();
  EXPECT_TRUE(t->HasEnded());
}

TEST(ThreadTest, WaitTimesOutWhileTheBodyRuns) {
  AutoResetEvent release;
  auto t = Thread::CreateSuspended([&] { release.Wait(kInfinite); });
  ASSERT_NE(t, nullptr);
  t->Resume();
  EXPECT_FALSE(t->Wait(0));
  release.Set();
  EXPECT_TRUE(t->Wait(kInfinite));
}

TEST(AutoResetEventTest, OneSetReleasesOneWait) {
  AutoResetEvent event;
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  event.Set();  // does not count
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
}

TEST(AutoResetEventTest, WakesAWaiterOnAnotherThread) {
  AutoResetEvent event;
  std::thread setter([&] { event.Set(); });
  EXPECT_TRUE(event.Wait(kInfinite));
  setter.join();
}

TEST(LockTest, CriticalSectionIsReentrant) {
  CriticalSection cs;
  std::lock_guard<CriticalSection> outer(cs);
  std::lock_guard<CriticalSection> inner(cs);
  bool otherGotIt = true;
  std::thread other([&] { otherGotIt = cs.try_lock(); });
  other.join();
  EXPECT_FALSE(otherGotIt);
}

TEST(LockTest, ReaderWriterLockSharesReaders) {
  ReaderWriterLock rw;
  std::shared_lock<ReaderWriterLock> reader(rw);
  bool secondReader = false;
  bool writer = true;
  std::thread other([&] {
    secondReader = rw.try_lock_shared();
    if (secondReader) rw.unlock_shared();
    writer = rw.try_lock();
  });
  other.join();
  EXPECT_TRUE(secondReader);
  EXPECT_FALSE(writer);
}

}  // namespace
