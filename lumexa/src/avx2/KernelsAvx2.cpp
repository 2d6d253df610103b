// AVX2 kernels. Each handles whole blocks and leaves the remainder to the kernel of the
// level below, so every width gives the reference's bytes.
#include <immintrin.h>

#include "../Kernels.h"
#include "../SimdInterleave.h"

namespace lumexa {
namespace {

KernelSet g_below;  // the kernels this level falls back to for remainders

// Asks for the source this far ahead of a kernel that reads it once: the processor's own
// prefetch stops at every 4 KB page, and one thread alone then waits for memory at the start
// of each page. A hint: an address past the source's end is never read.
constexpr int kPrefetchAhead = 2048;
inline void PrefetchAhead(const uint8_t* p) {
  _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchAhead), _MM_HINT_T0);
}

inline __m256i Load16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// 16-bit lanes (two registers, pixels 0..15 and 16..31) to 32 bytes in order.
inline __m256i Pack(__m256i lo, __m256i hi) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
}

// Stores 32 pixels of three planes (first, second, third byte of each pixel).
inline void StoreThree(__m256i a, __m256i b, __m256i c, uint8_t* dst) {
  __m256i o0, o1, o2;
  Interleave3Avx2(a, b, c, &o0, &o1, &o2);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute2x128_si256(o0, o1, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), _mm256_permute2x128_si256(o2, o0, 0x30));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 64), _mm256_permute2x128_si256(o1, o2, 0x31));
}

// ---- Demosaic ------------------------------------------------------------------------------

inline __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// (a + b + c + d + 2) >> 2 in bytes, from p = avg(a, b), q = avg(c, d) and the xors a^b,
// c^d: the average of averages rounds up once too often exactly when this is 1.
inline __m256i Average4(__m256i p, __m256i q, __m256i ab, __m256i cd) {
  const __m256i excess = _mm256_and_si256(_mm256_and_si256(_mm256_or_si256(ab, cd), _mm256_xor_si256(p, q)),
                                          _mm256_set1_epi8(1));
  return _mm256_sub_epi8(_mm256_avg_epu8(p, q), excess);
}

template <int kColourAtOdd>
int BilinearBlocks(const uint8_t* const* rows, uint8_t* dst, int width, int swapXY) {
  // Bytes of the green columns.
  const __m256i green = kColourAtOdd ? _mm256_set1_epi16(0x00FF) : _mm256_set1_epi16(int16_t(0xFF00));
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const uint8_t* n = rows[1] + x;
    const uint8_t* c = rows[2] + x;
    const uint8_t* s = rows[3] + x;
    const __m256i vn = Load(n), vs = Load(s), cl = Load(c - 1), cr = Load(c + 1), cc = Load(c);
    const __m256i nl = Load(n - 1), nr = Load(n + 1), sl = Load(s - 1), sr = Load(s + 1);
    const __m256i v2 = _mm256_avg_epu8(vn, vs), h2 = _mm256_avg_epu8(cl, cr);
    const __m256i cross = Average4(v2, h2, _mm256_xor_si256(vn, vs), _mm256_xor_si256(cl, cr));
    const __m256i diag = Average4(_mm256_avg_epu8(nl, nr), _mm256_avg_epu8(sl, sr), _mm256_xor_si256(nl, nr),
                                  _mm256_xor_si256(sl, sr));
    const __m256i px = _mm256_blendv_epi8(cc, h2, green);
    const __m256i pg = _mm256_blendv_epi8(cross, cc, green);
    const __m256i py = _mm256_blendv_epi8(diag, v2, green);
    if (swapXY) {
      StoreThree(py, pg, px, dst + 3 * x);
    } else {
      StoreThree(px, pg, py, dst + 3 * x);
    }
  }
  return x;
}

// The 5x5 neighbourhood of one parity of 16 pixels, as 16-bit lanes.
struct Around {
  __m256i cc, l1, r1, l2, r2, n1, s1, n1l, n1r, s1l, s1r, n2, s2;
};

// Even and odd pixels of 32 bytes as 16-bit lanes.
struct Split {
  __m256i e, o;
  explicit Split(const uint8_t* p) {
    const __m256i v = Load(p);
    e = _mm256_and_si256(v, _mm256_set1_epi16(0x00FF));
    o = _mm256_srli_epi16(v, 8);
  }
};

