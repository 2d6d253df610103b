#pragma once
// Shuffles between 3-channel pixels and planes. Included only by the SIMD files; internal
// linkage keeps each file's copy compiled for its own instruction set.
#include <immintrin.h>

#include <cstdint>

namespace lumexa {
namespace {

// masks[k][p]: for output chunk k of 16 bytes, where its bytes come from in plane p.
struct InterleaveMasks {
  alignas(16) uint8_t m[3][3][16];
  constexpr InterleaveMasks(bool interleave) : m{} {
    for (int k = 0; k < 3; ++k) {
      for (int p = 0; p < 3; ++p) {
        for (int j = 0; j < 16; ++j) {
          if (interleave) {
            const int g = 16 * k + j;  // byte g of the pixels is plane g % 3, index g / 3
            m[k][p][j] = g % 3 == p ? uint8_t(g / 3) : 0x80;
          } else {
            const int g = 3 * j + p;  // plane p index j is byte g of the pixels
            m[k][p][j] = g / 16 == k ? uint8_t(g % 16) : 0x80;
          }
        }
      }
    }
  }
  __m128i at(int k, int p) const { return _mm_load_si128(reinterpret_cast<const __m128i*>(m[k][p])); }
};

constexpr InterleaveMasks kInterleave(true);
constexpr InterleaveMasks kDeinterleave(false);

inline void Interleave3Sse(__m128i a, __m128i b, __m128i c, __m128i* o0, __m128i* o1, __m128i* o2) {
  __m128i* out[3] = {o0, o1, o2};
  for (int k = 0; k < 3; ++k) {
    *out[k] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, kInterleave.at(k, 0)), _mm_shuffle_epi8(b, kInterleave.at(k, 1))),
                           _mm_shuffle_epi8(c, kInterleave.at(k, 2)));
  }
}

inline void Deinterleave3Sse(__m128i i0, __m128i i1, __m128i i2, __m128i* a, __m128i* b, __m128i* c) {
  __m128i* out[3] = {a, b, c};
  for (int p = 0; p < 3; ++p) {
    *out[p] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(i0, kDeinterleave.at(0, p)), _mm_shuffle_epi8(i1, kDeinterleave.at(1, p))),
                           _mm_shuffle_epi8(i2, kDeinterleave.at(2, p)));
  }
}

#if defined(__AVX2__)
// Per 128-bit lane: 16 pixels of a, b, c to the lane's three 16-byte output chunks.
inline void Interleave3Avx2(__m256i a, __m256i b, __m256i c, __m256i* o0, __m256i* o1, __m256i* o2) {
  __m256i* out[3] = {o0, o1, o2};
  for (int k = 0; k < 3; ++k) {
    const __m256i ma = _mm256_broadcastsi128_si256(kInterleave.at(k, 0));
    const __m256i mb = _mm256_broadcastsi128_si256(kInterleave.at(k, 1));
    const __m256i mc = _mm256_broadcastsi128_si256(kInterleave.at(k, 2));
    *out[k] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a, ma), _mm256_shuffle_epi8(b, mb)),
                              _mm256_shuffle_epi8(c, mc));
  }
}

// Per 128-bit lane: the lane's 48 bytes in i0, i1, i2 to three planes of 16 pixels.
inline void Deinterleave3Avx2(__m256i i0, __m256i i1, __m256i i2, __m256i* a, __m256i* b, __m256i* c) {
  __m256i* out[3] = {a, b, c};
  for (int p = 0; p < 3; ++p) {
    const __m256i m0 = _mm256_broadcastsi128_si256(kDeinterleave.at(0, p));
    const __m256i m1 = _mm256_broadcastsi128_si256(kDeinterleave.at(1, p));
    const __m256i m2 = _mm256_broadcastsi128_si256(kDeinterleave.at(2, p));
    *out[p] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(i0, m0), _mm256_shuffle_epi8(i1, m1)),
                              _mm256_shuffle_epi8(i2, m2));
  }
}

// 32 pixels (96 bytes) to three planes in the usual lane order (pixels 0..15, 16..31).
inline void LoadPlanes32(const uint8_t* p, __m256i* a, __m256i* b, __m256i* c) {
  const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const __m256i a2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
  // Lane 0 gets bytes 0..47, lane 1 bytes 48..95.
  Deinterleave3Avx2(_mm256_permute2x128_si256(a0, a1, 0x30), _mm256_permute2x128_si256(a0, a2, 0x21),
                    _mm256_permute2x128_si256(a1, a2, 0x30), a, b, c);
}
#endif

}  // namespace
}  // namespace lumexa
