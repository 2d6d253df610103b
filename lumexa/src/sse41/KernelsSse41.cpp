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


// ---- Gradient-corrected demosaic on even and odd columns as separate 16-bit lanes ----------

struct Around {
  __m128i cc, l1, r1, l2, r2, n1, s1, n1l, n1r, s1l, s1r, n2, s2;
};

struct Split {
  __m128i e, o;
  explicit Split(const uint8_t* p) {
    const __m128i v = Load(p);
    e = _mm_and_si128(v, _mm_set1_epi16(0x00FF));
    o = _mm_srli_epi16(v, 8);
  }
};

inline __m128i Sra4(__m128i v) { return _mm_srai_epi16(_mm_add_epi16(v, _mm_set1_epi16(8)), 4); }
inline __m128i Clamp(__m128i v) { return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255)); }
inline __m128i Merge(__m128i even, __m128i odd) { return _mm_or_si128(even, _mm_slli_epi16(odd, 8)); }

inline void ColourSite(const Around& a, __m128i* g, __m128i* y) {
  const __m128i cc2 = _mm_add_epi16(a.cc, a.cc);
  const __m128i h1 = _mm_add_epi16(a.l1, a.r1), h2 = _mm_add_epi16(a.l2, a.r2);
  const __m128i v1 = _mm_add_epi16(a.n1, a.s1), v2 = _mm_add_epi16(a.n2, a.s2);
  const __m128i lapH = _mm_sub_epi16(cc2, h2), lapV = _mm_sub_epi16(cc2, v2);
  const __m128i dH = _mm_add_epi16(_mm_abs_epi16(_mm_sub_epi16(a.l1, a.r1)), _mm_abs_epi16(lapH));
  const __m128i dV = _mm_add_epi16(_mm_abs_epi16(_mm_sub_epi16(a.n1, a.s1)), _mm_abs_epi16(lapV));
  const __m128i gH = _mm_add_epi16(_mm_add_epi16(h1, h1), lapH);
  const __m128i gV = _mm_add_epi16(_mm_add_epi16(v1, v1), lapV);
  __m128i g8 = _mm_add_epi16(gH, gV);
  g8 = _mm_blendv_epi8(g8, _mm_add_epi16(gH, gH), _mm_cmpgt_epi16(dV, dH));
  g8 = _mm_blendv_epi8(g8, _mm_add_epi16(gV, gV), _mm_cmpgt_epi16(dH, dV));
  *g = Clamp(_mm_srai_epi16(_mm_add_epi16(g8, _mm_set1_epi16(4)), 3));
  const __m128i diag = _mm_add_epi16(_mm_add_epi16(a.n1l, a.n1r), _mm_add_epi16(a.s1l, a.s1r));
  const __m128i axis = _mm_add_epi16(h2, v2);
  const __m128i twelve = _mm_add_epi16(_mm_slli_epi16(a.cc, 3), _mm_slli_epi16(a.cc, 2));
  const __m128i three = _mm_add_epi16(axis, _mm_add_epi16(axis, axis));
  *y = Clamp(Sra4(_mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(diag, 2), twelve), three)));
}

inline void GreenSite(const Around& a, __m128i* x, __m128i* y) {
  const __m128i h1 = _mm_add_epi16(a.l1, a.r1), h2 = _mm_add_epi16(a.l2, a.r2);
  const __m128i v1 = _mm_add_epi16(a.n1, a.s1), v2 = _mm_add_epi16(a.n2, a.s2);
  const __m128i diag = _mm_add_epi16(_mm_add_epi16(a.n1l, a.n1r), _mm_add_epi16(a.s1l, a.s1r));
  const __m128i ten = _mm_add_epi16(_mm_slli_epi16(a.cc, 3), _mm_add_epi16(a.cc, a.cc));
  const __m128i base = _mm_sub_epi16(ten, _mm_add_epi16(diag, diag));
  *x = Clamp(Sra4(_mm_add_epi16(_mm_add_epi16(base, _mm_slli_epi16(h1, 3)), _mm_sub_epi16(v2, _mm_add_epi16(h2, h2)))));
  *y = Clamp(Sra4(_mm_add_epi16(_mm_add_epi16(base, _mm_slli_epi16(v1, 3)), _mm_sub_epi16(h2, _mm_add_epi16(v2, v2)))));
}

