#pragma once
// Small helpers shared by the whole library: formatting, splitting, address text, folders,
// the system version, and (HelperSync.h) the thread and lock owners. No shared state; every
// function is thread-safe and throws only std::bad_alloc unless it says otherwise.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "HelperSync.h"

// printf-style formatting into 1024 bytes: at most 1023 characters, the rest is cut.
// A null format gives the empty string.
std::string FormatString(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStringV(const char* szFormat, va_list args);

// The non-empty pieces of the text between occurrences of the delimiter (a;;b -> a, b).
// An empty delimiter gives the whole text as one piece.
std::vector<std::string> SplitString(const std::string& strText, const std::string& strDelimiter);

// Whether the dotted text is an IPv4 address acceptable for the device operations
// (missing low parts count as 0; 0, 255.255.255.255, a first part 0 or a last part 255 are
// refused). A null text is refused.
bool CheckIPAddress(const char* szText);
// The dotted text as a value, first part in the most significant byte; 0 when malformed or null.
std::uint32_t IPStringToUInt(const char* szText);
int GetIPFirstOctet(std::uint32_t nValue);
std::string IPToString(std::uint32_t nValue);
// "00-0A-1B-2C-3D-4E" from the low 48 bits.
std::string MacToString(std::uint64_t nValue);

// The text (UTF-8, the system code page) as wide characters, padded with NULs to as many
// characters as the text has bytes. false, result unchanged, for empty or invalid text.
bool StringToWString(const std::string& strText, std::wstring& wstrResult);

// The all-users data folder: $ALLUSERSPROFILE, or $HOME/.local/share when it is unset,
// or /var/lib without a home.
std::string GetAllUsersProfileDir();
// The all-users folder + "/" + sub-path ("\" taken as "/"), created with its parents when
// missing; the empty string when nothing could be created. Throws
// boost::filesystem::filesystem_error when the creation fails.
std::string GetAllUsersSubDir(const std::string& strSubPath);

// Whether the system version is above 6.0.
bool IsWin7OrLater();
