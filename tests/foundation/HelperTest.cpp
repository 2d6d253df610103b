#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "Helper.h"
#include "TempDir.h"
#include "platform/Environment.h"
#include "platform/SystemVersion.h"

using vexa::platform::GetEnv;
using vexa::platform::SetEnv;

namespace {

struct IpCase {
  const char* text;
  bool accepted;
};

class CheckIPAddressTest : public ::testing::TestWithParam<IpCase> {};

TEST_P(CheckIPAddressTest, AcceptsOnlyDeviceAddresses) {
  EXPECT_EQ(CheckIPAddress(GetParam().text), GetParam().accepted) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckIPAddressTest,
    ::testing::Values(IpCase{"192.168.0.10", true}, IpCase{"0.1.2.3", false},
                      IpCase{"1.2.3.255", false}, IpCase{"255.255.255.254", true},
                      IpCase{"256.1.1.1", false}, IpCase{"1.2.3.4.5", false},
                      IpCase{"1.2..4", false}, IpCase{"1.2.3.4 ", false},
                      IpCase{"1921.1.1.1", false}, IpCase{"01.002.3.4", true},
                      IpCase{"10", true}, IpCase{"192.168.1", true}, IpCase{"0.0.0.0", false},
                      IpCase{"", false}, IpCase{".1.2.3", false}, IpCase{"1.2.3.", false},
                      IpCase{"a.b.c.d", false}, IpCase{nullptr, false}));

TEST(IpTextTest, ParsesAndPrints) {
  EXPECT_EQ(IPStringToUInt("192.168.0.10"), 0xC0A8000Au);
  EXPECT_EQ(IPToString(0xC0A8000Au), "192.168.0.10");
  EXPECT_EQ(IPStringToUInt("10"), 0x0A000000u);
  EXPECT_EQ(IPStringToUInt("1.2.3."), 0x01020300u);
  EXPECT_EQ(IPStringToUInt("1234.1.1.1"), 0u);
  EXPECT_EQ(IPStringToUInt(""), 0u);
  EXPECT_EQ(IPStringToUInt(nullptr), 0u);
  EXPECT_EQ(GetIPFirstOctet(0xC0A8000Au), 192);
  EXPECT_EQ(MacToString(0x001122AABBCCull), "00-11-22-AA-BB-CC");
  for (const std::uint32_t nIp : {0u, 0xFFFFFFFFu, 0x0A006309u, 0x640A0001u}) {
    EXPECT_EQ(IPStringToUInt(IPToString(nIp).c_str()), nIp) << IPToString(nIp);
  }
  EXPECT_EQ(IPToString(0x0A006309u), "10.0.99.9");
  EXPECT_EQ(IPToString(0xFFFFFFFFu), "255.255.255.255");
  EXPECT_EQ(MacToString(0xFFFF000A1B2C3D4Eull), "00-0A-1B-2C-3D-4E");
}

struct SplitCase {
  std::string text;
  std::string delimiter;
  std::vector<std::string> pieces;
};

class SplitStringTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitStringTest, DropsEmptyPieces) {
  EXPECT_EQ(SplitString(GetParam().text, GetParam().delimiter), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitStringTest,
    ::testing::Values(SplitCase{"x;y;", ";", {"x", "y"}}, SplitCase{"", ";", {}},
                      SplitCase{"a;;b", ";", {"a", "b"}}, SplitCase{"aXYbXY", "XY", {"a", "b"}},
                      SplitCase{"one", ";", {"one"}}, SplitCase{";;", ";", {}},
                      SplitCase{"a;b", "", {"a;b"}}));

TEST(FormatStringTest, CutsAt1023AndToleratesNull) {
  EXPECT_EQ(FormatString("%s(%d)", "grab", 42), "grab(42)");
  EXPECT_EQ(FormatString("%s", std::string(2000, 'a').c_str()), std::string(1023, 'a'));
  EXPECT_EQ(FormatString(nullptr), "");
}

TEST(StringToWStringTest, PadsToTheByteCount) {
  std::wstring out = L"unchanged";
  EXPECT_FALSE(StringToWString("", out));
  EXPECT_FALSE(StringToWString("bad\xFF", out));
  EXPECT_EQ(out, L"unchanged");
  ASSERT_TRUE(StringToWString("abc", out));
  EXPECT_EQ(out, L"abc");
  ASSERT_TRUE(StringToWString("\xC3\xA9t\xC3\xA9", out));  // 5 bytes, 3 characters
  EXPECT_EQ(out.size(), 5u);
  EXPECT_EQ(std::wstring(out.c_str()), L"\u00E9t\u00E9");
}

class AllUsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_profile = GetEnv("ALLUSERSPROFILE");
    m_home = GetEnv("HOME");
  }
  void TearDown() override {
    SetEnv("ALLUSERSPROFILE", m_profile);
    SetEnv("HOME", m_home);
  }
  std::optional<std::string> m_profile, m_home;
  TempDir m_dir;
};

