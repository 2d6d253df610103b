#include "Sharpen.h"

#include <cmath>

#include "Kernels.h"

namespace lumexa {
namespace {

void SharpenEdgeBytes(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* dst, size_t begin,
                      size_t end, size_t bytes, int stride, int k) {
  for (size_t i = begin; i < end; ++i) {
    const int x = mid[i];
    const int left = i >= size_t(stride) ? mid[i - stride] : x;
    const int right = i + stride < bytes ? mid[i + stride] : x;
    const int v = x + (((4 * x - up[i] - down[i] - left - right) * k + 512) >> 10);
    dst[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

}  // namespace

int SharpenStrength(float factor) { return static_cast<int>(std::lround(double(factor) * 256.0)); }

void SharpenLine(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* dst, size_t bytes,
                 int stride, int k) {
  const size_t s = size_t(stride);
  if (bytes <= 2 * s) return SharpenEdgeBytes(up, mid, down, dst, 0, bytes, bytes, stride, k);
  SharpenEdgeBytes(up, mid, down, dst, 0, s, bytes, stride, k);
  Active().sharpen(up + s, mid + s, down + s, dst + s, static_cast<int>(bytes - 2 * s), stride, k);
  SharpenEdgeBytes(up, mid, down, dst, bytes - s, bytes, bytes, stride, k);
}

}  // namespace lumexa
