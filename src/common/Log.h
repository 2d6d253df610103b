#pragma once
// The diagnostic log: log4cplus, configured by the properties file under the all-users
// folder, and running only while the logging service runs. Start and stop belong to the
// factory's initialisation, shutdown and log-type calls; log sites on any thread use the
// QN_LOG_* macros, which do nothing (not even format) while logging is off or the level is
// disabled.
#include <log4cplus/logger.h>

#include <cstdint>
#include <optional>
#include <string>

#include "SourceFile.h"

inline constexpr const char* kLogServiceName = "QnLogService";
inline constexpr const char* kLogConfigFolder = "Nimbra/cfg/log";
inline constexpr const char* kLogConfigFile = "LogClientCfg.properties";
inline constexpr const char* kDefaultLoggerName = "VEXACPP";
inline constexpr unsigned kLogWatchPeriodMs = 3000;

// Whether the logging service runs; false on any failure. Never throws.
bool IsLogServiceRunning();
// Asks for the logging service to start; true when the request was accepted. Never throws.
bool StartLogService();
// All-users folder (+ "/Documents" on systems older than 6) + "/" + folder + "/" + file.
std::string GetLogConfigPath(const std::string& strFolder, const std::string& strFile);
// A string resource up to its first NUL ("" when missing or empty). Throws CUnexpectedError
// "WideCharToMultiByte is failed" (with szFunction) when it is not valid text.
std::string ReadStringResource(unsigned nId, const char* szFunction);
// String resource 104 ("" when missing or empty). Throws CUnexpectedError
// "WideCharToMultiByte is failed" when it is not valid text.
std::string CComBSTRConvertTostring();
// CComBSTRConvertTostring(), or "VEXACPP" when that is empty.
std::string GetLoggerName();
// Starts logging when the service runs and logging is off; otherwise does nothing.
void StartModuleLogging(const std::string& strLoggerName);
// Stops logging and shuts the log framework's loggers down. Never throws.
void StopModuleLogging();
// The logger of the stored name (the root logger's name before the first start).
log4cplus::Logger GetApiLogger();

bool IsModuleLoggingEnabled();
// "<executable file name>(<pid>)", the first field of every line; "" before the first start.
// The text lives to the end of the process.
const char* GetProcessTag();
// The tag for an executable path (folders dropped) and process id; nothing without a path.
std::optional<std::string> BuildProcessTag(const std::optional<std::string>& strExePath,
                                           std::uint32_t nProcessId);

// One log line "<tag>;[DevID:<szDevID>] " + the formatted rest, cut to 1023 characters,
// written when logging is on and the level enabled. Never throws.
void WriteLogLine(int nLevel, const char* szFile, int nLine, const char* szDevID,
                  const char* szFormat, ...) __attribute__((format(printf, 5, 6)));

#define QN_LOG(nLevel, szDevID, ...)                                          \
  do {                                                                        \
    if (IsModuleLoggingEnabled())                                             \
      WriteLogLine((nLevel), QN_SOURCE_FILE, __LINE__, (szDevID), __VA_ARGS__); \
  } while (0)
#define QN_LOG_TRACE(szDevID, ...) QN_LOG(log4cplus::TRACE_LOG_LEVEL, szDevID, __VA_ARGS__)
#define QN_LOG_INFO(szDevID, ...) QN_LOG(log4cplus::INFO_LOG_LEVEL, szDevID, __VA_ARGS__)
#define QN_LOG_WARN(szDevID, ...) QN_LOG(log4cplus::WARN_LOG_LEVEL, szDevID, __VA_ARGS__)
#define QN_LOG_ERROR(szDevID, ...) QN_LOG(log4cplus::ERROR_LOG_LEVEL, szDevID, __VA_ARGS__)