inline __m256i Sra4(__m256i v) { return _mm256_srai_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(8)), 4); }
inline __m256i Clamp(__m256i v) {
  return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

// Colour site: green along the smoother direction, the other colour from the diagonals
// (unclamped: MergeClamped saturates).
inline void ColourSite(const Around& a, __m256i* g, __m256i* y) {
  const __m256i cc2 = _mm256_add_epi16(a.cc, a.cc);
  const __m256i h1 = _mm256_add_epi16(a.l1, a.r1), h2 = _mm256_add_epi16(a.l2, a.r2);
  const __m256i v1 = _mm256_add_epi16(a.n1, a.s1), v2 = _mm256_add_epi16(a.n2, a.s2);
  const __m256i lapH = _mm256_sub_epi16(cc2, h2), lapV = _mm256_sub_epi16(cc2, v2);
  const __m256i dH = _mm256_add_epi16(_mm256_abs_epi16(_mm256_sub_epi16(a.l1, a.r1)), _mm256_abs_epi16(lapH));
  const __m256i dV = _mm256_add_epi16(_mm256_abs_epi16(_mm256_sub_epi16(a.n1, a.s1)), _mm256_abs_epi16(lapV));
  const __m256i gH = _mm256_add_epi16(_mm256_add_epi16(h1, h1), lapH);
  const __m256i gV = _mm256_add_epi16(_mm256_add_epi16(v1, v1), lapV);
  __m256i g8 = _mm256_add_epi16(gH, gV);
  g8 = _mm256_blendv_epi8(g8, _mm256_add_epi16(gH, gH), _mm256_cmpgt_epi16(dV, dH));
  g8 = _mm256_blendv_epi8(g8, _mm256_add_epi16(gV, gV), _mm256_cmpgt_epi16(dH, dV));
  *g = _mm256_srai_epi16(_mm256_add_epi16(g8, _mm256_set1_epi16(4)), 3);
  const __m256i diag = _mm256_add_epi16(_mm256_add_epi16(a.n1l, a.n1r), _mm256_add_epi16(a.s1l, a.s1r));
  const __m256i axis = _mm256_add_epi16(h2, v2);
  const __m256i twelve = _mm256_add_epi16(_mm256_slli_epi16(a.cc, 3), _mm256_slli_epi16(a.cc, 2));
  const __m256i three = _mm256_add_epi16(axis, _mm256_add_epi16(axis, axis));
  *y = Sra4(_mm256_sub_epi16(_mm256_add_epi16(_mm256_slli_epi16(diag, 2), twelve), three));
}

// Green site: both colours gradient-corrected from their two neighbours.
inline void GreenSite(const Around& a, __m256i* x, __m256i* y) {
  const __m256i h1 = _mm256_add_epi16(a.l1, a.r1), h2 = _mm256_add_epi16(a.l2, a.r2);
  const __m256i v1 = _mm256_add_epi16(a.n1, a.s1), v2 = _mm256_add_epi16(a.n2, a.s2);
  const __m256i diag = _mm256_add_epi16(_mm256_add_epi16(a.n1l, a.n1r), _mm256_add_epi16(a.s1l, a.s1r));
  const __m256i ten = _mm256_add_epi16(_mm256_slli_epi16(a.cc, 3), _mm256_add_epi16(a.cc, a.cc));
  // The rounding of both shifts below, added once.
  const __m256i base = _mm256_sub_epi16(_mm256_add_epi16(ten, _mm256_set1_epi16(8)), _mm256_add_epi16(diag, diag));
  *x = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(base, _mm256_slli_epi16(h1, 3)),
                                          _mm256_sub_epi16(v2, _mm256_add_epi16(h2, h2))), 4);
  *y = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(base, _mm256_slli_epi16(v1, 3)),
                                          _mm256_sub_epi16(h2, _mm256_add_epi16(v2, v2))), 4);
}

inline __m256i Merge(__m256i even, __m256i odd) { return _mm256_or_si256(even, _mm256_slli_epi16(odd, 8)); }

// Merge of 16-bit lanes clamped to 0..255: the saturating pack puts lanes 0..7 of even and
// odd side by side in each half, the shuffle interleaves them.
inline __m256i MergeClamped(__m256i even, __m256i odd) {
  const __m256i order = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2, 10, 3,
                                         11, 4, 12, 5, 13, 6, 14, 7, 15);
  return _mm256_shuffle_epi8(_mm256_packus_epi16(even, odd), order);
}

