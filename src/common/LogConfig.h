#pragma once
// The log type: a bit mask stored as the "AcceptOnMatch" switches of filters 1 to 6 of the
// appender named by the first logger line of the log properties file (the file the log
// framework watches). Bits: 0x1, 0x10, 0x100, 0x1000, 0x10000, 0x100000; others are ignored.
// Failures are CInvalidAccessError: "Invalid file path" (file cannot be read or written) or
// "Error file" (a switch is missing). Thread-safe: the operations are serialised.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CQnLogConfig {
 public:
  // Reads the appender names from the file at strConfigPath (the log properties file when
  // empty). Throws "Invalid file path" when it cannot be read.
  explicit CQnLogConfig(const std::string& strConfigPath = std::string());

  // The process-wide instance, created on first use; a failed creation is retried next time.
  static CQnLogConfig& GetInstance();

  // Rewrites the switches of every appender found for the mask. The file is replaced as a
  // whole, so a failure leaves it unchanged.
  void SetLogType(std::uint32_t nBits);
  // Reads the mask from the first appender's switches, which must stand in order 1 to 6.
  void GetLogType(std::uint32_t* pnBits);

  const std::string& GetConfigPath() const { return m_strConfigPath; }
  const std::vector<std::string>& GetAppenderNames() const { return m_vecAppenderNames; }

  static std::string __StripLineBreaks(const std::string& strLine);
  static std::string __Trim(const std::string& strText);

 private:
  void __ProcessReadMap();
  void __BuildFilterMap(std::uint32_t nBits);
  std::vector<std::string> __ReadLines(const char* szFunction) const;
  void __WriteLines(const std::vector<std::string>& vecLines, const char* szFunction) const;

  std::string m_strConfigPath;
  std::vector<std::string> m_vecAppenderNames;
  std::map<std::string, std::string> m_mapFilter;
  std::map<std::string, std::string> m_mapRead;
  std::mutex m_lock;
};
