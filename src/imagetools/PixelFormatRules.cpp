/*
 * Answers questions about a pixel format from its numeric code alone, with fixed tables and no
 * state. CheckValidBits is the gate: it sorts the code into a depth class and refuses a bit
 * selection beyond that class. GetRaw8Target then tells which 8-bit format a mono or Bayer image
 * is reduced to, using GetBayerLayout for the Bayer codes. A new format therefore has to be
 * entered consistently in the depth switch and in the layout or mono table.
 */
#include "PixelFormatRules.h"

#include <string>

#include "QnException.h"

namespace vexa::imagetools {
namespace {

struct LayoutEntry {
  std::uint32_t nFormat;
  std::uint32_t nLayout;
};

// GR 3, RG 1, GB 2, BG 4: 8, 10, 12, 14, 16 bits, 10/12 Packed, 10p, 12p, 14p.
constexpr LayoutEntry kBayerLayouts[] = {
    {0x01080008, 3}, {0x0110000C, 3}, {0x01100010, 3}, {0x01100109, 3}, {0x0110002E, 3},
    {0x010C0026, 3}, {0x010C002A, 3}, {0x010A0056, 3}, {0x010C0057, 3}, {0x010E0105, 3},
    {0x01080009, 1}, {0x0110000D, 1}, {0x01100011, 1}, {0x0110010A, 1}, {0x0110002F, 1},
    {0x010C0027, 1}, {0x010C002B, 1}, {0x010A0058, 1}, {0x010C0059, 1}, {0x010E0106, 1},
    {0x0108000A, 2}, {0x0110000E, 2}, {0x01100012, 2}, {0x0110010B, 2}, {0x01100030, 2},
    {0x010C0028, 2}, {0x010C002C, 2}, {0x010A0054, 2}, {0x010C0055, 2}, {0x010E0107, 2},
    {0x0108000B, 4}, {0x0110000F, 4}, {0x01100013, 4}, {0x0110010C, 4}, {0x01100031, 4},
    {0x010C0029, 4}, {0x010C002D, 4}, {0x010A0052, 4}, {0x010C0053, 4}, {0x010E0108, 4},
};

constexpr std::uint32_t kDeepMono[] = {0x01100003, 0x010C0004, 0x010A0046, 0x01100005, 0x010C0006,
                                       0x010C0047, 0x01100025, 0x010E0104, 0x01100007};

// Highest selection of each depth class; -1 for a code outside them, -2 not implemented.
int MaxValidBits(std::uint32_t f) {
  // The result is the sample depth minus 8, so 10-bit samples give 2 and 16-bit samples give 8.
  // BitsPerPixel cannot replace this switch, since it gives the storage width: 0x0110000C stores
  // 10-bit samples in 16 bits and belongs to class 2.
  switch (f) {
    case 0x01080001: case 0x01080008: case 0x01080009: case 0x0108000A: case 0x0108000B:
    case 0x010800C9: case 0x010800CD: case 0x010800D1: case 0x02180014: case 0x02180015:
    case 0x0210001F: case 0x02100032:
      return 0;
    case 0x01100003: case 0x010C0004: case 0x010A0046: case 0x0110000C: case 0x0110000D:
    case 0x0110000E: case 0x0110000F: case 0x010C0026: case 0x010C0027: case 0x010C0028:
    case 0x010C0029: case 0x010A0052: case 0x010A0054: case 0x010A0056: case 0x010A0058:
      return 2;
    case 0x01100005: case 0x010C0006: case 0x010C0047: case 0x01100010: case 0x01100011:
    case 0x01100012: case 0x01100013: case 0x010C002A: case 0x010C002B: case 0x010C002C:
    case 0x010C002D: case 0x010C0053: case 0x010C0055: case 0x010C0057: case 0x010C0059:
      return 4;
    case 0x01100025: case 0x010E0104: case 0x010E0105: case 0x010E0106: case 0x010E0107:
    case 0x010E0108: case 0x01100109: case 0x0110010A: case 0x0110010B: case 0x0110010C:
      return 6;
    case 0x01100007: case 0x0110002E: case 0x0110002F: case 0x01100030: case 0x01100031:
      return 8;
    case 0x011000B8: case 0x0110FF02: case 0x0110FF03: case 0x0110FF04: case 0x026000C0:
    case 0x026000C1:
      return -2;
    default:
      return -1;
  }
}

std::string ValidBitsMessage(int nMax) {
  // The tabs and runs of spaces are part of the message text. Class 2 returns early because its
  // spacing differs from that of the deeper classes, which add to one another: class 8 passes
  // through both of the last two conditions.
  const std::string sel = "QN_VALID_BIT_LIST.";
  std::string m = "ValidBits should be " + sel + "QN_BIT_0_7";
  if (nMax == 2) {
    m += " " + std::string(4, '\t') + std::string(4, ' ') + sel + "QN_BIT_1_8" + "  " + sel + "QN_BIT_2_9";
    return m;
  }
  if (nMax < 4) return m;
  m += " " + std::string(3, '\t') + std::string(8, ' ') + sel + "QN_BIT_1_8" + "  " + sel + "QN_BIT_2_9" +
       std::string(21, ' ') + sel + "QN_BIT_3_10" + " " + sel + "QN_BIT_4_11";
  if (nMax >= 6) m += std::string(20, ' ') + sel + "QN_BIT_5_12" + " " + sel + "QN_BIT_6_13";
  if (nMax >= 8) m += std::string(21, ' ') + sel + "QN_BIT_7_14" + " " + sel + "QN_BIT_8_15";
  return m;
}

}  // namespace

bool IsRgbFamily(std::uint32_t f) {
  return f == 0x02180014 || f == 0x02180015 || f == 0x02100032 || f == 0x0210001F;
}

bool IsBayer(std::uint32_t f) {
  // The depth byte is not looked at, only the top byte and the identifier: 0x010C002A has 0x01 on
  // top and identifier 0x002A, which lies in the second range.
  if ((f >> 24) != 0x01) return false;
  const std::uint32_t id = f & 0xFFFFu;
  return (id >= 0x0008 && id <= 0x0013) || (id >= 0x0026 && id <= 0x0031) ||
         (id >= 0x0052 && id <= 0x0059) || (id >= 0x0105 && id <= 0x010C);
}

std::uint32_t GetBayerLayout(std::uint32_t f) {
  for (const LayoutEntry& e : kBayerLayouts) {
    if (e.nFormat == f) return e.nLayout;
  }
  return 0;
}

std::uint32_t GetRaw8Target(std::uint32_t f) {
  if (f == 0x01080001) return f;
  for (std::uint32_t m : kDeepMono) {
    if (m == f) return 0x01080001;
  }
  // An 8-bit Bayer code maps to itself, and a deeper one keeps its layout: 0x010C0053 has layout 4
  // and becomes 0x0108000B.
  switch (GetBayerLayout(f)) {
    case 3: return 0x01080008;
    case 1: return 0x01080009;
    case 2: return 0x0108000A;
    case 4: return 0x0108000B;
    default: return 0;
  }
}

std::uint64_t ImageBytes(std::uint32_t nFormat, std::uint64_t nWidth, std::uint64_t nHeight) {
  // Widened before multiplying, because the product of two 64-bit sides can exceed 64 bits. The
  // bits are rounded up once for the whole image, not per row: 5 x 3 pixels of 12 bits are 180
  // bits, hence 23 bytes.
  const unsigned __int128 bits =
      static_cast<unsigned __int128>(nWidth) * nHeight * BitsPerPixel(nFormat);
  const unsigned __int128 bytes = (bits + 7) / 8;
  return bytes > UINT64_MAX ? 0 : static_cast<std::uint64_t>(bytes);
}

void CheckValidBits(std::uint32_t nFormat, std::int32_t nValidBits, const char* szFunction) {
  const int nMax = MaxValidBits(nFormat);
  // Tested before the general negative case, which would otherwise swallow -2 and report the wrong
  // kind of error.
  if (nMax == -2) QN_THROW(CNotImplementedError, "This pixel format is not implemented", szFunction);
  if (nMax < 0) QN_THROW(CUnexpectedError, "Unexpected QN_PIXEL_FORMAT_ENTRY item", szFunction);
  if (nValidBits < 0 || nValidBits > nMax) {
    QN_THROW(CInvalidParameterError, ValidBitsMessage(nMax), szFunction);
  }
}

}  // namespace vexa::imagetools
