/*
 * Runs the module's log4cplus logging: a start loads the configuration and watches it for changes,
 * a stop undoes that, and log sites in between write one bounded line each. They share one
 * process-wide state object. Start and stop hold its mutex, while log sites normally go through
 * its atomics and need no lock of it. The enabled flag is raised last on a start and lowered first
 * on a stop. Writing, stopping and the service queries swallow exceptions; starting does not.
 */
#include "Log.h"

#include <log4cplus/configurator.h>
#include <log4cplus/config.hxx>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

#include "Helper.h"
#include "QnException.h"
#include "platform/Environment.h"
#include "platform/Process.h"
#include "platform/ServiceControl.h"
#include "platform/StringTable.h"
#include "platform/SystemVersion.h"
#include "platform/TextCodec.h"

namespace {

constexpr std::size_t kLineBufferSize = 1024;
constexpr std::size_t kProcessTagSize = 256;

struct LogState {
  std::mutex lock;  // guards the fields below; log sites read them briefly
  std::string strLoggerName;
  std::unique_ptr<const std::string> pProcessTag;  // set once, so readers keep no lock
  std::atomic<const char*> szProcessTag{""};
  std::unique_ptr<log4cplus::ConfigureAndWatchThread> pWatch;
  std::atomic<bool> bEnabled{false};
  // The logger of the stored name, taken once per start, so that log sites read it without a
  // lock (std::atomic_load / std::atomic_store).
  std::shared_ptr<const log4cplus::Logger> pLogger;
};

// Never destroyed, so a log call made during static destruction still finds a valid state.
LogState& TheState() {
  static LogState* const s_pState = new LogState();  // lives as long as the process
  return *s_pState;
}

void InitializeFramework() {
  static std::once_flag s_once;
  // If the initialisation throws, the flag stays unset and the next start tries again.
  std::call_once(s_once, [] { log4cplus::initialize(); });
}

std::string ReplaceBackslashes(std::string strPath) {
  for (char& c : strPath)
    if (c == '\\') c = vexa::platform::kPathSeparator;
  return strPath;
}

}  // namespace

bool IsLogServiceRunning() {
  try {
    return vexa::platform::IsServiceRunning(kLogServiceName);
  } catch (...) {
    return false;
  }
}

bool StartLogService() {
  try {
    return vexa::platform::StartService(kLogServiceName);
  } catch (...) {
    return false;
  }
}

std::string GetLogConfigPath(const std::string& strFolder, const std::string& strFile) {
  using vexa::platform::JoinPath;
  std::string strBase = GetAllUsersProfileDir();
  if (vexa::platform::GetSystemVersion().major < 6) strBase = JoinPath(strBase, "Documents");
  // Backslashes are turned in the folder only; the file name is joined as it stands.
  return JoinPath(JoinPath(strBase, ReplaceBackslashes(strFolder)), strFile);
}

std::string ReadStringResource(unsigned nId, const char* szFunction) {
  const std::optional<std::string> strEntry = vexa::platform::LoadStringResource(nId);
  if (!strEntry || strEntry->empty()) return std::string();
  // Without a NUL, find gives npos and substr takes the whole entry.
  const std::string strText = strEntry->substr(0, strEntry->find('\0'));
  if (strText.empty()) return std::string();
  // The conversion serves as a validity check; the wide text is dropped and the original bytes are
  // returned.
  std::wstring wstrCheck;
  if (!vexa::platform::Utf8ToWide(strText.data(), strText.size(), wstrCheck))
    QN_THROW(CUnexpectedError, "WideCharToMultiByte is failed", szFunction);
  return strText;
}

std::string CComBSTRConvertTostring() { return ReadStringResource(104, "CComBSTRConvertTostring"); }

std::string GetLoggerName() {
  std::string strName = CComBSTRConvertTostring();
  return strName.empty() ? std::string(kDefaultLoggerName) : strName;
}

std::optional<std::string> BuildProcessTag(const std::optional<std::string>& strExePath,
                                           std::uint32_t nProcessId) {
  if (!strExePath) return std::nullopt;
  const std::size_t nSlash = strExePath->find_last_of(vexa::platform::kPathSeparator);
  const std::string strFile = nSlash == std::string::npos ? *strExePath : strExePath->substr(nSlash + 1);
  char szTag[kProcessTagSize] = {};
  // "/opt/app/viewer" with process 4711 gives "viewer(4711)". The tag is cut to 255 characters, so
  // a very long file name loses the id at its end.
  std::snprintf(szTag, sizeof szTag, "%s(%d)", strFile.c_str(), static_cast<int>(nProcessId));
  return std::string(szTag);
}

