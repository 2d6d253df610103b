// The producer's exported GenTL entry points, numbered for the call instrumentation.
#pragma once

#include "GenTLApi.h"

namespace vexasim {

enum class Entry : int {
#define VEXA_SIM_ENUM(name) name,
  VEXA_GENTL_ENTRY_POINTS(VEXA_SIM_ENUM)
  VEXA_GENTL_OPTIONAL_ENTRY_POINTS(VEXA_SIM_ENUM)
#undef VEXA_SIM_ENUM
  Count
};

constexpr int kEntryCount = static_cast<int>(Entry::Count);

// Name of an entry point; entryFromName gives -1 for an unknown name.
const char* entryName(Entry e);
int entryFromName(const char* name);

}  // namespace vexasim
