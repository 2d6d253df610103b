#include "platform/StringTable.h"

#include <map>
#include <mutex>

namespace vexa::platform {
namespace {

std::map<unsigned, std::optional<std::string>> BuiltIn() {
  return {{101u, VEXA_STRING_101}, {102u, VEXA_STRING_102},
          {103u, VEXA_STRING_103}, {104u, VEXA_STRING_104}};
}

struct Table {
  std::mutex lock;
  std::map<unsigned, std::optional<std::string>> entries = BuiltIn();
};

Table& TheTable() {
  static Table table;
  return table;
}

}  // namespace

std::optional<std::string> LoadStringResource(unsigned id) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  const auto it = t.entries.find(id);
  if (it == t.entries.end()) return std::nullopt;
  return it->second;
}

void OverrideStringResource(unsigned id, std::optional<std::string> value) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  t.entries[id] = std::move(value);
}

void ResetStringResources() {
  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  t.entries = BuiltIn();
}

}  // namespace vexa::platform
