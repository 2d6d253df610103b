#pragma once
// Lookup-table files.
#include <cstddef>
#include <cstdint>

#include "Lumexa.h"

namespace lumexa {

// Reads the 256 entries of a table file into lut.
LmStatus ReadTableFile(const char* path, uint8_t lut[256]);
// The same for a file's contents already in memory; lut is written only on success.
LmStatus ParseTable(const char* data, size_t size, uint8_t lut[256]);

}  // namespace lumexa