TEST_F(AllUsersTest, CreatesTheSubFolder) {
  SetEnv("ALLUSERSPROFILE", m_dir.Path());
  const std::string path = GetAllUsersSubDir("Nimbra\\GenICam\\xml");
  EXPECT_EQ(path, m_dir.Path() + "/Nimbra/GenICam/xml");
  EXPECT_TRUE(boost::filesystem::is_directory(path));
  EXPECT_EQ(GetAllUsersSubDir("Nimbra/GenICam/xml"), path);  // existing: same path
}

TEST_F(AllUsersTest, MissingVariableFallsBackToHome) {
  SetEnv("ALLUSERSPROFILE", std::nullopt);
  SetEnv("HOME", m_dir.Path());
  EXPECT_EQ(GetAllUsersProfileDir(), m_dir.Path() + "/.local/share");
  EXPECT_EQ(GetAllUsersSubDir("cache"), m_dir.Path() + "/.local/share/cache");
  SetEnv("HOME", std::nullopt);
  EXPECT_EQ(GetAllUsersProfileDir(), "/var/lib");
}

TEST_F(AllUsersTest, CreationFailureIsAFileSystemError) {
  WriteTextFile(m_dir.File("plain"), "x");
  SetEnv("ALLUSERSPROFILE", m_dir.File("plain"));
  EXPECT_THROW(GetAllUsersSubDir("sub"), boost::filesystem::filesystem_error);
}

TEST(SystemVersionCheckTest, Win7OrLater) {
  using vexa::platform::OverrideSystemVersion;
  using vexa::platform::SystemVersion;
  const std::pair<SystemVersion, bool> cases[] = {
      {{6, 0}, false}, {{6, 1}, true}, {{10, 0}, true}, {{5, 1}, false}};
  for (const auto& [version, expected] : cases) {
    OverrideSystemVersion(version);
    EXPECT_EQ(IsWin7OrLater(), expected) << version.major << "." << version.minor;
  }
  OverrideSystemVersion(std::nullopt);
  EXPECT_TRUE(IsWin7OrLater());
}

TEST(CountedEventTest, ResetDrainsPendingStops) {
  CCountedEvent stop;
  stop.Set();
  stop.Set();
  stop.Set();
  EXPECT_EQ(stop.GetCount(), 3u);
  stop.Reset();
  EXPECT_EQ(stop.GetCount(), 0u);
  EXPECT_FALSE(stop.TryTake());
}

TEST(CountedEventTest, TryTakeSeesAStopFromAnotherThread) {
  CCountedEvent stop;
  EXPECT_FALSE(stop.TryTake());
  CThreadHandlePtr worker(new CThreadHandle);
  std::atomic<int> loops{0};
  ASSERT_TRUE(StartThreadHandle(
      *worker,
      [&] {
        while (!stop.TryTake()) {
          ++loops;
          vexa::platform::AutoResetEvent().Wait(1);
        }
      },
      vexa::platform::ThreadPriority::TimeCritical));
  EXPECT_NE(worker->nThreadId, 0u);
  stop.Set();
  worker.reset();  // joins
  // A take that raced with the set may leave the count at 1; the next run's Reset drains it.
  EXPECT_LE(stop.GetCount(), 1u);
  stop.Reset();
  EXPECT_EQ(stop.GetCount(), 0u);
}

TEST(ScopedLockTest, ReentersAndToleratesNull) {
  CCriticalSection cs;
  CScopedLock outer(cs);
  CScopedLock inner(&cs);
  CScopedLock none(nullptr);
  EXPECT_TRUE(cs.TryEnter());
  cs.Leave();
}

TEST(ThreadHandleTest, DeleteOfAnEmptyHandle) {
  DeleteThreadHandle(nullptr);
  CThreadHandlePtr empty(new CThreadHandle);
  EXPECT_EQ(empty->nThreadId, 0u);
}

}  // namespace
