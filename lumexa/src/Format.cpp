#include "Format.h"

#include <iterator>

namespace lumexa {
namespace {

constexpr uint8_t Bpp(uint32_t code) { return static_cast<uint8_t>((code >> 16) & 0xFF); }

struct Row {
  uint32_t code;
  Family family;
  Packing packing;
  uint8_t depth;
  uint8_t layout;
};

constexpr Row kFormats[] = {
    {0x01080001, Family::Mono, Packing::Byte, 8, 0},
    {0x01100003, Family::Mono, Packing::Word16, 10, 0},
    {0x010C0004, Family::Mono, Packing::GigePacked, 10, 0},
    {0x010A0046, Family::Mono, Packing::BitStream, 10, 0},
    {0x01100005, Family::Mono, Packing::Word16, 12, 0},
    {0x010C0006, Family::Mono, Packing::GigePacked, 12, 0},
    {0x010C0047, Family::Mono, Packing::BitStream, 12, 0},
    {0x01100025, Family::Mono, Packing::Word16, 14, 0},
    {0x010E0104, Family::Mono, Packing::BitStream, 14, 0},
    {0x01100007, Family::Mono, Packing::Word16, 16, 0},
    // Bayer, per layout: 8, 10, 10Packed, 10p, 12, 12Packed, 12p, 14, 14p, 16.
#define LM_BAYER(L, c8, c10, c10g, c10p, c12, c12g, c12p, c14, c14p, c16)                        \
  {c8, Family::Bayer, Packing::Byte, 8, L}, {c10, Family::Bayer, Packing::Word16, 10, L},        \
      {c10g, Family::Bayer, Packing::GigePacked, 10, L},                                          \
      {c10p, Family::Bayer, Packing::BitStream, 10, L},                                           \
      {c12, Family::Bayer, Packing::Word16, 12, L},                                               \
      {c12g, Family::Bayer, Packing::GigePacked, 12, L},                                          \
      {c12p, Family::Bayer, Packing::BitStream, 12, L},                                           \
      {c14, Family::Bayer, Packing::Word16, 14, L}, {c14p, Family::Bayer, Packing::BitStream, 14, L}, \
      {c16, Family::Bayer, Packing::Word16, 16, L}
    LM_BAYER(1, 0x01080009, 0x0110000D, 0x010C0027, 0x010A0058, 0x01100011, 0x010C002B, 0x010C0059,
             0x0110010A, 0x010E0106, 0x0110002F),
    LM_BAYER(2, 0x0108000A, 0x0110000E, 0x010C0028, 0x010A0054, 0x01100012, 0x010C002C, 0x010C0055,
             0x0110010B, 0x010E0107, 0x01100030),
    LM_BAYER(3, 0x01080008, 0x0110000C, 0x010C0026, 0x010A0056, 0x01100010, 0x010C002A, 0x010C0057,
             0x01100109, 0x010E0105, 0x0110002E),
    LM_BAYER(4, 0x0108000B, 0x0110000F, 0x010C0029, 0x010A0052, 0x01100013, 0x010C002D, 0x010C0053,
             0x0110010C, 0x010E0108, 0x01100031),
#undef LM_BAYER
    {0x010800C9, Family::Single, Packing::Byte, 8, 0},
    {0x010800CD, Family::Single, Packing::Byte, 8, 1},
    {0x010800D1, Family::Single, Packing::Byte, 8, 2},
    {0x02180014, Family::Rgb, Packing::Interleaved, 8, 0},
    {0x02180015, Family::Bgr, Packing::Interleaved, 8, 0},
    {0x02200016, Family::Rgba, Packing::Interleaved, 8, 0},
    {0x02200017, Family::Bgra, Packing::Interleaved, 8, 0},
    {0x02100032, Family::Yuyv, Packing::Interleaved, 8, 0},
    {0x0210001F, Family::Uyvy, Packing::Interleaved, 8, 0},
};

struct Table {
  FormatInfo entries[std::size(kFormats)];
  Table() {
    for (size_t i = 0; i < std::size(kFormats); ++i) {
      const Row& r = kFormats[i];
      entries[i] = {r.code, r.family, r.packing, r.depth, Bpp(r.code), r.layout};
    }
  }
};

const Table& Formats() {
  static const Table table;
  return table;
}

}  // namespace

const FormatInfo* FindFormat(uint32_t code) {
  for (const FormatInfo& f : Formats().entries) {
    if (f.code == code) return &f;
  }
  return nullptr;
}

uint32_t Bayer8Code(int layout) {
  static constexpr uint32_t kCodes[] = {0, 0x01080009, 0x0108000A, 0x01080008, 0x0108000B};
  return layout >= 1 && layout <= 4 ? kCodes[layout] : 0;
}

uint64_t ImageBytes(const FormatInfo& format, uint32_t width, uint32_t height) {
  const unsigned __int128 bits = static_cast<unsigned __int128>(uint64_t(width) * height) * format.bpp;
  const unsigned __int128 bytes = (bits + 7) / 8;
  return bytes > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

BayerRowPhase PhaseOfRow(int layout, uint32_t y) {
  // Line 0 of each layout: RG (red, even), GB (blue, odd), GR (red, odd), BG (blue, even);
  // line 1 swaps both.
  static constexpr bool kRed[] = {true, true, false, true, false};
  static constexpr bool kOdd[] = {false, false, true, true, false};
  const bool odd = (y & 1) != 0;
  return {kRed[layout] != odd, kOdd[layout] != odd};
}

}  // namespace lumexa
