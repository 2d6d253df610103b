#pragma once
// Lookup-table files.
#include <cstdint>

#include "Lumexa.h"

namespace lumexa {

// Reads the 256 entries of a table file into lut.
LmStatus ReadTableFile(const char* path, uint8_t lut[256]);

}  // namespace lumexa
