#pragma once
// Sharpening of whole lines with replicated edges, fed line by line.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumexa {

// Q10/4 strength of a sharpen factor: round(f * 256).
int SharpenStrength(float factor);
// Sharpens one line of `bytes` bytes (pixels of `stride` bytes); up/down are the lines
// above and below (the line itself at the image's edge).
void SharpenLine(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* dst, size_t bytes,
                 int stride, int k);

// Keeps the three processed lines around the current one for sharpening a band.
class LineTriple {
 public:
  LineTriple(size_t bytes, uint32_t height) : m_bytes(bytes), m_height(height), m_store(3 * bytes) {}
  // Lines y-1, y, y+1 (clamped), each made by produce(line, out) the first time it is needed.
  template <class Produce>
  void Get(uint32_t y, Produce&& produce, const uint8_t* out[3]) {
    const int64_t lines[3] = {y == 0 ? 0 : int64_t(y) - 1, y, y + 1 >= m_height ? y : int64_t(y) + 1};
    for (int k = 0; k < 3; ++k) {
      const int slot = static_cast<int>(lines[k] % 3);
      uint8_t* p = m_store.data() + slot * m_bytes;
      if (m_tags[slot] != lines[k]) {
        produce(static_cast<uint32_t>(lines[k]), p);
        m_tags[slot] = lines[k];
      }
      out[k] = p;
    }
  }

 private:
  size_t m_bytes;
  uint32_t m_height;
  std::vector<uint8_t> m_store;
  int64_t m_tags[3] = {-1, -1, -1};
};

}  // namespace lumexa
