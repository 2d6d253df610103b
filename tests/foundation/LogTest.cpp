#include <gtest/gtest.h>
#include <log4cplus/appender.h>
#include <log4cplus/spi/loggingevent.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Helper.h"
#include "Log.h"
#include "LogConfig.h"
#include "QnException.h"
#include "TempDir.h"
#include "platform/Environment.h"
#include "platform/ServiceControl.h"
#include "platform/StringTable.h"
#include "platform/SystemVersion.h"

using vexa::platform::GetEnv;
using vexa::platform::SetEnv;

namespace {

class CaptureAppender : public log4cplus::Appender {
 public:
  struct Line {
    std::string text, file;
    int line;
    log4cplus::LogLevel level;
  };
  ~CaptureAppender() override { destructorImpl(); }
  void close() override {}
  std::vector<Line> Lines() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
  }

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& e) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.push_back({e.getMessage(), e.getFile(), e.getLine(), e.getLogLevel()});
  }

 private:
  std::mutex m_lock;
  std::vector<Line> m_lines;
};

// A temporary all-users folder holding the properties file, and a logging service whose
// state the test chooses.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_profile = GetEnv("ALLUSERSPROFILE");
    SetEnv("ALLUSERSPROFILE", m_dir.Path());
    boost::filesystem::create_directories(m_dir.Path() + "/Nimbra/cfg/log");
    WriteTextFile(m_dir.Path() + "/Nimbra/cfg/log/LogClientCfg.properties",
                  "log4cplus.logger.TESTLOG=TRACE, TESTLOG\n"
                  "log4cplus.appender.TESTLOG=log4cplus::NullAppender\n");
    SetService(false);
  }
  void TearDown() override {
    StopModuleLogging();
    vexa::platform::SetServiceControlOverride({});
    vexa::platform::ResetStringResources();
    vexa::platform::OverrideSystemVersion(std::nullopt);
    SetEnv("ALLUSERSPROFILE", m_profile);
  }
  void SetService(bool running) {
    m_running = running;
    vexa::platform::SetServiceControlOverride(
        {[this](const std::string& name) { return name == "QnLogService" && m_running; },
         [this](const std::string& name) { return m_startAccepted; }});
  }
  log4cplus::SharedAppenderPtr Capture() {
    log4cplus::SharedAppenderPtr appender(new CaptureAppender);
    GetApiLogger().addAppender(appender);
    return appender;
  }
  static std::vector<CaptureAppender::Line> LinesOf(const log4cplus::SharedAppenderPtr& a) {
    return static_cast<CaptureAppender*>(a.get())->Lines();
  }

  TempDir m_dir;
  std::optional<std::string> m_profile;
  bool m_running = false;
  bool m_startAccepted = false;
};

TEST_F(LogTest, ConfigPathUnderTheAllUsersFolder) {
  using vexa::platform::SystemVersion;
  struct Case {
    bool bProfileSet;
    SystemVersion version;
    const char* szBetween;  // what stands between the all-users folder and the log folder
  };
  const Case cases[] = {{true, {10, 0}, "/"},          {true, {6, 0}, "/"},
                        {true, {5, 1}, "/Documents/"}, {false, {10, 0}, "/"},
                        {false, {6, 1}, "/"},          {false, {5, 1}, "/Documents/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bProfileSet) + " " + std::to_string(c.version.major));
    SetEnv("ALLUSERSPROFILE", c.bProfileSet ? std::optional<std::string>(m_dir.Path()) : std::nullopt);
    vexa::platform::OverrideSystemVersion(c.version);
    const std::string base = c.bProfileSet ? m_dir.Path() : GetAllUsersProfileDir();
    const std::string expected = base + c.szBetween + "Nimbra/cfg/log/LogClientCfg.properties";
    EXPECT_EQ(GetLogConfigPath(kLogConfigFolder, kLogConfigFile), expected);
    EXPECT_EQ(GetLogConfigPath("Nimbra\\cfg\\log", kLogConfigFile), expected);
  }
}

TEST_F(LogTest, LoggerNameFromTheStringTable) {
  EXPECT_EQ(GetLoggerName(), "VEXACPP");
  vexa::platform::OverrideStringResource(104, std::string("OTHER"));
  EXPECT_EQ(GetLoggerName(), "OTHER");
  vexa::platform::OverrideStringResource(104, std::string("CUT\0REST", 8));
  EXPECT_EQ(GetLoggerName(), "CUT");
  for (const auto& missing : {std::optional<std::string>(""), std::optional<std::string>()}) {
    vexa::platform::OverrideStringResource(104, missing);
    EXPECT_EQ(CComBSTRConvertTostring(), "");
    EXPECT_EQ(GetLoggerName(), "VEXACPP");
  }
  vexa::platform::OverrideStringResource(104, std::string("bad\xC3"));
  try {
    GetLoggerName();
    FAIL() << "no exception";
  } catch (const CUnexpectedError& e) {
    EXPECT_EQ(e.GetDescription(), "WideCharToMultiByte is failed");
    EXPECT_EQ(e.GetFunction(), "CComBSTRConvertTostring");
    EXPECT_EQ(e.GetErrorCode(), -1);
  }
}

TEST_F(LogTest, ServiceChecksGoThroughTheServiceManager) {
  EXPECT_FALSE(IsLogServiceRunning());
  EXPECT_FALSE(StartLogService());
  m_startAccepted = true;
  EXPECT_TRUE(StartLogService());
  SetService(true);
  EXPECT_TRUE(IsLogServiceRunning());
}

TEST_F(LogTest, StoppedServiceMeansNoLogAndNoFormatting) {
  StartModuleLogging("TESTLOG");
  EXPECT_FALSE(IsModuleLoggingEnabled());
  int evaluated = 0;
  auto sideEffect = [&] { ++evaluated; return "x"; };
  QN_LOG_ERROR("", "[%s]", sideEffect());
  EXPECT_EQ(evaluated, 0);
}

TEST_F(LogTest, LinesCarryTheProcessTagDeviceAndPlace) {
  SetService(true);
  StartModuleLogging("TESTLOG");
  ASSERT_TRUE(IsModuleLoggingEnabled());
  const auto capture = Capture();
  QN_LOG_INFO("", "[%s]", "GetAllInterfaceInfo success!");
  const int line = __LINE__ - 1;
  QN_LOG_WARN("DEV1", "[FrameID: %d is incomplete frame!]", 7);
  QN_LOG_ERROR("", "[%s]", std::string(2000, 'z').c_str());
  const auto lines = LinesOf(capture);
  ASSERT_EQ(lines.size(), 3u);
  const std::string tag = "foundation_tests(" + std::to_string(getpid()) + ")";
  EXPECT_EQ(GetProcessTag(), tag);
  EXPECT_EQ(lines[0].text, tag + ";[DevID:] [GetAllInterfaceInfo success!]");
  EXPECT_EQ(lines[0].file, "LogTest.cpp");
  EXPECT_EQ(lines[0].line, line);
  EXPECT_EQ(lines[0].level, log4cplus::INFO_LOG_LEVEL);
  EXPECT_EQ(lines[1].text, tag + ";[DevID:DEV1] [FrameID: 7 is incomplete frame!]");
  EXPECT_EQ(lines[1].level, log4cplus::WARN_LOG_LEVEL);
  EXPECT_EQ(lines[2].text.size(), 1023u);
  StopModuleLogging();
  EXPECT_FALSE(IsModuleLoggingEnabled());
}

TEST_F(LogTest, DisabledLevelIsNotFormatted) {
  WriteTextFile(m_dir.Path() + "/Nimbra/cfg/log/LogClientCfg.properties",
                "log4cplus.logger.TESTLOG=ERROR, TESTLOG\n"
                "log4cplus.appender.TESTLOG=log4cplus::NullAppender\n");
  SetService(true);
  StartModuleLogging("TESTLOG");
  const auto capture = Capture();
  QN_LOG_TRACE("", "[%s]", "trace");
  QN_LOG_ERROR("", "[%s]", "error");
  const auto lines = LinesOf(capture);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].text.find("[error]"), std::string::npos);
}

