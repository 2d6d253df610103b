#pragma once
// Reading source lines: samples of any depth and packing to bytes, and a window of padded
// Bayer lines for the demosaic kernels.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Format.h"

namespace lumexa {

// Index reflected into [0, n) without repeating the edge (-1 -> 1, n -> n-2); keeps parity.
uint32_t Reflect101(int64_t i, uint32_t n);

// count samples of a one-sample-per-pixel format, from pixel `first` of the stream, to
// bytes: min(sample >> shift, 255). Reads only the bytes those pixels occupy.
void LoadSamples8(const FormatInfo& format, const uint8_t* src, uint64_t first, uint32_t count, int shift,
                  uint8_t* dst);

// Five padded 8-bit lines around a line of a Bayer source, loaded once each while the
// window moves down. Lines and columns beyond the image are reflected (Reflect101), which
// keeps the colour phase.
class LineWindow {
 public:
  LineWindow(const FormatInfo& format, const uint8_t* src, uint32_t width, uint32_t height, int shift);
  // rows[0..4] = lines y-2..y+2, each readable kRowPad bytes beyond both ends.
  void Rows(uint32_t y, const uint8_t* rows[5]);
  // Lines y-2..y+2 straight from an 8-bit source, when kRowPad bytes beyond both ends of
  // each stay inside the image; false otherwise. Reads beyond the ends see the neighbouring
  // lines, so the two pixels at each end are the caller's to redo.
  bool DirectRows(uint32_t y, const uint8_t* rows[5]) const;
  // Like Rows, with rows[1] and rows[3] both the other line of y's 2x2 cell.
  void CellRows(uint32_t y, const uint8_t* rows[5]);

 private:
  const uint8_t* Line(int64_t y);

  const FormatInfo& m_format;
  const uint8_t* m_src;
  uint32_t m_width;
  uint32_t m_height;
  int m_shift;
  size_t m_stride;
  std::vector<uint8_t> m_storage;
  int64_t m_tags[5];
};

}  // namespace lumexa
