#pragma once
// Process environment and path conventions. Get/Set are thread-safe among themselves.
#include <optional>
#include <string>

namespace vexa::platform {

// Separates the folders of a path list such as "GENICAM_GENTL64_PATH".
inline constexpr char kPathListSeparator = ':';
// Separates the parts of one path.
inline constexpr char kPathSeparator = '/';

// The variable's value, or nothing when it is not set.
std::optional<std::string> GetEnv(const char* name);
// Sets (value) or removes (nullopt) a variable; false when the name is empty or holds '='.
bool SetEnv(const char* name, const std::optional<std::string>& value);
// a + "/" + b.
std::string JoinPath(const std::string& a, const std::string& b);

}  // namespace vexa::platform
