// The lookup-table file parser on any bytes.
#include <cstddef>
#include <cstdint>

#include "LutFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t lut[256];
  lumexa::ParseTable(reinterpret_cast<const char*>(data), size, lut);
  return 0;
}
