/*
 * Reads and rewrites the AcceptOnMatch switches of the log properties file, presenting six of them
 * as bits of one number. Construction collects the names found on logger lines; these names then
 * form the appender keys that setting and getting look for, so an appender has to bear the name of
 * its logger. Setting changes the switches of every collected name, while getting reports those of
 * the first. Both read the file afresh under the lock, and file trouble is logged and thrown as
 * CInvalidAccessError.
 */
#include "LogConfig.h"

#include <boost/filesystem.hpp>
#include <cstdio>
#include <fstream>
#include <set>

#include "Log.h"
#include "QnException.h"
#include "platform/Process.h"

namespace {

constexpr const char* kAppenderPrefix = "log4cplus.appender.";
constexpr const char* kLoggerPrefix = "log4cplus.logger.";
constexpr int kFilterCount = 6;

struct FilterSwitch {
  std::uint32_t nBit;
  const char* szSuffix;
};
// One hex digit per filter: 0x101 switches filters 1 and 3 on and the other four off.
constexpr FilterSwitch kFilters[kFilterCount] = {
    {0x1, ".filters.1.AcceptOnMatch"},     {0x10, ".filters.2.AcceptOnMatch"},
    {0x100, ".filters.3.AcceptOnMatch"},   {0x1000, ".filters.4.AcceptOnMatch"},
    {0x10000, ".filters.5.AcceptOnMatch"}, {0x100000, ".filters.6.AcceptOnMatch"}};

bool BeginsWith(const std::string& strLine, const std::string& strKey) {
  return strLine.compare(0, strKey.size(), strKey) == 0;
}

[[noreturn]] void ThrowFileError(const char* szText, const char* szFunction) {
  QN_LOG_ERROR("", "[%s]", szText);
  QN_THROW(CInvalidAccessError, szText, szFunction);
}

// Removes each occurrence and searches again from the start, so a match formed by a removal goes
// too: "\r\r\n\n" ends up empty. strFrom must not be empty, or the loop would never end.
std::string ReplaceAll(std::string strText, const std::string& strFrom) {
  for (std::size_t nPos; (nPos = strText.find(strFrom)) != std::string::npos;)
    strText.erase(nPos, strFrom.size());
  return strText;
}

}  // namespace

CQnLogConfig::CQnLogConfig(const std::string& strConfigPath)
    : m_strConfigPath(strConfigPath.empty() ? GetLogConfigPath(kLogConfigFolder, kLogConfigFile)
                                            : strConfigPath) {
  __ProcessReadMap();
}

CQnLogConfig& CQnLogConfig::GetInstance() {
  static std::mutex s_lock;
  static std::unique_ptr<CQnLogConfig> s_pInstance;  // kept to the end of the process
  std::lock_guard<std::mutex> guard(s_lock);
  // If the constructor throws, the pointer stays empty and the next call tries again.
  if (!s_pInstance) s_pInstance = std::make_unique<CQnLogConfig>();
  return *s_pInstance;
}

std::string CQnLogConfig::__StripLineBreaks(const std::string& strLine) {
  return ReplaceAll(ReplaceAll(ReplaceAll(strLine, "\r\n"), "\r"), "\n");
}

std::string CQnLogConfig::__Trim(const std::string& strText) {
  static const char* const kBlanks = " \t\n\r";
  const std::size_t nFirst = strText.find_first_not_of(kBlanks);
  if (nFirst == std::string::npos) return std::string();
  return strText.substr(nFirst, strText.find_last_not_of(kBlanks) - nFirst + 1);
}

std::vector<std::string> CQnLogConfig::__ReadLines(const char* szFunction) const {
  // Binary mode leaves the "\r" of a "\r\n" ending on the line, where __StripLineBreaks removes
  // it; __WriteLines then ends each line with "\n" alone.
  std::ifstream file(m_strConfigPath, std::ios::in | std::ios::binary);
  if (!file.is_open()) ThrowFileError("Invalid file path", szFunction);
  std::vector<std::string> vecLines;
  for (std::string strLine; std::getline(file, strLine);)
    vecLines.push_back(__StripLineBreaks(strLine));
  if (file.bad()) ThrowFileError("Invalid file path", szFunction);
  return vecLines;
}

void CQnLogConfig::__WriteLines(const std::vector<std::string>& vecLines,
                                const char* szFunction) const {
  // Written beside the file and renamed over it: the watched file is never seen half-written.
  const std::string strTemp =
      m_strConfigPath + ".tmp" + std::to_string(vexa::platform::ProcessId());
  {
    std::ofstream file(strTemp, std::ios::out | std::ios::binary | std::ios::trunc);
    if (file.is_open()) {
      for (const std::string& strLine : vecLines) file << strLine << '\n';
      file.close();
    }
    // One test covers a failed open, write or close, since each leaves the stream in a failed
    // state.
    if (!file) {
      std::remove(strTemp.c_str());
      ThrowFileError("Invalid file path", szFunction);
    }
  }
  boost::system::error_code ec;  // keep the file's permissions; best effort
  // Done before the rename, which puts the new file with its own permissions in place of the old
  // one.
  const auto perms = boost::filesystem::status(m_strConfigPath, ec).permissions();
  if (!ec) boost::filesystem::permissions(strTemp, perms, ec);
  if (std::rename(strTemp.c_str(), m_strConfigPath.c_str()) != 0) {
    std::remove(strTemp.c_str());
    ThrowFileError("Invalid file path", szFunction);
  }
}

