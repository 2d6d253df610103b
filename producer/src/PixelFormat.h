// The PFNC pixel formats the simulated camera delivers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexasim {

struct PixelFormatInfo {
  const char* name;
  uint32_t code;  // PFNC 32-bit value; bits 16..23 hold the bits per pixel
};

const std::vector<PixelFormatInfo>& pixelFormats();
// 0 for an unknown name / "" for an unknown code.
uint32_t pixelFormatFromName(const std::string& name);
const char* pixelFormatName(uint32_t code);
inline uint32_t bitsPerPixel(uint32_t code) { return (code >> 16) & 0xFF; }

}  // namespace vexasim