void StartModuleLogging(const std::string& strLoggerName) {
  InitializeFramework();
  LogState& state = TheState();
  std::lock_guard<std::mutex> guard(state.lock);
  // Tested under the lock, so two starts at once cannot both create a watch thread.
  if (state.bEnabled.load() || !IsLogServiceRunning()) return;
  state.strLoggerName = strLoggerName;
  // Built once and kept over later stops and starts, because log sites hold the bare pointer to
  // its text.
  if (!state.pProcessTag) {
    auto strTag = BuildProcessTag(vexa::platform::ExecutablePath(), vexa::platform::ProcessId());
    if (strTag) {
      state.pProcessTag = std::make_unique<const std::string>(std::move(*strTag));
      state.szProcessTag.store(state.pProcessTag->c_str());
    }
  }
  const std::string strPath = GetLogConfigPath(kLogConfigFolder, kLogConfigFile);
  // A missing or unreadable file is reported by the framework's own configurator.
  state.pWatch = std::make_unique<log4cplus::ConfigureAndWatchThread>(strPath, kLogWatchPeriodMs);
  // Needs the atomic store, since GetApiLogger reads this pointer without taking the state's lock.
  std::atomic_store(&state.pLogger, std::shared_ptr<const log4cplus::Logger>(
                                         std::make_shared<log4cplus::Logger>(log4cplus::Logger::getInstance(strLoggerName))));
  // Raised last: whoever sees the flag set finds the tag and the logger in place. If a step above
  // throws, logging stays off and a later start can try again.
  state.bEnabled.store(true);
}

void StopModuleLogging() {
  try {
    LogState& state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.bEnabled.load()) {
      // Lowered before anything is taken down, so new log calls turn back early; one already past
      // the check works on its own copy of the logger.
      state.bEnabled.store(false);
      std::atomic_store(&state.pLogger, std::shared_ptr<const log4cplus::Logger>());
      state.pWatch.reset();
      log4cplus::threadCleanup();
    }
    // Runs even when logging was off.
    log4cplus::Logger::shutdown();
  } catch (...) {
  }
}

log4cplus::Logger GetApiLogger() {
  LogState& state = TheState();
  // The local shared pointer keeps the logger alive while it is copied, even if a stop clears the
  // stored one meanwhile.
  if (const std::shared_ptr<const log4cplus::Logger> pLogger = std::atomic_load(&state.pLogger)) return *pLogger;
  std::string strName;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    strName = state.strLoggerName;
  }
  return log4cplus::Logger::getInstance(strName);
}

// The acquire pairs with the store in StartModuleLogging, making the logger and tag stored before
// it visible here.
bool IsModuleLoggingEnabled() { return TheState().bEnabled.load(std::memory_order_acquire); }

const char* GetProcessTag() { return TheState().szProcessTag.load(); }

void WriteLogLine(int nLevel, const char* szFile, int nLine, const char* szDevID,
                  const char* szFormat, ...) {
  try {
    // Checked again although the macros test it, because a stop may come between and the function
    // can be called directly.
    if (!IsModuleLoggingEnabled() || szFormat == nullptr) return;
    const log4cplus::Logger logger = GetApiLogger();
    if (!logger.isEnabledFor(nLevel)) return;
    char szLine[kLineBufferSize] = {};
    // Returns the length the prefix needed, not what fitted. Tag "viewer(4711)" and device "A1"
    // need 24 characters, leaving 1000 bytes, or 999 characters and the NUL, for the message.
    const int nPrefix = std::snprintf(szLine, sizeof szLine, "%s;[DevID:%s] ",
                                      GetProcessTag(), szDevID != nullptr ? szDevID : "");
    // A prefix that fills the buffer, or a formatting error, skips the message; the line is still
    // written with what the buffer holds.
    if (nPrefix >= 0 && static_cast<std::size_t>(nPrefix) < sizeof szLine - 1) {
      va_list args;
      va_start(args, szFormat);
      std::vsnprintf(szLine + nPrefix, sizeof szLine - static_cast<std::size_t>(nPrefix), szFormat, args);
      va_end(args);
    }
    // The level was tested above, so the unconditional call is enough.
    logger.forcedLog(nLevel, szLine, szFile, nLine, "");
  } catch (...) {
    // A log line never makes the operation fail.
  }
}