void CQnLogConfig::__ProcessReadMap() {
  const std::string strPrefix = kLoggerPrefix;
  for (const std::string& strLine : __ReadLines("CQnLogConfig::__ProcessReadMap")) {
    const std::size_t nPrefix = strLine.rfind(strPrefix);
    if (nPrefix == std::string::npos) continue;
    // In "log4cplus.logger.VEXACPP=INFO" the name starts at 17 and "=" stands at 24, giving
    // "VEXACPP". An "=" at or before the name's start means there is no name, and the line is
    // skipped.
    const std::size_t nNameStart = nPrefix + strPrefix.size();
    const std::size_t nEquals = strLine.find('=');
    if (nEquals == std::string::npos || nEquals <= nNameStart) continue;
    m_vecAppenderNames.push_back(__Trim(strLine.substr(nNameStart, nEquals - nNameStart)));
  }
  // Without a name no keys are made, and GetLogType refuses the empty map.
  if (m_vecAppenderNames.empty()) return;
  for (const FilterSwitch& filter : kFilters)
    m_mapRead.emplace(kAppenderPrefix + m_vecAppenderNames.front() + filter.szSuffix + "=", "0");
}

void CQnLogConfig::__BuildFilterMap(std::uint32_t nBits) {
  for (const std::string& strName : m_vecAppenderNames)
    for (const FilterSwitch& filter : kFilters)
      m_mapFilter.emplace(kAppenderPrefix + strName + filter.szSuffix,
                          (nBits & filter.nBit) != 0 ? "1" : "0");
}

void CQnLogConfig::SetLogType(std::uint32_t nBits) {
  static const char* const kFunction = "CQnLogConfig::SetLogType";
  std::lock_guard<std::mutex> guard(m_lock);
  // Emptied first because emplace keeps an existing entry, so values from an earlier call would
  // survive.
  m_mapFilter.clear();
  __BuildFilterMap(nBits);
  std::vector<std::string> vecLines = __ReadLines(kFunction);
  std::set<std::string> setReplaced;  // distinct keys, so a doubled line cannot hide a missing one
  for (std::string& strLine : vecLines) {
    if (setReplaced.size() == m_mapFilter.size()) break;
    for (const auto& [strKey, strValue] : m_mapFilter) {
      // The key carries no "=" here, so a line with blanks before its "=" matches too and is
      // rewritten without them.
      if (!BeginsWith(strLine, strKey)) continue;
      strLine = strKey + "=" + strValue;
      setReplaced.insert(strKey);
      break;
    }
  }
  // Thrown before anything is written: a file lacking even one expected switch stays as it was.
  if (setReplaced.size() < m_mapFilter.size()) ThrowFileError("Error file", kFunction);
  __WriteLines(vecLines, kFunction);
  QN_LOG_INFO("", "[%s]", "SetLogType success!");
}

void CQnLogConfig::GetLogType(std::uint32_t* pnBits) {
  static const char* const kFunction = "CQnLogConfig::GetLogType";
  std::lock_guard<std::mutex> guard(m_lock);
  if (pnBits == nullptr) QN_THROW(CInvalidParameterError, "NULL Pointer", kFunction);
  const std::vector<std::string> vecLines = __ReadLines(kFunction);
  // Without a logger line the file holds no switches to read.
  if (m_mapRead.empty()) ThrowFileError("Error file", kFunction);
  std::size_t nNext = 0;
  // nNext never goes back, so the file must hold the switches in the map's order; other lines may
  // stand between them. *pnBits is set after the last check and keeps its value when an error is
  // thrown.
  for (auto& [strKey, strValue] : m_mapRead) {
    while (nNext < vecLines.size() && !BeginsWith(vecLines[nNext], strKey)) ++nNext;
    if (nNext == vecLines.size()) ThrowFileError("Error file", kFunction);
    // Takes all that follows the first "=" untrimmed; exactly "1" counts as on below.
    strValue = vecLines[nNext].substr(vecLines[nNext].find('=') + 1);
    ++nNext;
  }
  std::uint32_t nBits = 0;
  for (const FilterSwitch& filter : kFilters) {
    // Must be spelled as in __ProcessReadMap, with the closing "=", or the lookup would add an
    // empty entry and read the switch as off.
    const std::string strKey = kAppenderPrefix + m_vecAppenderNames.front() + filter.szSuffix + "=";
    if (m_mapRead[strKey] == "1") nBits |= filter.nBit;
  }
  *pnBits = nBits;
  QN_LOG_INFO("", "[%s]", "GetLogType success!");
}
