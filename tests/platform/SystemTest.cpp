#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>

#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/DynamicLibrary.h"
#include "platform/Environment.h"
#include "platform/Process.h"
#include "platform/ServiceControl.h"
#include "platform/SystemVersion.h"

using namespace vexa::platform;

namespace {

TEST(DynamicLibraryTest, LoadsResolvesAndUnloads) {
  DynamicLibrary lib;
  ASSERT_TRUE(lib.Open("libc.so.6")) << lib.LastError();
  using StrlenFn = std::size_t (*)(const char*);
  auto fn = reinterpret_cast<StrlenFn>(lib.Symbol("strlen"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn("abcd"), 4u);
  EXPECT_EQ(lib.Symbol("vexa_no_such_symbol"), nullptr);
  EXPECT_FALSE(lib.LastError().empty());
  EXPECT_EQ(lib.Symbol(nullptr), nullptr);
  DynamicLibrary moved(std::move(lib));
  EXPECT_FALSE(lib.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  EXPECT_TRUE(moved.Close());
  EXPECT_TRUE(moved.Close());
}

TEST(DynamicLibraryTest, MissingFileGivesTheLoaderText) {
  DynamicLibrary lib;
  EXPECT_FALSE(lib.Open("/nonexistent/NoSuch.cti"));
  EXPECT_NE(lib.LastError().find("NoSuch.cti"), std::string::npos) << lib.LastError();
  EXPECT_EQ(lib.Symbol("strlen"), nullptr);
}

TEST(EnvironmentTest, SetGetAndRemove) {
  EXPECT_TRUE(SetEnv("VEXA_TEST_VARIABLE", std::string("a:b")));
  EXPECT_EQ(GetEnv("VEXA_TEST_VARIABLE"), "a:b");
  EXPECT_TRUE(SetEnv("VEXA_TEST_VARIABLE", std::nullopt));
  EXPECT_EQ(GetEnv("VEXA_TEST_VARIABLE"), std::nullopt);
  EXPECT_FALSE(SetEnv("", std::string("x")));
  EXPECT_FALSE(SetEnv("A=B", std::string("x")));
  EXPECT_FALSE(SetEnv(nullptr, std::string("x")));
  EXPECT_EQ(GetEnv(nullptr), std::nullopt);
  EXPECT_EQ(JoinPath("/opt/cti", "VexaSimCam.cti"), "/opt/cti/VexaSimCam.cti");
  EXPECT_EQ(kPathListSeparator, ':');
}

TEST(SystemVersionTest, CurrentUnlessOverridden) {
  EXPECT_EQ(GetSystemVersion().major, 10u);
  EXPECT_EQ(GetSystemVersion().minor, 0u);
  OverrideSystemVersion(SystemVersion{5, 1});
  EXPECT_EQ(GetSystemVersion().major, 5u);
  EXPECT_EQ(GetSystemVersion().minor, 1u);
  OverrideSystemVersion(std::nullopt);
  EXPECT_EQ(GetSystemVersion().major, 10u);
}

TEST(ProcessTest, ExecutableAndId) {
  const auto path = ExecutablePath();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->substr(path->rfind('/') + 1), "platform_tests");
  EXPECT_EQ(ProcessId(), static_cast<std::uint32_t>(getpid()));
}

TEST(ClockTest, TimesAreSane) {
  const LocalTime t = GetLocalTime();
  EXPECT_GE(t.year, 2000);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12);
  EXPECT_TRUE(t.day >= 1 && t.day <= 31);
  EXPECT_TRUE(t.millisecond >= 0 && t.millisecond <= 999);
  const auto m0 = MonotonicMilliseconds();
  const auto c0 = PerformanceCounter();
  SleepMilliseconds(2);
  EXPECT_GE(MonotonicMilliseconds(), m0 + 2);
  EXPECT_GT(PerformanceCounter(), c0);
  EXPECT_GT(PerformanceFrequency(), 0);
}

TEST(ClockTest, SleepUntilWakesAfterTheDeadlineAndKeepsTheTimerSlack) {
  const int nSlack = prctl(PR_GET_TIMERSLACK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
  SleepUntil(deadline);
  EXPECT_GE(std::chrono::steady_clock::now(), deadline);
  const auto before = std::chrono::steady_clock::now();
  SleepUntil(before - std::chrono::seconds(1));  // already passed: no sleep
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
  EXPECT_EQ(prctl(PR_GET_TIMERSLACK), nSlack);
}

TEST(DebugOutputTest, SinkCapturesUntilRemoved) {
  std::vector<std::string> seen;
  SetDebugOutputSink([&](const std::string& text) { seen.push_back(text); });
  OutputDebugText("line\n");
  SetDebugOutputSink(nullptr);
  OutputDebugText("to stderr\n");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "line\n");
}

TEST(ServiceControlTest, OverrideAnswersForTheSystem) {
  std::vector<std::string> asked;
  SetServiceControlOverride({[&](const std::string& n) { asked.push_back(n); return true; },
                             [&](const std::string& n) { asked.push_back("start " + n); return false; }});
  EXPECT_TRUE(IsServiceRunning("QnLogService"));
  EXPECT_FALSE(StartService("QnLogService"));
  SetServiceControlOverride({});
  EXPECT_EQ(asked, (std::vector<std::string>{"QnLogService", "start QnLogService"}));
}

TEST(ServiceControlTest, UnknownUnitIsNotRunningAndCannotStart) {
  EXPECT_FALSE(IsServiceRunning("vexa-test-no-such-unit"));
  EXPECT_FALSE(StartService("vexa-test-no-such-unit"));
}

}  // namespace
