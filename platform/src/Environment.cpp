#include "platform/Environment.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vexa::platform {
namespace {

std::mutex& EnvLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::optional<std::string> GetEnv(const char* name) {
  if (name == nullptr || *name == '\0') return std::nullopt;
  std::lock_guard<std::mutex> guard(EnvLock());
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool SetEnv(const char* name, const std::optional<std::string>& value) {
  if (name == nullptr || *name == '\0' || std::strchr(name, '=') != nullptr) return false;
  std::lock_guard<std::mutex> guard(EnvLock());
  return (value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name)) == 0;
}

std::string JoinPath(const std::string& a, const std::string& b) {
  std::string path;
  path.reserve(a.size() + 1 + b.size());
  path.append(a).push_back(kPathSeparator);
  return path.append(b);
}

}  // namespace vexa::platform
