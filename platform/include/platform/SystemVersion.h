#pragma once
// The version of the running system, as the library's version checks see it.
// Thread-safe.
#include <optional>

namespace vexa::platform {

struct SystemVersion {
  unsigned major;
  unsigned minor;
};

// 10.0 unless a test has set another value.
SystemVersion GetSystemVersion();
// Test hook: reports this version from now on; nullopt restores the default.
void OverrideSystemVersion(std::optional<SystemVersion> version);

}  // namespace vexa::platform
