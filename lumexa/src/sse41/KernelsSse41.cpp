// SSSE3/SSE4.1 kernels, for processors without AVX2. Each handles whole blocks and leaves
// the remainder to the scalar kernel.
#include <immintrin.h>

#include "../Kernels.h"
#include "../SimdInterleave.h"

namespace lumexa {
namespace {

KernelSet g_below;

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

inline void StoreThree(__m128i a, __m128i b, __m128i c, uint8_t* dst) {
  __m128i o0, o1, o2;
  Interleave3Sse(a, b, c, &o0, &o1, &o2);
  Store(dst, o0);
  Store(dst + 16, o1);
  Store(dst + 32, o2);
}

// (a + b + c + d + 2) >> 2 from p = avg(a, b), q = avg(c, d) and the xors a^b, c^d.
inline __m128i Average4(__m128i p, __m128i q, __m128i ab, __m128i cd) {
  const __m128i excess = _mm_and_si128(_mm_and_si128(_mm_or_si128(ab, cd), _mm_xor_si128(p, q)), _mm_set1_epi8(1));
  return _mm_sub_epi8(_mm_avg_epu8(p, q), excess);
}

void Bilinear(const uint8_t* const* rows, uint8_t* dst, int width, int colourAtOdd, int swapXY) {
  const __m128i green = colourAtOdd ? _mm_set1_epi16(0x00FF) : _mm_set1_epi16(int16_t(0xFF00));
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const uint8_t* n = rows[1] + x;
    const uint8_t* c = rows[2] + x;
    const uint8_t* s = rows[3] + x;
    const __m128i vn = Load(n), vs = Load(s), cl = Load(c - 1), cr = Load(c + 1), cc = Load(c);
    const __m128i nl = Load(n - 1), nr = Load(n + 1), sl = Load(s - 1), sr = Load(s + 1);
    const __m128i v2 = _mm_avg_epu8(vn, vs), h2 = _mm_avg_epu8(cl, cr);
    const __m128i cross = Average4(v2, h2, _mm_xor_si128(vn, vs), _mm_xor_si128(cl, cr));
    const __m128i diag =
        Average4(_mm_avg_epu8(nl, nr), _mm_avg_epu8(sl, sr), _mm_xor_si128(nl, nr), _mm_xor_si128(sl, sr));
    const __m128i px = _mm_blendv_epi8(cc, h2, green);
    const __m128i pg = _mm_blendv_epi8(cross, cc, green);
    const __m128i py = _mm_blendv_epi8(diag, v2, green);
    if (swapXY) {
      StoreThree(py, pg, px, dst + 3 * x);
    } else {
      StoreThree(px, pg, py, dst + 3 * x);
    }
  }
  if (x >= width) return;
  const uint8_t* shifted[5];
  for (int k = 0; k < 5; ++k) shifted[k] = rows[k] + x;  // x is even: same phase
  g_below.bilinear(shifted, dst + 3 * x, width - x, colourAtOdd, swapXY);
}

void Unpack16(const uint8_t* src, uint8_t* dst, int count, int shift) {
  const __m128i s = _mm_cvtsi32_si128(shift);
  const __m128i max = _mm_set1_epi16(255);
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i a = _mm_min_epu16(_mm_srl_epi16(Load(src + 2 * i), s), max);
    const __m128i b = _mm_min_epu16(_mm_srl_epi16(Load(src + 2 * i + 16), s), max);
    Store(dst + i, _mm_packus_epi16(a, b));
  }
  if (i < count) g_below.unpack16(src + 2 * i, dst + i, count - i, shift);
}

