#include "platform/SystemVersion.h"

#include <atomic>
#include <cstdint>

namespace vexa::platform {
namespace {

constexpr SystemVersion kCurrent{10, 0};

std::uint64_t Pack(SystemVersion v) { return (std::uint64_t{v.major} << 32) | v.minor; }

std::atomic<std::uint64_t> g_version{Pack(kCurrent)};

}  // namespace

SystemVersion GetSystemVersion() {
  const std::uint64_t v = g_version.load(std::memory_order_acquire);
  return {static_cast<unsigned>(v >> 32), static_cast<unsigned>(v & 0xFFFFFFFFu)};
}

void OverrideSystemVersion(std::optional<SystemVersion> version) {
  g_version.store(Pack(version.value_or(kCurrent)), std::memory_order_release);
}

}  // namespace vexa::platform
