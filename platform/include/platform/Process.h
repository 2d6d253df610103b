#pragma once
// Facts about the running process. Thread-safe.
#include <cstdint>
#include <optional>
#include <string>

namespace vexa::platform {

// Full path of the executable file, or nothing when it cannot be read.
std::optional<std::string> ExecutablePath();
std::uint32_t ProcessId();

}  // namespace vexa::platform
