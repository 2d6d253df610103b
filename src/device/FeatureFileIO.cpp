#include "FeatureFileIO.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwchar>

#include <ext/stdio_filebuf.h>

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

std::string DirOf(const std::string& strPath) {
  const std::size_t nSlash = strPath.rfind('/');
  if (nSlash == std::string::npos) return ".";
  return nSlash == 0 ? std::string("/") : strPath.substr(0, nSlash);
}

// The file a path names once its symbolic links are followed (also a link whose target does
// not exist yet, which a write creates). False for a loop or an unreadable link.
bool FollowLinks(std::string strPath, std::string& strTarget) {
  for (int nHops = 0; nHops < 40; ++nHops) {
    struct stat st {};
    if (::lstat(strPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      strTarget = strPath;
      return true;
    }
    std::string strLink(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(strPath.c_str(), &strLink[0], strLink.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= strLink.size()) return false;
    strLink.resize(static_cast<std::size_t>(n));
    strPath = strLink[0] == '/' ? strLink : DirOf(strPath) + "/" + strLink;
  }
  return false;
}

// A FIFO whose reader has gone gives this thread's write EPIPE instead of the process a
// SIGPIPE: the signal is blocked meanwhile and, when the write raised it, taken back.
class CNoPipeSignal {
 public:
  CNoPipeSignal() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    m_bWasPending = sigismember(&pending, SIGPIPE) == 1;
    m_bBlocked = pthread_sigmask(SIG_BLOCK, &pipe, &m_old) == 0;
  }
  ~CNoPipeSignal() {
    if (!m_bBlocked) return;
    sigset_t pending;
    sigpending(&pending);
    if (!m_bWasPending && sigismember(&pending, SIGPIPE) == 1) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      const timespec zero{0, 0};
      while (sigtimedwait(&pipe, nullptr, &zero) == -1 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
  }
  CNoPipeSignal(const CNoPipeSignal&) = delete;
  CNoPipeSignal& operator=(const CNoPipeSignal&) = delete;

 private:
  sigset_t m_old{};
  bool m_bWasPending = false;
  bool m_bBlocked = false;
};

// Truncates and writes the file where it is: for what a rename would replace by another
// thing (a device, a FIFO, a file with other names, one in a folder that cannot take new
// files). A FIFO without a reader is refused rather than waited for.
EFileWrite WriteInPlace(const std::string& strPath, const std::string& strText) {
  CNoPipeSignal noSignal;
  const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return EFileWrite::CannotOpen;
  const int nFlags = ::fcntl(fd, F_GETFL);
  bool bOk = nFlags != -1 && ::fcntl(fd, F_SETFL, nFlags & ~O_NONBLOCK) == 0;
  bOk = bOk && WriteAll(fd, strText);
  bOk = (::close(fd) == 0) && bOk;
  return bOk ? EFileWrite::Written : EFileWrite::WriteFailed;
}

}  // namespace

EFileWrite ReplaceFileContents(const std::string& strPath, const std::string& strText) noexcept {
  try {
    if (strPath.empty()) return EFileWrite::CannotOpen;
    // A link stays a link: its target is replaced, beside itself.
    std::string strTarget;
    if (!FollowLinks(strPath, strTarget)) return EFileWrite::CannotOpen;
    struct stat st {};
    const bool bExists = ::stat(strTarget.c_str(), &st) == 0;
    if (bExists && (!S_ISREG(st.st_mode) || st.st_nlink != 1)) return WriteInPlace(strTarget, strText);
    if (bExists) {
      // The target must be writable, as an open for writing would ask, without touching it.
      const int fd = ::open(strTarget.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
      if (fd < 0) return EFileWrite::CannotOpen;
      ::close(fd);
    }
    const std::size_t nSlash = strTarget.rfind('/');
    const std::string strDir = nSlash == std::string::npos ? std::string() : strTarget.substr(0, nSlash + 1);
    const std::string strBase = nSlash == std::string::npos ? strTarget : strTarget.substr(nSlash + 1);
    // Created with the caller's umask, as the file itself would be.
    static std::atomic<unsigned> s_nCounter{0};
    const std::string strTemp = strDir + "." + strBase + ".tmp" + std::to_string(::getpid()) + "-" +
                                std::to_string(s_nCounter++);
    const int fd = ::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      // A folder that takes no new file: the file itself may still be writable. Other
      // failures (a full disk) keep the old file rather than truncating it.
      if (!bExists || errno == EACCES || errno == EPERM) return WriteInPlace(strTarget, strText);
      return EFileWrite::WriteFailed;
    }
    bool bOk = true;
    if (bExists) {
      struct stat stTemp {};
      bOk = ::fstat(fd, &stTemp) == 0;
      // The replacement keeps the file's owner; one that cannot is written in place instead.
      if (bOk && (stTemp.st_uid != st.st_uid || stTemp.st_gid != st.st_gid) &&
          ::fchown(fd, st.st_uid, st.st_gid) != 0) {
        ::close(fd);
        ::unlink(strTemp.c_str());
        return WriteInPlace(strTarget, strText);
      }
      bOk = bOk && ::fchmod(fd, st.st_mode & 07777) == 0;
    }
    bOk = bOk && WriteAll(fd, strText);
    bOk = (::close(fd) == 0) && bOk;
    if (bOk && ::rename(strTemp.c_str(), strTarget.c_str()) != 0) {
      // A file mounted in its place cannot be renamed over: it is written where it is.
      const bool bInPlace = errno == EBUSY || errno == EXDEV;
      ::unlink(strTemp.c_str());
      return bInPlace ? WriteInPlace(strTarget, strText) : EFileWrite::WriteFailed;
    }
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

CConfigInput::CConfigInput(const std::string& strPath) {
  if (strPath.empty()) return;
  const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  const int nFlags = ::fcntl(fd, F_GETFL);
  if (nFlags == -1 || ::fcntl(fd, F_SETFL, nFlags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return;
  }
  try {
    // The buffer owns the descriptor from here on and closes it.
    m_pBuffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::in);
  } catch (...) {
    ::close(fd);
    return;
  }
  m_stream.rdbuf(m_pBuffer.get());
}

CConfigInput::~CConfigInput() { m_stream.rdbuf(nullptr); }