// 256 entries through 2 x 8 telescoped 16-entry shuffles, chosen by the index's top bit.
void Lut(const uint8_t* src, uint8_t* dst, size_t count, const uint8_t* lut) {
  if (count < 64) return g_below.lut(src, dst, count, lut);
  __m128i low[8], high[8];
  for (int half = 0; half < 2; ++half) {
    __m128i* t = half ? high : low;
    __m128i previous = _mm_setzero_si128();
    for (int k = 0; k < 8; ++k) {
      const __m128i row = Load(lut + 128 * half + 16 * k);
      t[k] = _mm_xor_si128(row, previous);
      previous = row;
    }
  }
  const __m128i sixteen = _mm_set1_epi8(16), top = _mm_set1_epi8(char(0x80));
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i x = Load(src + i);
    __m128i il = x, ih = _mm_xor_si128(x, top), rl = _mm_setzero_si128(), rh = _mm_setzero_si128();
    for (int k = 0; k < 8; ++k) {
      rl = _mm_xor_si128(rl, _mm_shuffle_epi8(low[k], il));
      rh = _mm_xor_si128(rh, _mm_shuffle_epi8(high[k], ih));
      il = _mm_sub_epi8(il, sixteen);
      ih = _mm_sub_epi8(ih, sixteen);
    }
    Store(dst + i, _mm_blendv_epi8(rl, rh, x));
  }
  if (i < count) g_below.lut(src + i, dst + i, count - i, lut);
}

void Yuv(const uint8_t* src, uint8_t* dst, int pairs, int uyvy, int bgr) {
  const char z = char(0x80);
  const __m128i yMask = uyvy ? _mm_setr_epi8(1, z, 3, z, 5, z, 7, z, 9, z, 11, z, 13, z, 15, z)
                             : _mm_setr_epi8(0, z, 2, z, 4, z, 6, z, 8, z, 10, z, 12, z, 14, z);
  const char u = uyvy ? 0 : 1, v = uyvy ? 2 : 3;
  const __m128i uMask = _mm_setr_epi8(u, z, u, z, u + 4, z, u + 4, z, u + 8, z, u + 8, z, u + 12, z, u + 12, z);
  const __m128i vMask = _mm_setr_epi8(v, z, v, z, v + 4, z, v + 4, z, v + 8, z, v + 8, z, v + 12, z, v + 12, z);
  const __m128i bias = _mm_set1_epi16(128);
  int i = 0;
  for (; i + 8 <= pairs; i += 8) {
    __m128i planes[3][2];  // r, g, b of pixels 0..7 and 8..15
    for (int h = 0; h < 2; ++h) {
      const __m128i in = Load(src + 4 * i + 16 * h);
      const __m128i y = _mm_shuffle_epi8(in, yMask);
      const __m128i cu = _mm_slli_epi16(_mm_sub_epi16(_mm_shuffle_epi8(in, uMask), bias), 2);
      const __m128i cv = _mm_slli_epi16(_mm_sub_epi16(_mm_shuffle_epi8(in, vMask), bias), 2);
      planes[0][h] = _mm_add_epi16(y, _mm_mulhrs_epi16(cv, _mm_set1_epi16(11485)));
      planes[1][h] = _mm_sub_epi16(
          y, _mm_add_epi16(_mm_mulhrs_epi16(cu, _mm_set1_epi16(2819)), _mm_mulhrs_epi16(cv, _mm_set1_epi16(5850))));
      planes[2][h] = _mm_add_epi16(y, _mm_mulhrs_epi16(cu, _mm_set1_epi16(14516)));
    }
    const __m128i r = _mm_packus_epi16(planes[0][0], planes[0][1]);
    const __m128i g = _mm_packus_epi16(planes[1][0], planes[1][1]);
    const __m128i b = _mm_packus_epi16(planes[2][0], planes[2][1]);
    if (bgr) {
      StoreThree(b, g, r, dst + 6 * i);
    } else {
      StoreThree(r, g, b, dst + 6 * i);
    }
  }
  if (i < pairs) g_below.yuv(src + 4 * i, dst + 6 * i, pairs - i, uyvy, bgr);
}

void SwapRb(const uint8_t* src, uint8_t* dst, int pixels) {
  int i = 0;
  for (; i + 16 <= pixels; i += 16) {
    __m128i a, b, c;
    Deinterleave3Sse(Load(src + 3 * i), Load(src + 3 * i + 16), Load(src + 3 * i + 32), &a, &b, &c);
    StoreThree(c, b, a, dst + 3 * i);
  }
  if (i < pixels) g_below.swapRb(src + 3 * i, dst + 3 * i, pixels - i);
}

}  // namespace

void FillSse41Kernels(KernelSet& set) {
  g_below = set;
  set.bilinear = Bilinear;
  set.unpack16 = Unpack16;
  set.lut = Lut;
  set.yuv = Yuv;
  set.swapRb = SwapRb;
}

}  // namespace lumexa