template <int kColourAtOdd>
int EdgeBlocks(const uint8_t* const* rows, uint8_t* dst, int width, int swapXY) {
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const Split cm(rows[2] + x - 2), c0(rows[2] + x), cp(rows[2] + x + 2);
    const Split nm(rows[1] + x - 2), n0(rows[1] + x), np(rows[1] + x + 2);
    const Split sm(rows[3] + x - 2), s0(rows[3] + x), sp(rows[3] + x + 2);
    const Split n2(rows[0] + x), s2(rows[4] + x);
    const Around even{c0.e, cm.o, c0.o, cm.e, cp.e, n0.e, s0.e, nm.o, n0.o, sm.o, s0.o, n2.e, s2.e};
    const Around odd{c0.o, c0.e, cp.e, cm.o, cp.o, n0.o, s0.o, n0.e, np.e, s0.e, sp.e, n2.o, s2.o};
    const Around& colour = kColourAtOdd ? odd : even;
    const Around& green = kColourAtOdd ? even : odd;
    __m256i cg, cy, gx, gy;
    ColourSite(colour, &cg, &cy);
    GreenSite(green, &gx, &gy);
    // Planes X, G, Y: the colour site gives (cc, cg, cy), the green site (gx, cc, gy).
    const __m256i px = kColourAtOdd ? MergeClamped(gx, colour.cc) : MergeClamped(colour.cc, gx);
    const __m256i pg = kColourAtOdd ? MergeClamped(green.cc, cg) : MergeClamped(cg, green.cc);
    const __m256i py = kColourAtOdd ? MergeClamped(gy, cy) : MergeClamped(cy, gy);
    if (swapXY) {
      StoreThree(py, pg, px, dst + 3 * x);
    } else {
      StoreThree(px, pg, py, dst + 3 * x);
    }
  }
  return x;
}

void Remainder(DemosaicRowFn fn, const uint8_t* const* rows, uint8_t* dst, int width, int done, int colourAtOdd,
               int swapXY) {
  if (done >= width) return;
  const uint8_t* shifted[5];
  for (int k = 0; k < 5; ++k) shifted[k] = rows[k] + done;  // done is even: same phase
  fn(shifted, dst + 3 * done, width - done, colourAtOdd, swapXY);
}

// Whole blocks, then one more block ending at the last pixel (starting on an even column,
// so the phase holds), which rewrites some pixels with the same values.
template <int (*kBlocks0)(const uint8_t* const*, uint8_t*, int, int), int (*kBlocks1)(const uint8_t* const*, uint8_t*, int, int)>
void Demosaic(DemosaicRowFn below, const uint8_t* const* rows, uint8_t* dst, int width, int colourAtOdd, int swapXY) {
  auto blocks = colourAtOdd ? kBlocks1 : kBlocks0;
  const int done = blocks(rows, dst, width, swapXY);
  if (done == width) return;
  if (width < 33) return Remainder(below, rows, dst, width, done, colourAtOdd, swapXY);
  const int last = (width - 32) & ~1;
  const uint8_t* shifted[5];
  for (int k = 0; k < 5; ++k) shifted[k] = rows[k] + last;
  blocks(shifted, dst + 3 * last, 32, swapXY);
  if (last + 32 == width) return;
  // An odd (width - 32) leaves the last pixel; its column parity sets the phase.
  for (int k = 0; k < 5; ++k) shifted[k] = rows[k] + width - 1;
  below(shifted, dst + 3 * (width - 1), 1, colourAtOdd ^ ((width - 1) & 1), swapXY);
}

void Bilinear(const uint8_t* const* rows, uint8_t* dst, int width, int colourAtOdd, int swapXY) {
  Demosaic<BilinearBlocks<0>, BilinearBlocks<1>>(g_below.bilinear, rows, dst, width, colourAtOdd, swapXY);
}

void Edge(const uint8_t* const* rows, uint8_t* dst, int width, int colourAtOdd, int swapXY) {
  Demosaic<EdgeBlocks<0>, EdgeBlocks<1>>(g_below.edge, rows, dst, width, colourAtOdd, swapXY);
}

// ---- Samples, tables, colour -----------------------------------------------------------------

void Unpack16(const uint8_t* src, uint8_t* dst, int count, int shift) {
  const __m128i s = _mm_cvtsi32_si128(shift);
  const __m256i max = _mm256_set1_epi16(255);
  int i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i + 32));
    const __m256i ra = _mm256_min_epu16(_mm256_srl_epi16(a, s), max);
    const __m256i rb = _mm256_min_epu16(_mm256_srl_epi16(b, s), max);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), Pack(ra, rb));
  }
  if (i < count) g_below.unpack16(src + 2 * i, dst + i, count - i, shift);
}

