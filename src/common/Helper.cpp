/*
 * Formats and splits text, converts IPv4 and MAC addresses, widens UTF-8 and finds the all-users
 * folder, keeping no state between calls. Address checking runs in two passes: a strict scan of
 * the dotted form, then the conversion to a number, which itself checks little beyond the length
 * of a part. The folder functions build on each other, and the sub-folder one creates on disk what
 * is missing.
 */
#include "Helper.h"

#include <boost/filesystem.hpp>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/Environment.h"
#include "platform/SystemVersion.h"
#include "platform/TextCodec.h"

namespace {

constexpr std::size_t kFormatBufferSize = 1024;

// The leading decimal digits of a part of at most three characters.
std::uint32_t PartValue(const char* szPart, std::size_t nLength) {
  std::uint32_t nValue = 0;
  for (std::size_t i = 0; i < nLength && std::isdigit(static_cast<unsigned char>(szPart[i])); ++i)
    nValue = nValue * 10 + static_cast<std::uint32_t>(szPart[i] - '0');
  return nValue;
}

// The dotted parts of the text, each a run of up to three digits; false on any other form.
bool ScanIPParts(const char* szText) {
  std::size_t nPartLength = 0;
  std::uint32_t nPartValue = 0;
  int nParts = 0;
  // The terminating NUL is handled like a dot, so the last part goes through the same checks
  // before the scan succeeds.
  for (const char* p = szText;; ++p) {
    if (std::isdigit(static_cast<unsigned char>(*p))) {
      if (++nPartLength > 3) return false;
      nPartValue = nPartValue * 10 + static_cast<std::uint32_t>(*p - '0');
      continue;
    }
    // A separator without digits before it is refused, which covers "", "1..2" and "1.2.".
    if (nPartLength == 0 || (*p != '.' && *p != '\0') || nPartValue > 255) return false;
    if (++nParts > 4 || (nParts == 4 && nPartValue >= 255)) return false;
    if (*p == '\0') return true;
    nPartLength = 0;
    nPartValue = 0;
  }
}

}  // namespace

std::string FormatStringV(const char* szFormat, va_list args) {
  if (szFormat == nullptr) return std::string();
  char buffer[kFormatBufferSize] = {};
  // Uses up args; the caller still owes the va_end and must not read from args again.
  std::vsnprintf(buffer, sizeof buffer, szFormat, args);
  return std::string(buffer);
}

std::string FormatString(const char* szFormat, ...) {
  va_list args;
  va_start(args, szFormat);
  std::string strResult = FormatStringV(szFormat, args);
  va_end(args);
  return strResult;
}

std::vector<std::string> SplitString(const std::string& strText, const std::string& strDelimiter) {
  std::vector<std::string> vecResult;
  if (strText.empty()) return vecResult;
  if (strDelimiter.empty()) return {strText};
  // The added delimiter closes the last piece, so the loop needs no tail case: "a;;b" becomes
  // "a;;b;", with hits at 1, 2 and 4 giving a, an empty piece that is skipped, and b.
  const std::string strCopy = strText + strDelimiter;
  std::size_t nPos = 0;
  for (std::size_t nFound; (nFound = strCopy.find(strDelimiter, nPos)) != std::string::npos;
       nPos = nFound + strDelimiter.size()) {
    if (nFound > nPos) vecResult.push_back(strCopy.substr(nPos, nFound - nPos));
  }
  return vecResult;
}

bool CheckIPAddress(const char* szText) {
  if (szText == nullptr || !ScanIPParts(szText)) return false;
  // Converted after the scan, so each part is 255 at most and the shifted parts cannot overlap.
  // "10.1" gives 0x0A010000, that is 10.1.0.0.
  const std::uint32_t nValue = IPStringToUInt(szText);
  return nValue != 0 && nValue != 0xFFFFFFFFu && GetIPFirstOctet(nValue) != 0;
}

