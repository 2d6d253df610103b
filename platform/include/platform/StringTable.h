#pragma once
// The library's own string table (entries 101 to 104, fixed at build time).
// All functions are thread-safe.
#include <optional>
#include <string>

namespace vexa::platform {

// The entry with this id, or nothing when the table has no such entry.
std::optional<std::string> LoadStringResource(unsigned id);

// Test hook: replaces an entry (an empty string empties it, nullopt removes it).
void OverrideStringResource(unsigned id, std::optional<std::string> value);

// Test hook: restores the built-in table.
void ResetStringResources();

}  // namespace vexa::platform
