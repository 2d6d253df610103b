#pragma once
// Descriptions of the pixel formats the library reads or writes.
#include <cstdint>

namespace lumexa {

enum class Family : uint8_t { Mono, Bayer, Single, Rgb, Bgr, Rgba, Bgra, Yuyv, Uyvy };
enum class Packing : uint8_t { Byte, Word16, GigePacked, BitStream, Interleaved };

struct FormatInfo {
  uint32_t code;
  Family family;
  Packing packing;
  uint8_t depth;    // bits of one sample
  uint8_t bpp;      // bits per pixel (bits 16..23 of the code)
  uint8_t layout;   // Bayer: 1 RG, 2 GB, 3 GR, 4 BG; Single: channel 0 R, 1 G, 2 B
};

// The description of a known code, or null.
const FormatInfo* FindFormat(uint32_t code);
// The Bayer8 code of a layout (1..4).
uint32_t Bayer8Code(int layout);
// Bytes of a width x height image: ceil(width * height * bpp / 8), saturated at UINT64_MAX.
uint64_t ImageBytes(const FormatInfo& format, uint32_t width, uint32_t height);

// Bayer phase of one line: the colour beside green and the columns it stands on.
struct BayerRowPhase {
  bool hasRed;
  bool colourAtOdd;
};
BayerRowPhase PhaseOfRow(int layout, uint32_t y);

}  // namespace lumexa
