#pragma once
// Pixel-format conversion of whole images.
#include <cstdint>

#include "Lumexa.h"

namespace lumexa {

struct ConvertSettings {
  uint32_t dstFormat = 0;
  int32_t interpolation = 0;
  uint8_t alpha = 255;
  int32_t validBits = 0;
};

// LmConvert after the handle check: validates everything, then converts.
LmStatus ConvertImage(const ConvertSettings& settings, const void* src, int32_t srcSize, void* dst,
                      int32_t dstSize, uint32_t srcFormat, uint32_t width, uint32_t height, bool flip);
// LmGetBufferSizeForConversion without the handle.
LmStatus BufferSize(uint32_t format, uint32_t width, uint32_t height, int32_t* size);
// LmCopyLines.
LmStatus CopyLines(const void* src, void* dst, uint64_t lineBytes, uint32_t lines, bool reverse);
// True when the byte ranges [a, a+na) and [b, b+nb) share a byte.
bool Overlap(const void* a, uint64_t na, const void* b, uint64_t nb);

}  // namespace lumexa
