#pragma once
// Turns the module log on for one test (a logging service that runs, a configuration in a
// temporary all-users folder) and collects the lines of every level; logging is stopped again
// afterwards.
#include <log4cplus/appender.h>
#include <log4cplus/loglevel.h>
#include <log4cplus/spi/loggingevent.h>
#include <stdlib.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Log.h"
#include "platform/Environment.h"
#include "platform/ServiceControl.h"

class LogCapture {
 public:
  LogCapture() {
    char szTemplate[] = "/tmp/vexa-log-XXXXXX";
    m_strDir = mkdtemp(szTemplate);
    boost::filesystem::create_directories(m_strDir + "/Nimbra/cfg/log");
    std::ofstream(m_strDir + "/Nimbra/cfg/log/LogClientCfg.properties")
        << "log4cplus.logger." << GetLoggerName() << "=TRACE, CAPTURE\n"
        << "log4cplus.appender.CAPTURE=log4cplus::NullAppender\n";
    const std::optional<std::string> strProfile = vexa::platform::GetEnv("ALLUSERSPROFILE");
    vexa::platform::SetEnv("ALLUSERSPROFILE", m_strDir);
    vexa::platform::SetServiceControlOverride({[](const std::string&) { return true; },
                                               [](const std::string&) { return true; }});
    StartModuleLogging(GetLoggerName());
    vexa::platform::SetEnv("ALLUSERSPROFILE", strProfile);
    m_appender = log4cplus::SharedAppenderPtr(new Appender);
    GetApiLogger().addAppender(m_appender);
  }
  ~LogCapture() {
    GetApiLogger().removeAppender(m_appender);
    StopModuleLogging();
    vexa::platform::SetServiceControlOverride({});
    boost::system::error_code error;
    boost::filesystem::remove_all(m_strDir, error);
  }
  // Every line so far, each "<tag>;[DevID:<id>] <text>".
  std::vector<std::string> Lines() { return static_cast<Appender*>(m_appender.get())->Lines(); }
  // The lines of one level only (log4cplus::ERROR_LOG_LEVEL, ...).
  std::vector<std::string> Lines(int nLevel) { return static_cast<Appender*>(m_appender.get())->Lines(nLevel); }

 private:
  class Appender : public log4cplus::Appender {
   public:
    ~Appender() override { destructorImpl(); }
    void close() override {}
    std::vector<std::string> Lines() {
      std::lock_guard<std::mutex> guard(m_lock);
      return m_lines;
    }
    std::vector<std::string> Lines(int nLevel) {
      std::lock_guard<std::mutex> guard(m_lock);
      std::vector<std::string> vecLines;
      for (std::size_t i = 0; i < m_lines.size(); ++i)
        if (m_levels[i] == nLevel) vecLines.push_back(m_lines[i]);
      return vecLines;
    }

   protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override {
      std::lock_guard<std::mutex> guard(m_lock);
      m_lines.push_back(event.getMessage());
      m_levels.push_back(event.getLogLevel());
    }

   private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
    std::vector<int> m_levels;
  };

  std::string m_strDir;
  log4cplus::SharedAppenderPtr m_appender;
};
