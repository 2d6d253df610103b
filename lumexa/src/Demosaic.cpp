#include "Demosaic.h"

#include "Cpu.h"
#include "Kernels.h"

namespace lumexa {
namespace {

// Redoes the two pixels at each end of a line demosaiced from unreflected lines.
void RedoEnds(DemosaicRowFn reference, const uint8_t* const* rows, uint32_t width, int colourAtOdd, int swapXY,
              uint8_t* out) {
  uint8_t ends[2][5][6];
  const uint8_t* shifted[5];
  for (int side = 0; side < 2; ++side) {
    // Columns -2..3 or width-4..width+1, reflected (the lines are wider than 6 here).
    for (int k = 0; k < 5; ++k) {
      const uint8_t* r = rows[k];
      uint8_t* e = ends[side][k];
      if (side == 0) {
        e[0] = r[2], e[1] = r[1], e[2] = r[0], e[3] = r[1], e[4] = r[2], e[5] = r[3];
      } else {
        const uint8_t* t = r + width - 4;
        e[0] = t[0], e[1] = t[1], e[2] = t[2], e[3] = t[3], e[4] = t[2], e[5] = t[1];
      }
      shifted[k] = e + 2;
    }
    const uint32_t x = side == 0 ? 0 : width - 2;
    reference(shifted, out + 3 * x, 2, colourAtOdd ^ int(x & 1), swapXY);
  }
}

}  // namespace

void DemosaicLine(LineWindow& window, int layout, int interpolation, uint32_t y, uint32_t width, bool bgr,
                  uint8_t* out) {
  const KernelSet& k = Active();
  const uint8_t* rows[5];
  const BayerRowPhase phase = PhaseOfRow(layout, y);
  const int colourAtOdd = phase.colourAtOdd ? 1 : 0, swapXY = phase.hasRed == bgr ? 1 : 0;
  if (interpolation != kNearest && window.DirectRows(y, rows)) {
    const bool edge = interpolation == kEdgeAware;
    (edge ? k.edge : k.bilinear)(rows, out, static_cast<int>(width), colourAtOdd, swapXY);
    const KernelSet& reference = KernelsFor(kIsaScalar);
    return RedoEnds(edge ? reference.edge : reference.bilinear, rows, width, colourAtOdd, swapXY, out);
  }
  DemosaicRowFn fn = k.bilinear;
  if (interpolation == kNearest) {
    window.CellRows(y, rows);
    fn = k.nearest;
  } else {
    window.Rows(y, rows);
    if (interpolation == kEdgeAware) fn = k.edge;
  }
  fn(rows, out, static_cast<int>(width), colourAtOdd, swapXY);
}

}  // namespace lumexa