void Edge(const uint8_t* const* rows, uint8_t* dst, int width, int colourAtOdd, int swapXY) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const Split cm(rows[2] + x - 2), c0(rows[2] + x), cp(rows[2] + x + 2);
    const Split nm(rows[1] + x - 2), n0(rows[1] + x), np(rows[1] + x + 2);
    const Split sm(rows[3] + x - 2), s0(rows[3] + x), sp(rows[3] + x + 2);
    const Split n2(rows[0] + x), s2(rows[4] + x);
    const Around even{c0.e, cm.o, c0.o, cm.e, cp.e, n0.e, s0.e, nm.o, n0.o, sm.o, s0.o, n2.e, s2.e};
    const Around odd{c0.o, c0.e, cp.e, cm.o, cp.o, n0.o, s0.o, n0.e, np.e, s0.e, sp.e, n2.o, s2.o};
    const Around& colour = colourAtOdd ? odd : even;
    const Around& green = colourAtOdd ? even : odd;
    __m128i cg, cy, gx, gy;
    ColourSite(colour, &cg, &cy);
    GreenSite(green, &gx, &gy);
    const __m128i px = colourAtOdd ? Merge(gx, colour.cc) : Merge(colour.cc, gx);
    const __m128i pg = colourAtOdd ? Merge(green.cc, cg) : Merge(cg, green.cc);
    const __m128i py = colourAtOdd ? Merge(gy, cy) : Merge(cy, gy);
    if (swapXY) {
      StoreThree(py, pg, px, dst + 3 * x);
    } else {
      StoreThree(px, pg, py, dst + 3 * x);
    }
  }
  if (x >= width) return;
  const uint8_t* shifted[5];
  for (int k = 0; k < 5; ++k) shifted[k] = rows[k] + x;  // x is even: same phase
  g_below.edge(shifted, dst + 3 * x, width - x, colourAtOdd, swapXY);
}

// (t0 + t1 + t2 + 1) >> 1 with t = mulhrs(c << 6, m), clamped.
inline __m128i MatrixChannel(__m128i c0, __m128i c1, __m128i c2, const __m128i* m) {
  const __m128i t01 = _mm_add_epi16(_mm_mulhrs_epi16(c0, m[0]), _mm_mulhrs_epi16(c1, m[1]));
  const __m128i sum = _mm_adds_epi16(t01, _mm_mulhrs_epi16(c2, m[2]));
  return Clamp(_mm_srai_epi16(_mm_adds_epi16(sum, _mm_set1_epi16(1)), 1));
}

void Matrix(const uint8_t* src, uint8_t* dst, int pixels, const int16_t* m) {
  __m128i coefficients[9];
  for (int k = 0; k < 9; ++k) coefficients[k] = _mm_set1_epi16(m[k]);
  const __m128i low = _mm_set1_epi16(0x00FF), odd = _mm_set1_epi16(0x3FC0);
  int i = 0;
  for (; i + 16 <= pixels; i += 16) {
    __m128i p[3];
    Deinterleave3Sse(Load(src + 3 * i), Load(src + 3 * i + 16), Load(src + 3 * i + 32), &p[0], &p[1], &p[2]);
    __m128i e[3], o[3];
    for (int k = 0; k < 3; ++k) {
      e[k] = _mm_slli_epi16(_mm_and_si128(p[k], low), 6);
      o[k] = _mm_and_si128(_mm_srli_epi16(p[k], 2), odd);
    }
    __m128i out[3];
    for (int r = 0; r < 3; ++r) {
      out[r] = Merge(MatrixChannel(e[0], e[1], e[2], coefficients + 3 * r),
                     MatrixChannel(o[0], o[1], o[2], coefficients + 3 * r));
    }
    StoreThree(out[0], out[1], out[2], dst + 3 * i);
  }
  if (i < pixels) g_below.matrix(src + 3 * i, dst + 3 * i, pixels - i, m);
}

void Sharpen(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* dst, int count, int stride, int k) {
  const __m128i factor = _mm_set1_epi32((512 << 16) | (k & 0xFFFF));
  const __m128i one = _mm_set1_epi16(1), zero = _mm_setzero_si128();
  auto wide = [&](const uint8_t* p) { return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero); };
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    __m128i out[2];
    for (int h = 0; h < 2; ++h) {
      const int j = i + 8 * h;
      const __m128i x = wide(mid + j);
      const __m128i around = _mm_add_epi16(_mm_add_epi16(wide(up + j), wide(down + j)),
                                           _mm_add_epi16(wide(mid + j - stride), wide(mid + j + stride)));
      const __m128i d = _mm_sub_epi16(_mm_slli_epi16(x, 2), around);
      const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(d, one), factor), 10);
      const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(d, one), factor), 10);
      out[h] = _mm_add_epi16(x, _mm_packs_epi32(lo, hi));
    }
    Store(dst + i, _mm_packus_epi16(out[0], out[1]));
  }
  if (i < count) g_below.sharpen(up + i, mid + i, down + i, dst + i, count - i, stride, k);
}

}  // namespace

void FillSse41Kernels(KernelSet& set) {
  g_below = set;
  set.bilinear = Bilinear;
  set.unpack16 = Unpack16;
  set.lut = Lut;
  set.yuv = Yuv;
  set.swapRb = SwapRb;
  set.edge = Edge;
  set.matrix = Matrix;
  set.sharpen = Sharpen;
}

}  // namespace lumexa
