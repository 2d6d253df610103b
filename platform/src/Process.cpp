#include "platform/Process.h"

#include <unistd.h>

#include <climits>

namespace vexa::platform {

std::optional<std::string> ExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace vexa::platform
