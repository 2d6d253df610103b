#pragma once
// Static defect-pixel correction.
#include "Lumexa.h"

namespace lumexa {

LmStatus CorrectDefects(const void* input, void* output, const LmDefectCorrectionParam& param,
                        const void* defects, int32_t defectBytes);

}  // namespace lumexa
