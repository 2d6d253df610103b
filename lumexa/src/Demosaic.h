#pragma once
// One demosaiced line of a Bayer window.
#include <cstdint>

#include "RowSource.h"

namespace lumexa {

enum Interpolation : int { kBilinear = 0, kEdgeAware = 1, kNearest = 2 };

// Line y as 3-channel pixels, B,G,R when bgr else R,G,B. Unknown types are bilinear.
void DemosaicLine(LineWindow& window, int layout, int interpolation, uint32_t y, uint32_t width, bool bgr,
                  uint8_t* out);

}  // namespace lumexa