std::uint32_t IPStringToUInt(const char* szText) {
  if (szText == nullptr || *szText == '\0') return 0;
  const std::size_t nLength = std::strlen(szText);
  std::uint32_t nValue = 0;
  int nShift = 24;
  for (std::size_t nPos = 0; nPos < nLength;) {
    const char* szDot = std::strchr(szText + nPos, '.');
    const std::size_t nEnd = szDot != nullptr ? static_cast<std::size_t>(szDot - szText) : nLength;
    if (nEnd - nPos > 3) return 0;
    nValue += PartValue(szText + nPos, nEnd - nPos) << nShift;
    nShift = nShift == 0 ? 24 : nShift - 8;
    nPos = nEnd + 1;
  }
  return nValue;
}

int GetIPFirstOctet(std::uint32_t nValue) { return static_cast<int>(nValue >> 24); }

// Written digit by digit: a discovery formats four addresses and two MACs per device.
std::string IPToString(std::uint32_t nValue) {
  // Four parts of three digits and three dots need 15 characters; no NUL is written, as the string
  // is built from the two pointers.
  char szText[16];
  char* p = szText;
  for (int nShift = 24; nShift >= 0; nShift -= 8) {
    const unsigned nOctet = (nValue >> nShift) & 0xFF;
    if (nOctet >= 100) *p++ = static_cast<char>('0' + nOctet / 100);
    // Tests the whole octet, not the digit, so the inner zero of 105 is kept.
    if (nOctet >= 10) *p++ = static_cast<char>('0' + nOctet / 10 % 10);
    *p++ = static_cast<char>('0' + nOctet % 10);
    if (nShift != 0) *p++ = '.';
  }
  return std::string(szText, p);
}

std::string MacToString(std::uint64_t nValue) {
  static const char kHex[] = "0123456789ABCDEF";
  // Six digit pairs and five dashes; the loop overwrites the digit places and leaves the dashes at
  // 2, 5, 8, 11 and 14.
  std::string strText(17, '-');
  for (int i = 0; i < 6; ++i) {
    const unsigned nByte = static_cast<unsigned>((nValue >> (40 - 8 * i)) & 0xFF);
    strText[3 * i] = kHex[nByte >> 4];
    strText[3 * i + 1] = kHex[nByte & 0xF];
  }
  return strText;
}

bool StringToWString(const std::string& strText, std::wstring& wstrResult) {
  std::wstring wstrConverted;
  if (strText.empty() || !vexa::platform::Utf8ToWide(strText.data(), strText.size(), wstrConverted))
    return false;
  // Counts bytes, not characters: a two-byte letter alone gives one wide character and one NUL.
  wstrConverted.resize(strText.size(), L'\0');
  wstrResult = std::move(wstrConverted);
  return true;
}

std::string GetAllUsersProfileDir() {
  using vexa::platform::GetEnv;
  if (auto strProfile = GetEnv("ALLUSERSPROFILE")) return *strProfile;
  if (auto strHome = GetEnv("HOME"); strHome && !strHome->empty())
    return vexa::platform::JoinPath(*strHome, ".local/share");
  return "/var/lib";
}

std::string GetAllUsersSubDir(const std::string& strSubPath) {
  std::string strRelative = strSubPath;
  for (char& c : strRelative)
    if (c == '\\') c = vexa::platform::kPathSeparator;
  const std::string strPath = vexa::platform::JoinPath(GetAllUsersProfileDir(), strRelative);
  boost::system::error_code ec;
  // An error while looking counts as "not there", so the creation is tried and reports the trouble
  // by throwing.
  if (!boost::filesystem::exists(strPath, ec) && !boost::filesystem::create_directories(strPath))
    return std::string();
  return strPath;
}

bool IsWin7OrLater() {
  const vexa::platform::SystemVersion v = vexa::platform::GetSystemVersion();
  return v.major > 6 || (v.major == 6 && v.minor > 0);
}