// 256-entry table with 16 shuffles: the low and the high half of the index range each
// through 8 telescoped 16-entry tables, chosen by the index's top bit.
struct ShuffleTable {
  __m256i low[8], high[8];
  explicit ShuffleTable(const uint8_t* lut) {
    for (int half = 0; half < 2; ++half) {
      __m256i* t = half ? high : low;
      __m128i previous = _mm_setzero_si128();
      for (int k = 0; k < 8; ++k) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lut + 128 * half + 16 * k));
        t[k] = _mm256_broadcastsi128_si256(_mm_xor_si128(row, previous));
        previous = row;
      }
    }
  }
  __m256i Apply(__m256i x) const {
    const __m256i sixteen = _mm256_set1_epi8(16);
    __m256i il = x, ih = _mm256_xor_si256(x, _mm256_set1_epi8(char(0x80)));
    __m256i rl = _mm256_setzero_si256(), rh = _mm256_setzero_si256();
    for (int k = 0; k < 8; ++k) {
      rl = _mm256_xor_si256(rl, _mm256_shuffle_epi8(low[k], il));
      rh = _mm256_xor_si256(rh, _mm256_shuffle_epi8(high[k], ih));
      il = _mm256_sub_epi8(il, sixteen);
      ih = _mm256_sub_epi8(ih, sixteen);
    }
    return _mm256_blendv_epi8(rl, rh, x);
  }
};

void Lut(const uint8_t* src, uint8_t* dst, size_t count, const uint8_t* lut) {
  if (count < 64) return g_below.lut(src, dst, count, lut);
  const ShuffleTable table(lut);
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    PrefetchAhead(src + i);
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), table.Apply(x));
  }
  if (i < count) g_below.lut(src + i, dst + i, count - i, lut);
}

// 16-bit lanes to 16 bytes in order.
inline __m128i Narrow(__m256i v) {
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08));
}

inline void StoreThree16(__m256i c0, __m256i c1, __m256i c2, uint8_t* p) {
  __m128i o0, o1, o2;
  Interleave3Sse(Narrow(c0), Narrow(c1), Narrow(c2), &o0, &o1, &o2);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), o0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), o1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), o2);
}

// One output channel of 16-bit lanes: (t0 + t1 + t2 + 1) >> 1, t = mulhrs(c << 6, m); the
// saturating pack that follows clamps it to 0..255.
inline __m256i MatrixChannel(__m256i c0, __m256i c1, __m256i c2, const __m256i* m) {
  const __m256i t01 = _mm256_add_epi16(_mm256_mulhrs_epi16(c0, m[0]), _mm256_mulhrs_epi16(c1, m[1]));
  const __m256i sum = _mm256_adds_epi16(t01, _mm256_mulhrs_epi16(c2, m[2]));
  return _mm256_srai_epi16(_mm256_adds_epi16(sum, _mm256_set1_epi16(1)), 1);
}

void Matrix(const uint8_t* src, uint8_t* dst, int pixels, const int16_t* m) {
  __m256i coefficients[9];
  for (int k = 0; k < 9; ++k) coefficients[k] = _mm256_set1_epi16(m[k]);
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 32 <= pixels; i += 32) {
    PrefetchAhead(src + 3 * i);
    PrefetchAhead(src + 3 * i + 64);
    __m256i p[3];
    LoadPlanes32(src + 3 * i, &p[0], &p[1], &p[2]);
    // The low and high 8 pixels of each lane as 16-bit lanes, already shifted left by 6: the
    // pack below puts them back in order.
    __m256i lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
      lo[k] = _mm256_srli_epi16(_mm256_unpacklo_epi8(zero, p[k]), 2);
      hi[k] = _mm256_srli_epi16(_mm256_unpackhi_epi8(zero, p[k]), 2);
    }
    __m256i out[3];
    for (int r = 0; r < 3; ++r) {
      out[r] = _mm256_packus_epi16(MatrixChannel(lo[0], lo[1], lo[2], coefficients + 3 * r),
                                   MatrixChannel(hi[0], hi[1], hi[2], coefficients + 3 * r));
    }
    StoreThree(out[0], out[1], out[2], dst + 3 * i);
  }
  if (i < pixels) g_below.matrix(src + 3 * i, dst + 3 * i, pixels - i, m);
}

