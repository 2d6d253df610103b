#include "platform/ServiceControl.h"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace vexa::platform {
namespace {

constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";
constexpr std::uint64_t kCallTimeoutUs = 5'000'000;

struct Hooks {
  std::mutex lock;
  ServiceControlOverride hooks;
};

Hooks& TheHooks() {
  static Hooks hooks;
  return hooks;
}

std::string UnitName(const std::string& name) {
  return name.find('.') == std::string::npos ? name + ".service" : name;
}

struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusCloser>;

struct ErrorHolder {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~ErrorHolder() { sd_bus_error_free(&error); }
};

BusPtr OpenSystemBus() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return nullptr;
  BusPtr holder(bus);
  sd_bus_set_method_call_timeout(bus, kCallTimeoutUs);
  return holder;
}

bool QueryRunning(const std::string& unit) {
  BusPtr bus = OpenSystemBus();
  if (!bus) return false;
  ErrorHolder err;
  sd_bus_message* reply = nullptr;
  if (sd_bus_call_method(bus.get(), kDestination, kManagerPath, kManager, "GetUnit", &err.error,
                         &reply, "s", unit.c_str()) < 0)
    return false;
  const char* path = nullptr;
  std::string unitPath;
  if (sd_bus_message_read(reply, "o", &path) >= 0 && path != nullptr) unitPath = path;
  sd_bus_message_unref(reply);
  if (unitPath.empty()) return false;
  char* state = nullptr;
  ErrorHolder propErr;
  if (sd_bus_get_property_string(bus.get(), kDestination, unitPath.c_str(),
                                 "org.freedesktop.systemd1.Unit", "ActiveState", &propErr.error,
                                 &state) < 0)
    return false;
  const bool active = state != nullptr && std::string(state) == "active";
  std::free(state);
  return active;
}

bool RequestStart(const std::string& unit) {
  BusPtr bus = OpenSystemBus();
  if (!bus) return false;
  ErrorHolder err;
  sd_bus_message* reply = nullptr;
  const int rc = sd_bus_call_method(bus.get(), kDestination, kManagerPath, kManager, "StartUnit",
                                    &err.error, &reply, "ss", unit.c_str(), "replace");
  sd_bus_message_unref(reply);
  return rc >= 0;
}

}  // namespace

bool IsServiceRunning(const std::string& name) {
  std::function<bool(const std::string&)> hook;
  {
    std::lock_guard<std::mutex> guard(TheHooks().lock);
    hook = TheHooks().hooks.isRunning;
  }
  return hook ? hook(name) : QueryRunning(UnitName(name));
}

bool StartService(const std::string& name) {
  std::function<bool(const std::string&)> hook;
  {
    std::lock_guard<std::mutex> guard(TheHooks().lock);
    hook = TheHooks().hooks.start;
  }
  return hook ? hook(name) : RequestStart(UnitName(name));
}

void SetServiceControlOverride(ServiceControlOverride hooks) {
  std::lock_guard<std::mutex> guard(TheHooks().lock);
  TheHooks().hooks = std::move(hooks);
}

}  // namespace vexa::platform
