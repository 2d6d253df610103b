#pragma once
// What the image tools and the image record know of PFNC pixel formats: depth, family, Bayer
// layout, the 8-bit form of a deeper format and the valid-bit rule. Plain functions of the
// code, shared by the processor and the image record.
#include <cstdint>

namespace vexa::imagetools {

// Bits 16 to 23 of the code.
inline std::uint32_t BitsPerPixel(std::uint32_t nFormat) { return (nFormat >> 16) & 0xFFu; }

// RGB8, BGR8, YUV422_8 and YUV422_8_UYVY: improved as 24-bit colour.
bool IsRgbFamily(std::uint32_t nFormat);

// PFNC Bayer formats of 8 to 16 bits, unpacked, Packed and p (by identifier range).
bool IsBayer(std::uint32_t nFormat);

// Library layout code: 1 RG, 2 GB, 3 GR, 4 BG, 0 for every other code.
std::uint32_t GetBayerLayout(std::uint32_t nFormat);

// The 8-bit form of a mono or Bayer format: Mono8, or the 8-bit Bayer code of the same layout;
// 0 for every other code (R8, G8, B8 and colour formats among them).
std::uint32_t GetRaw8Target(std::uint32_t nFormat);

// Bytes of a width x height image of the format, rounded up (the library's rule); 0 on
// overflow.
std::uint64_t ImageBytes(std::uint32_t nFormat, std::uint64_t nWidth, std::uint64_t nHeight);

// Refuses a valid-bit selection the format's depth does not allow: CInvalidParameterError with
// the depth's message, CNotImplementedError for the formats not implemented, CUnexpectedError
// "Unexpected QN_PIXEL_FORMAT_ENTRY item" for a code of no depth class.
void CheckValidBits(std::uint32_t nFormat, std::int32_t nValidBits, const char* szFunction);

}  // namespace vexa::imagetools
