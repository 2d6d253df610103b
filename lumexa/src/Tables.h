#pragma once
// Lookup tables and colour-correction coefficients.
#include <cstdint>

#include "Lumexa.h"

namespace lumexa {

constexpr int kLutSize = 256;
constexpr int kCoefficientCount = 18;

// Fill lut[256]; refuse out-of-range factors with LM_PARAMETER_OUT_OF_BOUND. A null lut
// only checks the factors.
LmStatus ContrastTable(int32_t contrast, uint8_t* lut);
LmStatus GammaTable(double gamma, uint8_t* lut);
LmStatus CombinedTable(int32_t contrast, double gamma, int32_t lightness, uint8_t* lut);
// Length protocol of the table operations: null lut asks; otherwise *available >= 256.
template <class Length, class Fill>
LmStatus WithLengthProtocol(uint8_t* lut, Length* length, Fill fill) {
  if (length == nullptr) return LM_PARAMETER_INVALID;
  if (lut != nullptr) {
    if (*length < kLutSize) return LM_PARAMETER_OUT_OF_BOUND;
    const LmStatus s = fill(lut);
    if (s != LM_OK) return s;
  } else {
    // Only the factors are checked: callers ask for the length before every image.
    const LmStatus s = fill(nullptr);
    if (s != LM_OK) return s;
  }
  *length = static_cast<Length>(kLutSize);
  return LM_OK;
}

// The correction matrix of a device's colour-correction value (row-major).
void DecodeCorrection(int64_t value, double m[9]);
// Coefficients of a correction matrix with saturation (0..128).
LmStatus Coefficients(const double correction[9], uint16_t saturation, int16_t out[kCoefficientCount]);

// True when a 256-entry table maps every value to itself.
bool IsIdentityTable(const uint8_t* lut);
// True when a Q10 3x3 matrix is the identity.
bool IsIdentityMatrix(const int16_t* m);
// The Q10 matrix for data in B,G,R order from one for R,G,B.
void ReverseChannels(const int16_t* rgb, int16_t* bgr);

}  // namespace lumexa
