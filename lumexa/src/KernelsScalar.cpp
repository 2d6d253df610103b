// Scalar reference kernels: the definition of every result the SIMD kernels reproduce.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Kernels.h"

namespace lumexa::scalar {
namespace {

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

inline void Store(uint8_t* p, int x, int g, int y, int swapXY) {
  p[0] = static_cast<uint8_t>(swapXY ? y : x);
  p[1] = static_cast<uint8_t>(g);
  p[2] = static_cast<uint8_t>(swapXY ? x : y);
}

void Bilinear(const uint8_t* const* rows, uint8_t* dst, int width, int colourAtOdd, int swapXY) {
  const uint8_t* n = rows[1];
  const uint8_t* c = rows[2];
  const uint8_t* s = rows[3];
  for (int x = 0; x < width; ++x, dst += 3) {
    if ((x & 1) == colourAtOdd) {
      const int g = (n[x] + s[x] + c[x - 1] + c[x + 1] + 2) >> 2;
      const int y = (n[x - 1] + n[x + 1] + s[x - 1] + s[x + 1] + 2) >> 2;
      Store(dst, c[x], g, y, swapXY);
    } else {
      Store(dst, (c[x - 1] + c[x + 1] + 1) >> 1, c[x], (n[x] + s[x] + 1) >> 1, swapXY);
    }
  }
}

void Edge(const uint8_t* const* rows, uint8_t* dst, int width, int colourAtOdd, int swapXY) {
  const uint8_t* n2 = rows[0];
  const uint8_t* n1 = rows[1];
  const uint8_t* c = rows[2];
  const uint8_t* s1 = rows[3];
  const uint8_t* s2 = rows[4];
  for (int x = 0; x < width; ++x, dst += 3) {
    const int cc = c[x];
    const int diag = n1[x - 1] + n1[x + 1] + s1[x - 1] + s1[x + 1];
    if ((x & 1) == colourAtOdd) {
      const int lapH = 2 * cc - c[x - 2] - c[x + 2];
      const int lapV = 2 * cc - n2[x] - s2[x];
      const int dH = std::abs(c[x - 1] - c[x + 1]) + std::abs(lapH);
      const int dV = std::abs(n1[x] - s1[x]) + std::abs(lapV);
      const int gH = 2 * (c[x - 1] + c[x + 1]) + lapH;
      const int gV = 2 * (n1[x] + s1[x]) + lapV;
      const int g8 = dH < dV ? 2 * gH : dV < dH ? 2 * gV : gH + gV;
      const int y16 = 4 * diag + 12 * cc - 3 * (n2[x] + s2[x] + c[x - 2] + c[x + 2]);
      Store(dst, cc, Clamp255((g8 + 4) >> 3), Clamp255((y16 + 8) >> 4), swapXY);
    } else {
      const int x16 = n2[x] + s2[x] - 2 * diag - 2 * (c[x - 2] + c[x + 2]) +
                      8 * (c[x - 1] + c[x + 1]) + 10 * cc;
      const int y16 = c[x - 2] + c[x + 2] - 2 * diag - 2 * (n2[x] + s2[x]) +
                      8 * (n1[x] + s1[x]) + 10 * cc;
      Store(dst, Clamp255((x16 + 8) >> 4), cc, Clamp255((y16 + 8) >> 4), swapXY);
    }
  }
}

// rows[1] and rows[3] both hold the partner line of the 2x2 cell.
void Nearest(const uint8_t* const* rows, uint8_t* dst, int width, int colourAtOdd, int swapXY) {
  const uint8_t* c = rows[2];
  const uint8_t* p = rows[1];
  for (int x = 0; x < width; ++x, dst += 3) {
    const int partner = x ^ 1;
    if ((x & 1) == colourAtOdd) {
      Store(dst, c[x], c[partner], p[partner], swapXY);
    } else {
      Store(dst, c[partner], c[x], p[x], swapXY);
    }
  }
}

void Unpack16(const uint8_t* src, uint8_t* dst, int count, int shift) {
  for (int i = 0; i < count; ++i) {
    const int v = (src[2 * i] | (src[2 * i + 1] << 8)) >> shift;
    dst[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
  }
}

void Lut(const uint8_t* src, uint8_t* dst, size_t count, const uint8_t* lut) {
  for (size_t i = 0; i < count; ++i) dst[i] = lut[src[i]];
}

// Each product rounded to 1/512, their sum halved: c*m/1024 within one step, in 16 bits.
inline int Term(int c, int m) { return (c * m + 256) >> 9; }

void Matrix(const uint8_t* src, uint8_t* dst, int pixels, const int16_t* m) {
  for (int i = 0; i < pixels; ++i, src += 3, dst += 3) {
    const int c0 = src[0], c1 = src[1], c2 = src[2];
    for (int r = 0; r < 3; ++r) {
      dst[r] = Clamp255((Term(c0, m[3 * r]) + Term(c1, m[3 * r + 1]) + Term(c2, m[3 * r + 2]) + 1) >> 1);
    }
  }
}

inline int MulHrs(int a, int b) { return (a * b + 16384) >> 15; }

void Yuv(const uint8_t* src, uint8_t* dst, int pairs, int uyvy, int bgr) {
  for (int i = 0; i < pairs; ++i, src += 4, dst += 6) {
    const int y0 = uyvy ? src[1] : src[0];
    const int y1 = uyvy ? src[3] : src[2];
    const int u = (uyvy ? src[0] : src[1]) - 128;
    const int v = (uyvy ? src[2] : src[3]) - 128;
    const int dr = MulHrs(v * 4, 11485);
    const int dg = MulHrs(u * 4, 2819) + MulHrs(v * 4, 5850);
    const int db = MulHrs(u * 4, 14516);
    const int ys[2] = {y0, y1};
    for (int k = 0; k < 2; ++k) {
      const uint8_t r = Clamp255(ys[k] + dr), g = Clamp255(ys[k] - dg), b = Clamp255(ys[k] + db);
      dst[3 * k] = bgr ? b : r;
      dst[3 * k + 1] = g;
      dst[3 * k + 2] = bgr ? r : b;
    }
  }
}

void Sharpen(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* dst, int count,
             int stride, int k) {
  for (int i = 0; i < count; ++i) {
    const int x = mid[i];
    const int d = 4 * x - up[i] - down[i] - mid[i - stride] - mid[i + stride];
    dst[i] = Clamp255(x + ((d * k + 512) >> 10));
  }
}

void SwapRb(const uint8_t* src, uint8_t* dst, int pixels) {
  for (int i = 0; i < pixels; ++i, src += 3, dst += 3) {
    const uint8_t a = src[0], b = src[1], c = src[2];
    dst[0] = c;
    dst[1] = b;
    dst[2] = a;
  }
}

void StreamCopy(uint8_t* dst, const uint8_t* src, size_t count) { std::memcpy(dst, src, count); }

}  // namespace

void FillKernels(KernelSet& set) {
  set = KernelSet{Bilinear, Edge, Nearest, Unpack16, Lut, Matrix, Yuv, Sharpen, SwapRb, StreamCopy, SwapRb};
}

}  // namespace lumexa::scalar
