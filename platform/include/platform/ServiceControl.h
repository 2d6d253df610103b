#pragma once
// System services (systemd units here). Failures read as "not running" / "not started";
// nothing throws. Thread-safe.
#include <functional>
#include <string>

namespace vexa::platform {

// Whether the service (name, ".service" implied) is active.
bool IsServiceRunning(const std::string& name);
// Asks the service manager to start it; true when the request was accepted (it may still be
// starting).
bool StartService(const std::string& name);

struct ServiceControlOverride {
  std::function<bool(const std::string&)> isRunning;
  std::function<bool(const std::string&)> start;
};
// Test hook: answers from these functions instead; empty functions restore the system.
void SetServiceControlOverride(ServiceControlOverride hooks);

}  // namespace vexa::platform
