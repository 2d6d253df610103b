#include "RowSource.h"

#include <cstring>

#include "Kernels.h"

namespace lumexa {
namespace {

inline uint8_t Reduce(uint32_t v, int shift) {
  v >>= shift;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

void LoadGigePacked(const uint8_t* src, uint64_t first, uint32_t count, int depth, int shift,
                    uint8_t* dst) {
  for (uint32_t k = 0; k < count; ++k) {
    const uint64_t i = first + k;
    const uint8_t* g = src + 3 * (i >> 1);
    uint32_t v;
    if (depth == 12) {
      v = (i & 1) ? (uint32_t(g[2]) << 4) | (g[1] >> 4) : (uint32_t(g[0]) << 4) | (g[1] & 0xF);
    } else {
      v = (i & 1) ? (uint32_t(g[2]) << 2) | ((g[1] >> 4) & 3) : (uint32_t(g[0]) << 2) | (g[1] & 3);
    }
    dst[k] = Reduce(v, shift);
  }
}

void LoadBitStream(const uint8_t* src, uint64_t first, uint32_t count, int depth, int shift,
                   uint8_t* dst) {
  const uint32_t mask = (1u << depth) - 1;
  for (uint32_t k = 0; k < count; ++k) {
    const uint64_t bit = (first + k) * depth;
    const uint8_t* p = src + (bit >> 3);
    const int offset = static_cast<int>(bit & 7);
    const int bytes = (offset + depth + 7) >> 3;  // only the bytes this pixel touches
    uint32_t v = 0;
    for (int b = 0; b < bytes; ++b) v |= uint32_t(p[b]) << (8 * b);
    dst[k] = Reduce((v >> offset) & mask, shift);
  }
}

}  // namespace

uint32_t Reflect101(int64_t i, uint32_t n) {
  if (n <= 1) return 0;
  const int64_t last = n - 1;
  while (i < 0 || i > last) i = i < 0 ? -i : 2 * last - i;
  return static_cast<uint32_t>(i);
}

void LoadSamples8(const FormatInfo& format, const uint8_t* src, uint64_t first, uint32_t count, int shift,
                  uint8_t* dst) {
  switch (format.packing) {
    case Packing::Byte:
      std::memcpy(dst, src + first, count);
      break;
    case Packing::Word16:
      Active().unpack16(src + 2 * first, dst, static_cast<int>(count), shift);
      break;
    case Packing::GigePacked:
      LoadGigePacked(src, first, count, format.depth, shift, dst);
      break;
    default:
      LoadBitStream(src, first, count, format.depth, shift, dst);
      break;
  }
}

LineWindow::LineWindow(const FormatInfo& format, const uint8_t* src, uint32_t width, uint32_t height,
                       int shift)
    : m_format(format), m_src(src), m_width(width), m_height(height), m_shift(shift),
      m_stride(kRowPad + width + kRowPad), m_storage(5 * m_stride) {
  for (int64_t& t : m_tags) t = -1;
}

const uint8_t* LineWindow::Line(int64_t y) {
  const uint32_t line = Reflect101(y, m_height);
  const int slot = static_cast<int>(line % 5);
  uint8_t* base = m_storage.data() + slot * m_stride;
  uint8_t* p = base + kRowPad;
  if (m_tags[slot] != line) {
    LoadSamples8(m_format, m_src, uint64_t(line) * m_width, m_width, m_shift, p);
    if (m_width > kRowPad) {
      for (int j = 1; j <= kRowPad; ++j) {
        p[-j] = p[j];
        p[m_width - 1 + j] = p[m_width - 1 - j];
      }
    } else {
      for (int j = 1; j <= kRowPad; ++j) {
        p[-j] = p[Reflect101(-j, m_width)];
        p[m_width - 1 + j] = p[Reflect101(int64_t(m_width) - 1 + j, m_width)];
      }
    }
    m_tags[slot] = line;
  }
  return p;
}

void LineWindow::Rows(uint32_t y, const uint8_t* rows[5]) {
  for (int k = 0; k < 5; ++k) rows[k] = Line(int64_t(y) + k - 2);
}

bool LineWindow::DirectRows(uint32_t y, const uint8_t* rows[5]) const {
  if (m_format.packing != Packing::Byte || m_width < 2 * kRowPad || y < 3 || uint64_t(y) + 3 >= m_height) {
    return false;
  }
  for (int k = 0; k < 5; ++k) rows[k] = m_src + size_t(m_width) * (y + k - 2);
  return true;
}

void LineWindow::CellRows(uint32_t y, const uint8_t* rows[5]) {
  const int64_t partner = (y & 1) ? int64_t(y) - 1 : int64_t(y) + 1;
  rows[2] = Line(y);
  rows[1] = rows[3] = Line(partner);
  rows[0] = rows[4] = rows[2];
}

}  // namespace lumexa
