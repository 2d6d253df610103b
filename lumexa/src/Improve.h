#pragma once
// Mono, Bayer-colour and 24-bit image improvement.
#include "Lumexa.h"

namespace lumexa {

LmStatus MonoImprove(const void* src, void* dst, uint32_t width, uint32_t height, const LmMonoProcessRecord* r);
LmStatus ColorImprove(const void* src, void* dst, uint32_t width, uint32_t height, const LmColorProcessRecord* r);
LmStatus RgbImprove(const void* src, void* dst, uint32_t width, uint32_t height, int64_t correction,
                    const uint8_t* contrastLut, const uint8_t* gammaLut, int32_t mode);

}  // namespace lumexa