TEST_F(LogTest, SecondStartKeepsTheFirstName) {
  SetService(true);
  StartModuleLogging("TESTLOG");
  StartModuleLogging("OTHER");
  EXPECT_EQ(GetApiLogger().getName(), "TESTLOG");
  StopModuleLogging();
  StartModuleLogging("OTHER");  // a new start after a stop takes the new name
  EXPECT_EQ(GetApiLogger().getName(), "OTHER");
}

TEST_F(LogTest, MissingConfigurationFileIsLeftToTheFramework) {
  boost::filesystem::remove(m_dir.Path() + "/Nimbra/cfg/log/LogClientCfg.properties");
  SetService(true);
  StartModuleLogging("TESTLOG");
  EXPECT_TRUE(IsModuleLoggingEnabled());
  QN_LOG_ERROR("", "[%s]", "goes nowhere");
}

TEST_F(LogTest, LogTypeCallsLogTheirOutcome) {
  SetService(true);
  StartModuleLogging("TESTLOG");
  const auto capture = Capture();
  // A file of its own, so that the framework's watch never sees these rewrites.
  const std::string path = m_dir.File("switches.properties");
  std::string text = "log4cplus.logger.A=TRACE, A\n";
  for (int n = 1; n <= 6; ++n)
    text += "log4cplus.appender.A.filters." + std::to_string(n) + ".AcceptOnMatch=0\n";
  WriteTextFile(path, text);
  CQnLogConfig config(path);
  std::uint32_t bits = 0;
  config.SetLogType(0x1);
  config.GetLogType(&bits);
  WriteTextFile(path, "log4cplus.logger.A=TRACE, A\n");
  EXPECT_THROW(config.SetLogType(0x1), CInvalidAccessError);
  boost::filesystem::remove(path);
  EXPECT_THROW(config.GetLogType(&bits), CInvalidAccessError);

  const std::pair<const char*, log4cplus::LogLevel> expected[] = {
      {"[SetLogType success!]", log4cplus::INFO_LOG_LEVEL},
      {"[GetLogType success!]", log4cplus::INFO_LOG_LEVEL},
      {"[Error file]", log4cplus::ERROR_LOG_LEVEL},
      {"[Invalid file path]", log4cplus::ERROR_LOG_LEVEL}};
  const auto lines = LinesOf(capture);
  ASSERT_EQ(lines.size(), std::size(expected));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].text, std::string(GetProcessTag()) + ";[DevID:] " + expected[i].first);
    EXPECT_EQ(lines[i].level, expected[i].second);
  }
}

TEST(ProcessTagTest, FileNameAndProcessId) {
  EXPECT_EQ(BuildProcessTag(std::string("/opt/app/grab.exe"), 42), "grab.exe(42)");
  EXPECT_EQ(BuildProcessTag(std::string("grab"), 7), "grab(7)");
  EXPECT_EQ(BuildProcessTag(std::nullopt, 42), std::nullopt);
  EXPECT_EQ(BuildProcessTag("/" + std::string(400, 'n'), 1)->size(), 255u);
}

}  // namespace