void Yuv(const uint8_t* src, uint8_t* dst, int pairs, int uyvy, int bgr) {
  const char z = char(0x80);
  const __m256i yMask = uyvy ? _mm256_setr_epi8(1, z, 3, z, 5, z, 7, z, 9, z, 11, z, 13, z, 15, z, 1, z, 3, z, 5, z, 7, z,
                                                9, z, 11, z, 13, z, 15, z)
                             : _mm256_setr_epi8(0, z, 2, z, 4, z, 6, z, 8, z, 10, z, 12, z, 14, z, 0, z, 2, z, 4, z, 6, z,
                                                8, z, 10, z, 12, z, 14, z);
  const int u = uyvy ? 0 : 1, v = uyvy ? 2 : 3;
  const __m256i uMask = _mm256_setr_epi8(u, z, u, z, u + 4, z, u + 4, z, u + 8, z, u + 8, z, u + 12, z, u + 12, z, u, z,
                                         u, z, u + 4, z, u + 4, z, u + 8, z, u + 8, z, u + 12, z, u + 12, z);
  const __m256i vMask = _mm256_setr_epi8(v, z, v, z, v + 4, z, v + 4, z, v + 8, z, v + 8, z, v + 12, z, v + 12, z, v, z,
                                         v, z, v + 4, z, v + 4, z, v + 8, z, v + 8, z, v + 12, z, v + 12, z);
  const __m256i bias = _mm256_set1_epi16(128);
  int i = 0;
  for (; i + 8 <= pairs; i += 8) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
    const __m256i y = _mm256_shuffle_epi8(in, yMask);
    const __m256i cu = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_shuffle_epi8(in, uMask), bias), 2);
    const __m256i cv = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_shuffle_epi8(in, vMask), bias), 2);
    const __m256i r = _mm256_add_epi16(y, _mm256_mulhrs_epi16(cv, _mm256_set1_epi16(11485)));
    const __m256i g = _mm256_sub_epi16(y, _mm256_add_epi16(_mm256_mulhrs_epi16(cu, _mm256_set1_epi16(2819)),
                                                           _mm256_mulhrs_epi16(cv, _mm256_set1_epi16(5850))));
    const __m256i b = _mm256_add_epi16(y, _mm256_mulhrs_epi16(cu, _mm256_set1_epi16(14516)));
    if (bgr) {
      StoreThree16(b, g, r, dst + 6 * i);
    } else {
      StoreThree16(r, g, b, dst + 6 * i);
    }
  }
  if (i < pairs) g_below.yuv(src + 4 * i, dst + 6 * i, pairs - i, uyvy, bgr);
}

void Sharpen(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* dst, int count, int stride, int k) {
  const __m256i factor = _mm256_set1_epi32((512 << 16) | (k & 0xFFFF));
  const __m256i one = _mm256_set1_epi16(1);
  int i = 0;
  for (; i + 32 <= count; i += 32) {
    __m256i out[2];
    for (int h = 0; h < 2; ++h) {
      const int j = i + 16 * h;
      const __m256i x = Load16(mid + j);
      const __m256i around = _mm256_add_epi16(_mm256_add_epi16(Load16(up + j), Load16(down + j)),
                                              _mm256_add_epi16(Load16(mid + j - stride), Load16(mid + j + stride)));
      const __m256i d = _mm256_sub_epi16(_mm256_slli_epi16(x, 2), around);
      const __m256i lo = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(d, one), factor), 10);
      const __m256i hi = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(d, one), factor), 10);
      out[h] = _mm256_add_epi16(x, _mm256_packs_epi32(lo, hi));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), Pack(out[0], out[1]));
  }
  if (i < count) g_below.sharpen(up + i, mid + i, down + i, dst + i, count - i, stride, k);
}

// Where output byte j of 48 comes from in input chunk p (16 bytes each): the byte two places
// on for a first channel, two back for a third, the same byte for the second.
struct SwapMasks {
  alignas(16) uint8_t m[3][3][16];
  constexpr SwapMasks() : m{} {
    for (int k = 0; k < 3; ++k) {
      for (int p = 0; p < 3; ++p) {
        for (int j = 0; j < 16; ++j) {
          const int g = 16 * k + j;
          const int from = g + (g % 3 == 0 ? 2 : g % 3 == 2 ? -2 : 0);
          m[k][p][j] = from / 16 == p ? uint8_t(from % 16) : 0x80;
        }
      }
    }
  }
  __m256i at(int k, int p) const {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m[k][p])));
  }
};
constexpr SwapMasks kSwap;

