#include "FeatureFileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwchar>

#include "Helper.h"
#include "Log.h"
#include "QnException.h"
#include "platform/TextCodec.h"

bool NarrowPathToFilePath(const VexaCPP::qnstring& strPath, std::string& strFilePath) {
  const std::string strText(strPath.c_str());
  std::wstring wstrCheck;
  if (!StringToWString(strText, wstrCheck)) return false;
  strFilePath = strText;
  return true;
}

bool WidePathToFilePath(const wchar_t* szPath, std::string& strFilePath) {
  return vexa::platform::WideToUtf8(szPath, std::wcslen(szPath), strFilePath);
}

namespace {

bool WriteAll(int fd, const std::string& strText) {
  const char* p = strText.data();
  std::size_t nLeft = strText.size();
  while (nLeft > 0) {
    const ssize_t n = ::write(fd, p, nLeft);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    nLeft -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

EFileWrite ReplaceFileContents(const std::string& strPath, const std::string& strText) noexcept {
  try {
    if (strPath.empty()) return EFileWrite::CannotOpen;
    struct stat st {};
    const bool bExists = ::stat(strPath.c_str(), &st) == 0;
    if (bExists) {
      // The target must be writable, as an open for writing would ask, without touching it.
      const int fd = ::open(strPath.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return EFileWrite::CannotOpen;
      ::close(fd);
    }
    const std::size_t nSlash = strPath.rfind('/');
    const std::string strDir = nSlash == std::string::npos ? std::string(".") : strPath.substr(0, nSlash + 1);
    const std::string strBase = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    // Created with the caller's umask, as the file itself would be.
    static std::atomic<unsigned> s_nCounter{0};
    const std::string strTemp = strDir + (nSlash == std::string::npos ? "/." : ".") + strBase + ".tmp" +
                                std::to_string(::getpid()) + "-" + std::to_string(s_nCounter++);
    const int fd = ::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return bExists ? EFileWrite::WriteFailed : EFileWrite::CannotOpen;
    bool bOk = !bExists || ::fchmod(fd, st.st_mode & 07777) == 0;
    bOk = bOk && WriteAll(fd, strText);
    bOk = (::close(fd) == 0) && bOk;
    bOk = bOk && ::rename(strTemp.c_str(), strPath.c_str()) == 0;
    if (!bOk) {
      ::unlink(strTemp.c_str());
      return EFileWrite::WriteFailed;
    }
    return EFileWrite::Written;
  } catch (...) {
    return EFileWrite::WriteFailed;
  }
}

void WriteConfigText(const std::string& strPath, const std::string& strText, const char* szCannotOpen,
                     const std::string& strDeviceID, const char* szFunction) {
  switch (ReplaceFileContents(strPath, strText)) {
    case EFileWrite::Written:
      return;
    case EFileWrite::CannotOpen:
      QN_LOG_ERROR(strDeviceID.c_str(), "[%s]", szCannotOpen);
      QN_THROW(CUnexpectedError, szCannotOpen, szFunction);
    case EFileWrite::WriteFailed:
      break;
  }
  QN_LOG_ERROR(strDeviceID.c_str(), "[Failed to write config file]");
  QN_THROW(CUnexpectedError, "Failed to write config file", szFunction);
}
