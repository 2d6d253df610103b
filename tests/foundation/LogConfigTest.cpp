#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "LogConfig.h"
#include "QnException.h"
#include "TempDir.h"

namespace {

std::string FilterLines(const char* appender, const char* value, const char* eol = "\n",
                        bool skipThird = false) {
  std::string text;
  for (int n = 1; n <= 6; ++n) {
    if (skipThird && n == 3) continue;
    text += std::string("log4cplus.appender.") + appender + ".filters." + std::to_string(n) +
            ".AcceptOnMatch=" + value + eol;
  }
  return text;
}

std::string FilterLinesFor(const char* appender, std::uint32_t bits) {
  std::string text;
  for (int n = 1; n <= 6; ++n)
    text += std::string("log4cplus.appender.") + appender + ".filters." + std::to_string(n) +
            ".AcceptOnMatch=" + ((bits >> (4 * (n - 1))) & 1 ? "1" : "0") + "\n";
  return text;
}

const std::string kHead =
    "# client log\n"
    "log4cplus.rootLogger=INFO\n"
    "log4cplus.logger.A=TRACE, A\n"
    "log4cplus.appender.A=log4cplus::RollingFileAppender\n";
const std::string kTail = "log4cplus.appender.A.layout=log4cplus::PatternLayout\n";

class LogConfigTest : public ::testing::Test {
 protected:
  std::string Path() const { return m_dir.File("LogClientCfg.properties"); }
  void Write(const std::string& text) { WriteTextFile(Path(), text); }
  std::string Read() const { return ReadTextFile(Path()); }

  template <class Fn>
  static void ExpectAccessError(Fn&& fn, const char* text) {
    try {
      fn();
      ADD_FAILURE() << "no exception";
    } catch (const CInvalidAccessError& e) {
      EXPECT_EQ(e.GetDescription(), text);
    }
  }

