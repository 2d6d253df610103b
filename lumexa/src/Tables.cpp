#include "Tables.h"

#include <cmath>

namespace lumexa {
namespace {

uint8_t Round255(double v) {
  const long r = std::lround(v);
  return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

bool ContrastInRange(int32_t c) { return c >= -50 && c <= 100; }
bool GammaInRange(double g) { return g >= 0.1 && g <= 10.0; }  // false for NaN
bool LightnessInRange(int32_t l) { return l >= -150 && l <= 150; }

uint8_t Contrast(int32_t c, int x) {
  const double k = c < 0 ? 1.0 + c / 100.0 : 1.0 + c / 50.0;
  return Round255((x - 128) * k + 128);
}

uint8_t Gamma(double g, int x) { return Round255(255.0 * std::pow(x / 255.0, 1.0 / g)); }

}  // namespace

LmStatus ContrastTable(int32_t contrast, uint8_t* lut) {
  if (!ContrastInRange(contrast)) return LM_PARAMETER_OUT_OF_BOUND;
  if (lut == nullptr) return LM_OK;
  for (int x = 0; x < kLutSize; ++x) lut[x] = Contrast(contrast, x);
  return LM_OK;
}

LmStatus GammaTable(double gamma, uint8_t* lut) {
  if (!GammaInRange(gamma)) return LM_PARAMETER_OUT_OF_BOUND;
  if (lut == nullptr) return LM_OK;
  for (int x = 0; x < kLutSize; ++x) lut[x] = Gamma(gamma, x);
  return LM_OK;
}

LmStatus CombinedTable(int32_t contrast, double gamma, int32_t lightness, uint8_t* lut) {
  if (!ContrastInRange(contrast) || !GammaInRange(gamma) || !LightnessInRange(lightness)) {
    return LM_PARAMETER_OUT_OF_BOUND;
  }
  if (lut == nullptr) return LM_OK;
  for (int x = 0; x < kLutSize; ++x) {
    const int v = Gamma(gamma, Contrast(contrast, x)) + lightness;
    lut[x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return LM_OK;
}

void DecodeCorrection(int64_t value, double m[9]) {
  const uint64_t bits = static_cast<uint64_t>(value);
  for (int k = 0; k < 9; ++k) {
    int d = static_cast<int>((bits >> (7 * k)) & 0x7F);
    if (d >= 64) d -= 128;
    m[k] = (k % 4 == 0 ? 1.0 : 0.0) + d / 32.0;
  }
}

LmStatus Coefficients(const double correction[9], uint16_t saturation, int16_t out[kCoefficientCount]) {
  if (saturation > 128) return LM_PARAMETER_OUT_OF_BOUND;
  static constexpr double kLuma[3] = {0.299, 0.587, 0.114};
  const double f = saturation / 64.0;
  double s[9];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) s[3 * r + c] = (1.0 - f) * kLuma[c] + (r == c ? f : 0.0);
  }
  double q[kCoefficientCount];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += s[3 * r + k] * correction[3 * k + c];
      q[3 * r + c] = v * 1024.0;
      q[9 + 3 * r + c] = correction[3 * r + c] * 1024.0;
    }
  }
  for (double v : q) {
    if (!(std::fabs(v) <= 32767.0)) return LM_PARAMETER_OUT_OF_BOUND;
  }
  for (int i = 0; i < kCoefficientCount; ++i) out[i] = static_cast<int16_t>(std::lround(q[i]));
  return LM_OK;
}

bool IsIdentityTable(const uint8_t* lut) {
  for (int x = 0; x < kLutSize; ++x) {
    if (lut[x] != x) return false;
  }
  return true;
}

bool IsIdentityMatrix(const int16_t* m) {
  for (int i = 0; i < 9; ++i) {
    if (m[i] != (i % 4 == 0 ? 1024 : 0)) return false;
  }
  return true;
}

void ReverseChannels(const int16_t* rgb, int16_t* bgr) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) bgr[3 * (2 - r) + (2 - c)] = rgb[3 * r + c];
  }
}

}  // namespace lumexa
