#pragma once
// Paths and whole-file writes of the feature and configuration files.
#include <istream>
#include <memory>
#include <streambuf>
#include <string>

#include "qnstring.h"

// The narrow path's text (up to its first NUL) as a file path; false for empty or invalid
// text. Narrow paths are taken in the system code page (UTF-8 here).
bool NarrowPathToFilePath(const VexaCPP::qnstring& strPath, std::string& strFilePath);
// The wide path as a file path; false for text that has no UTF-8 form. An empty text gives
// an empty path (which no open accepts).
bool WidePathToFilePath(const wchar_t* szPath, std::string& strFilePath);

enum class EFileWrite { Written, CannotOpen, WriteFailed };
// Replaces the file by the text. Symbolic links are followed and the file they lead to is
// the one written, so a link stays a link. A regular file with one name (or a missing one)
// in a folder that takes new files is replaced whole: the text goes to a temporary file
// beside it (the file's permissions and owner kept), checked through write and close, then
// renamed over it; any failure keeps the old file and removes the temporary one. Anything
// else (a device, a FIFO, a file with other hard links, one in a folder the caller cannot
// write, one mounted in its place) is truncated and written where it is, every write and the
// close checked; a FIFO without a reader cannot be opened. CannotOpen: the target cannot be opened for writing
// (or, when it does not exist, nothing can be created there). Never throws.
EFileWrite ReplaceFileContents(const std::string& strPath, const std::string& strText) noexcept;

// ReplaceFileContents, its failures raised as CUnexpectedError after an ERROR line:
// szCannotOpen for a target that cannot be opened, "Failed to write config file" otherwise.
void WriteConfigText(const std::string& strPath, const std::string& strText, const char* szCannotOpen,
                     const std::string& strDeviceID, const char* szFunction);

// A feature or configuration file opened for reading. A FIFO is opened without waiting for a
// writer (with none, it reads as empty); what it gives is read as from any file.
class CConfigInput {
 public:
  explicit CConfigInput(const std::string& strPath);
  ~CConfigInput();
  CConfigInput(const CConfigInput&) = delete;
  CConfigInput& operator=(const CConfigInput&) = delete;
  // False when the file cannot be opened for reading.
  bool IsOpen() const { return m_pBuffer != nullptr; }
  std::istream& Stream() { return m_stream; }

 private:
  std::unique_ptr<std::streambuf> m_pBuffer;
  std::istream m_stream{nullptr};
};