// 32 pixels (96 bytes) with channels 0 and 2 exchanged, as the three 32-byte words to store:
// 48 bytes per 128-bit lane, every output chunk from its own input chunk and one byte of each
// neighbour.
inline void SwapBlock(const uint8_t* p, __m256i out[3]) {
  const __m256i a0 = Load(p), a1 = Load(p + 32), a2 = Load(p + 64);
  // Lane 0 gets bytes 0..47, lane 1 bytes 48..95.
  const __m256i a = _mm256_permute2x128_si256(a0, a1, 0x30);
  const __m256i b = _mm256_permute2x128_si256(a0, a2, 0x21);
  const __m256i c = _mm256_permute2x128_si256(a1, a2, 0x30);
  const __m256i o0 = _mm256_or_si256(_mm256_shuffle_epi8(a, kSwap.at(0, 0)), _mm256_shuffle_epi8(b, kSwap.at(0, 1)));
  const __m256i o1 = _mm256_or_si256(
      _mm256_or_si256(_mm256_shuffle_epi8(a, kSwap.at(1, 0)), _mm256_shuffle_epi8(b, kSwap.at(1, 1))),
      _mm256_shuffle_epi8(c, kSwap.at(1, 2)));
  const __m256i o2 = _mm256_or_si256(_mm256_shuffle_epi8(b, kSwap.at(2, 1)), _mm256_shuffle_epi8(c, kSwap.at(2, 2)));
  out[0] = _mm256_permute2x128_si256(o0, o1, 0x20);
  out[1] = _mm256_permute2x128_si256(o2, o0, 0x30);
  out[2] = _mm256_permute2x128_si256(o1, o2, 0x31);
}

// A step is loaded whole before it is stored: src == dst works.
void SwapRb(const uint8_t* src, uint8_t* dst, int pixels) {
  int i = 0;
  for (; i + 32 <= pixels; i += 32) {
    __m256i v[3];
    SwapBlock(src + 3 * i, v);
    for (int k = 0; k < 3; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 3 * i + 32 * k), v[k]);
  }
  if (i < pixels) g_below.swapRb(src + 3 * i, dst + 3 * i, pixels - i);
}

// Whole cache lines only, as StreamCopy: the pixels before the first cache line that starts
// with a pixel, and those after the last 64-pixel step (three whole cache lines), as usual.
void SwapRbStream(const uint8_t* src, uint8_t* dst, int pixels) {
  // 43 is the inverse of 3 modulo 64: pixel `head` starts a cache line.
  const int head = static_cast<int>(((64 - (reinterpret_cast<uintptr_t>(dst) & 63)) & 63) * 43 % 64);
  if (pixels < head + 64) return SwapRb(src, dst, pixels);
  SwapRb(src, dst, head);
  const int end = pixels - (pixels - head) % 64;
  for (int i = head; i < end; i += 32) {
    __m256i v[3];
    SwapBlock(src + 3 * i, v);
    for (int k = 0; k < 3; ++k) _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + 3 * i + 32 * k), v[k]);
  }
  SwapRb(src + 3 * end, dst + 3 * end, pixels - end);
}

// Non-temporal stores: no read of the destination's cache lines before writing them. Whole
// cache lines only: the partial ones at either end (shared with the line before or after, as
// an image line rarely ends on a cache line) are written as usual, since a cache line written
// partly around the caches and partly through them costs a read of memory and more.
// Weakly ordered: the caller fences (ParallelFor does, when a body returns), once for many
// lines rather than after each.
void StreamCopy(uint8_t* dst, const uint8_t* src, size_t count) {
  const size_t head = (64 - (reinterpret_cast<uintptr_t>(dst) & 63)) & 63;
  if (count < head + 128) return g_below.streamCopy(dst, src, count);
  g_below.streamCopy(dst, src, head);
  size_t i = head;
  for (; i + 64 <= count; i += 64) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i), Load(src + i));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i + 32), Load(src + i + 32));
  }
  g_below.streamCopy(dst + i, src + i, count - i);
}

}  // namespace

void FillAvx2Kernels(KernelSet& set) {
  g_below = set;
  set.bilinear = Bilinear;
  set.edge = Edge;
  set.unpack16 = Unpack16;
  set.lut = Lut;
  set.matrix = Matrix;
  set.yuv = Yuv;
  set.sharpen = Sharpen;
  set.swapRb = SwapRb;
  set.streamCopy = StreamCopy;
  set.swapRbStream = SwapRbStream;
}

}  // namespace lumexa
