#pragma once
// Paths and whole-file writes of the feature and configuration files.
#include <string>

#include "qnstring.h"

// The narrow path's text (up to its first NUL) as a file path; false for empty or invalid
// text. Narrow paths are taken in the system code page (UTF-8 here).
bool NarrowPathToFilePath(const VexaCPP::qnstring& strPath, std::string& strFilePath);
// The wide path as a file path; false for text that has no UTF-8 form. An empty text gives
// an empty path (which no open accepts).
bool WidePathToFilePath(const wchar_t* szPath, std::string& strFilePath);

enum class EFileWrite { Written, CannotOpen, WriteFailed };
// Replaces the file by the text: written to a temporary file beside it (the target's
// permissions kept), checked through write and close, then renamed over it. Any failure
// keeps the old file and removes the temporary one. CannotOpen: the target cannot be opened
// for writing (or, when it does not exist, nothing can be created beside it). Never throws.
EFileWrite ReplaceFileContents(const std::string& strPath, const std::string& strText) noexcept;

// ReplaceFileContents, its failures raised as CUnexpectedError after an ERROR line:
// szCannotOpen for a target that cannot be opened, "Failed to write config file" otherwise.
void WriteConfigText(const std::string& strPath, const std::string& strText, const char* szCannotOpen,
                     const std::string& strDeviceID, const char* szFunction);