  TempDir m_dir;
};

TEST_F(LogConfigTest, SetRewritesExactlyTheSwitchesAndGetReadsThemBack) {
  Write(kHead + FilterLines("A", "true") + kTail);
  CQnLogConfig config(Path());
  EXPECT_EQ(config.GetAppenderNames(), std::vector<std::string>{"A"});
  config.SetLogType(0x1001 | 0x2 | 0x80000000);  // bits outside the six are ignored
  EXPECT_EQ(Read(), kHead +
                        "log4cplus.appender.A.filters.1.AcceptOnMatch=1\n"
                        "log4cplus.appender.A.filters.2.AcceptOnMatch=0\n"
                        "log4cplus.appender.A.filters.3.AcceptOnMatch=0\n"
                        "log4cplus.appender.A.filters.4.AcceptOnMatch=1\n"
                        "log4cplus.appender.A.filters.5.AcceptOnMatch=0\n"
                        "log4cplus.appender.A.filters.6.AcceptOnMatch=0\n" +
                        kTail);
  std::uint32_t bits = 0;
  config.GetLogType(&bits);
  EXPECT_EQ(bits, 0x1001u);
  config.SetLogType(0x111111);
  config.GetLogType(&bits);
  EXPECT_EQ(bits, 0x111111u);
}

TEST_F(LogConfigTest, CrLfFileIsReadAndWrittenWithLineFeeds) {
  std::string head = kHead;
  for (std::size_t p = 0; (p = head.find('\n', p)) != std::string::npos; p += 2) head.insert(p, "\r");
  Write(head + FilterLines("A", "1", "\r\n"));
  CQnLogConfig config(Path());
  std::uint32_t bits = 0;
  config.GetLogType(&bits);
  EXPECT_EQ(bits, 0x111111u);
  config.SetLogType(0x10);
  EXPECT_EQ(Read(), kHead + FilterLinesFor("A", 0x10));
  EXPECT_EQ(Read().find('\r'), std::string::npos);
}

TEST_F(LogConfigTest, MissingSwitchIsErrorFileAndLeavesTheFile) {
  const std::string text = kHead + FilterLines("A", "true", "\n", true) + kTail;
  Write(text);
  CQnLogConfig config(Path());
  ExpectAccessError([&] { config.SetLogType(0x1); }, "Error file");
  EXPECT_EQ(Read(), text);
  std::uint32_t bits = 77;
  ExpectAccessError([&] { config.GetLogType(&bits); }, "Error file");
  EXPECT_EQ(bits, 77u);
}

// A doubled switch line counts once: it can neither hide a missing switch nor use up the
// count before the last switch is reached.
TEST_F(LogConfigTest, DoubledSwitchLinesCountOnce) {
  const std::string first = "log4cplus.appender.A.filters.1.AcceptOnMatch=true\n";
  struct Case {
    const char* szName;
    std::string switches;
    bool bSetSucceeds;
  };
  const Case cases[] = {
      {"doubled first, third missing", first + FilterLines("A", "true", "\n", true), false},
      {"doubled first, all present", first + FilterLines("A", "true"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    const std::string text = kHead + c.switches + kTail;
    Write(text);
    CQnLogConfig config(Path());
    if (!c.bSetSucceeds) {
      ExpectAccessError([&] { config.SetLogType(0x100000); }, "Error file");
      EXPECT_EQ(Read(), text);
      continue;
    }
    config.SetLogType(0x100000);
    EXPECT_EQ(Read(), kHead + "log4cplus.appender.A.filters.1.AcceptOnMatch=0\n" +
                          FilterLinesFor("A", 0x100000) + kTail);
    std::uint32_t bits = 0;
    config.GetLogType(&bits);
    EXPECT_EQ(bits, 0x100000u);
  }
}

TEST_F(LogConfigTest, SwitchesOutOfOrderCanBeSetButNotRead) {
  Write(kHead +
        "log4cplus.appender.A.filters.2.AcceptOnMatch=1\n"
        "log4cplus.appender.A.filters.1.AcceptOnMatch=1\n"
        "log4cplus.appender.A.filters.3.AcceptOnMatch=1\n"
        "log4cplus.appender.A.filters.4.AcceptOnMatch=1\n"
        "log4cplus.appender.A.filters.5.AcceptOnMatch=1\n"
        "log4cplus.appender.A.filters.6.AcceptOnMatch=1\n");
  CQnLogConfig config(Path());
  config.SetLogType(0x1);
  std::uint32_t bits = 0;
  ExpectAccessError([&] { config.GetLogType(&bits); }, "Error file");
}

TEST_F(LogConfigTest, ValuesOtherThanOneDoNotCount) {
  Write(kHead + FilterLines("A", "1 ") + FilterLines("B", "1"));
  CQnLogConfig config(Path());
  std::uint32_t bits = 5;
  config.GetLogType(&bits);
  EXPECT_EQ(bits, 0u);
}

TEST_F(LogConfigTest, EveryLoggerNamesAnAppenderToSwitch) {
  Write(kHead + "#log4cplus.logger.B = INFO, B\n" + FilterLines("A", "0") +
        FilterLines("B", "0"));
  CQnLogConfig config(Path());
  EXPECT_EQ(config.GetAppenderNames(), (std::vector<std::string>{"A", "B"}));
  config.SetLogType(0x100000);
  const std::string text = Read();
  EXPECT_NE(text.find("log4cplus.appender.A.filters.6.AcceptOnMatch=1\n"), std::string::npos);
  EXPECT_NE(text.find("log4cplus.appender.B.filters.6.AcceptOnMatch=1\n"), std::string::npos);
}

TEST_F(LogConfigTest, FileWithoutLoggerIsRewrittenUnchangedButCannotBeRead) {
  const std::string text = "log4cplus.rootLogger=INFO\nlast line without end";
  Write(text);
  CQnLogConfig config(Path());
  config.SetLogType(0x1);
  EXPECT_EQ(Read(), text + "\n");
  std::uint32_t bits = 0;
  ExpectAccessError([&] { config.GetLogType(&bits); }, "Error file");
}

TEST_F(LogConfigTest, UnreadableOrMissingFileIsInvalidPath) {
  ExpectAccessError([&] { CQnLogConfig config(Path()); }, "Invalid file path");
  Write(kHead + FilterLines("A", "1"));
  CQnLogConfig config(Path());
  boost::filesystem::remove(Path());
  ExpectAccessError([&] { config.SetLogType(0x1); }, "Invalid file path");
  std::uint32_t bits = 0;
  ExpectAccessError([&] { config.GetLogType(&bits); }, "Invalid file path");
  EXPECT_THROW(config.GetLogType(nullptr), CInvalidParameterError);
}

TEST_F(LogConfigTest, FailedWriteLeavesTheOldFileWhole) {
  const std::string text = kHead + FilterLines("A", "1");
  Write(text);
  CQnLogConfig config(Path());
  // The temporary file cannot be created where a folder of its name stands.
  boost::filesystem::create_directory(Path() + ".tmp" + std::to_string(getpid()));
  ExpectAccessError([&] { config.SetLogType(0x0); }, "Invalid file path");
  EXPECT_EQ(Read(), text);
}

TEST_F(LogConfigTest, FailuresReachTheHostAsInvalidAccess) {
  try {
    try {
      CQnLogConfig config(Path());
    }
    QN_CATCH_PUBLIC
    ADD_FAILURE() << "nothing thrown";
  } catch (const CNimbraException& e) {
    EXPECT_EQ(e.GetErrorCode(), -8);
    EXPECT_STREQ(e.what(), "{Invalid file path}");
  }
}

TEST(LogConfigTextTest, StripAndTrim) {
  EXPECT_EQ(CQnLogConfig::__StripLineBreaks("a\r\nb\rc\nd"), "abcd");
  EXPECT_EQ(CQnLogConfig::__Trim(" \t A B\r\n"), "A B");
  EXPECT_EQ(CQnLogConfig::__Trim(" \t\r\n"), "");
}

}  // namespace
