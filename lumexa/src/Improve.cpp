#include "Improve.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "Convert.h"
#include "Demosaic.h"
#include "Format.h"
#include "Kernels.h"
#include "Parallel.h"
#include "RowSource.h"
#include "Sharpen.h"
#include "Tables.h"

namespace lumexa {
namespace {

constexpr float kMaxSharpen = 16.0f;

// A table to apply, or null when there is none or it changes nothing.
LmStatus CheckTable(const uint8_t* lut, uint16_t length, const uint8_t** use) {
  *use = nullptr;
  if (lut == nullptr) return LM_OK;
  if (length != kLutSize) return LM_PARAMETER_OUT_OF_BOUND;
  if (!IsIdentityTable(lut)) *use = lut;
  return LM_OK;
}

LmStatus CheckSharpen(bool on, float factor, int* k) {
  *k = 0;
  if (!on) return LM_OK;
  if (!(factor >= 0.0f && factor <= kMaxSharpen)) return LM_PARAMETER_OUT_OF_BOUND;
  *k = SharpenStrength(factor);
  return LM_OK;
}

// Runs body(bands) on the threads sharing the lines; a failed allocation inside becomes -103.
template <class Body>
LmStatus InBands(uint32_t height, uint32_t minBand, uint64_t linePs, Body body) {
  std::atomic<bool> failed{false};
  ParallelFor(height, minBand, linePs, [&](Bands& bands) {
    try {
      body(bands);
    } catch (const std::bad_alloc&) {
      failed.store(true, std::memory_order_relaxed);
    }
  });
  return failed.load() ? LM_NOT_ENOUGH_SYSTEM_MEMORY : LM_OK;
}

// Calls line(y) for every line of the bands.
template <class Line>
void EachLine(Bands& bands, Line&& line) {
  for (uint32_t y0, y1; bands.Next(&y0, &y1);) {
    for (uint32_t y = y0; y < y1; ++y) line(y);
  }
}

// A sharpened band recomputes the two lines around it: fewer, longer bands.
constexpr uint32_t kSharpenBand = 32;
constexpr uint32_t kBand = 8;

}  // namespace

LmStatus MonoImprove(const void* src, void* dst, uint32_t width, uint32_t height, const LmMonoProcessRecord* r) {
  if (src == nullptr || dst == nullptr || r == nullptr || width == 0 || height == 0) return LM_PARAMETER_INVALID;
  const uint8_t* lut;
  int k;
  if (const LmStatus s = CheckTable(r->pLutBuffer, r->nLutLength, &lut); s != LM_OK) return s;
  if (const LmStatus s = CheckSharpen(r->bImproveFlag1 != 0, r->fSharpenFactor, &k); s != LM_OK) return s;
  const uint64_t bytes = uint64_t(width) * height;
  const bool same = src == dst;
  if ((!same || k != 0) && Overlap(src, bytes, dst, bytes)) return LM_PARAMETER_INVALID;
  const uint8_t* in = static_cast<const uint8_t*>(src);
  uint8_t* out = static_cast<uint8_t*>(dst);
  const KernelSet& kernels = Active();
  auto produce = [&](uint32_t y, uint8_t* line) {
    const uint8_t* from = in + size_t(width) * y;
    if (lut != nullptr) {
      kernels.lut(from, line, width, lut);
    } else if (line != from) {
      std::memcpy(line, from, width);
    }
  };
  const uint64_t tablePs = width * (lut != nullptr ? cost::kLut : cost::kCopy);
  if (k == 0) {
    return InBands(height, kBand, tablePs, [&](Bands& bands) {
      EachLine(bands, [&](uint32_t y) { produce(y, out + size_t(width) * y); });
    });
  }
  return InBands(height, kSharpenBand, tablePs + width * cost::kSharpen, [&](Bands& bands) {
    LineTriple lines(width, height);
    EachLine(bands, [&](uint32_t y) {
      const uint8_t* l[3];
      lines.Get(y, produce, l);
      SharpenLine(l[0], l[1], l[2], out + size_t(width) * y, width, 1, k);
    });
  });
}

LmStatus ColorImprove(const void* src, void* dst, uint32_t width, uint32_t height, const LmColorProcessRecord* r) {
  if (src == nullptr || dst == nullptr || r == nullptr || width == 0 || height == 0) return LM_PARAMETER_INVALID;
  if (r->nBayerLayout < 1 || r->nBayerLayout > 4) return LM_STATUS_NOT_SUPPORTED;
  if (width < 2 || height < 2) return LM_PARAMETER_INVALID;
  const uint8_t* lut;
  int k;
  if (const LmStatus s = CheckTable(r->pLutBuffer, r->nLutLength, &lut); s != LM_OK) return s;
  if (const LmStatus s = CheckSharpen(r->bImproveFlag1 != 0, r->fSharpenFactor, &k); s != LM_OK) return s;
  int16_t matrix[9];
  bool useMatrix = false;
  if (r->pCCParamBuffer != nullptr) {
    if (r->nCCParamCount != kCoefficientCount) return LM_PARAMETER_OUT_OF_BOUND;
    ReverseChannels(r->pCCParamBuffer, matrix);  // the output is B,G,R
    useMatrix = !IsIdentityMatrix(matrix);
  }
  const uint64_t pixels = uint64_t(width) * height;
  if (Overlap(src, pixels, dst, 3 * pixels)) return LM_PARAMETER_INVALID;
  const uint8_t* in = static_cast<const uint8_t*>(src);
  uint8_t* out = static_cast<uint8_t*>(dst);
  const FormatInfo& format = *FindFormat(Bayer8Code(static_cast<int>(r->nBayerLayout)));
  const int layout = static_cast<int>(r->nBayerLayout);
  const int interpolation = r->nInterpolationType <= kNearest ? static_cast<int>(r->nInterpolationType) : kBilinear;
  const bool lutFirst = r->bImproveFlag2 != 0;
  const bool flip = r->bFlip != 0;
  const size_t lineBytes = size_t(3) * width;
  const bool stream = StreamDestination(dst, 3 * pixels, pixels);
  const KernelSet& kernels = Active();
  const uint64_t perByte = (interpolation == kEdgeAware ? cost::kEdge : cost::kBilinear) +
                           (lut != nullptr ? cost::kLut : 0) + (useMatrix ? cost::kMatrix : 0) +
                           (k != 0 ? cost::kSharpen : 0) + (stream ? cost::kStream : 0);
  return InBands(height, k == 0 ? kBand : kSharpenBand, lineBytes * perByte, [&](Bands& bands) {
    LineWindow window(format, in, width, height, 0);
    auto produce = [&](uint32_t y, uint8_t* line) {
      DemosaicLine(window, layout, interpolation, y, width, true, line);
      if (lut != nullptr && lutFirst) kernels.lut(line, line, lineBytes, lut);
      if (useMatrix) kernels.matrix(line, line, static_cast<int>(width), matrix);
      if (lut != nullptr && !lutFirst) kernels.lut(line, line, lineBytes, lut);
    };
    auto target = [&](uint32_t y) { return out + lineBytes * (flip ? height - 1 - y : y); };
    // Past the caches a line is finished in a buffer and streamed out.
    std::vector<uint8_t> staging(stream ? lineBytes : 0);
    auto emit = [&](uint32_t y, auto&& write) {
      if (!stream) return write(target(y));
      write(staging.data());
      kernels.streamCopy(target(y), staging.data(), lineBytes);
    };
    if (k == 0) return EachLine(bands, [&](uint32_t y) { emit(y, [&](uint8_t* line) { produce(y, line); }); });
    LineTriple lines(lineBytes, height);
    EachLine(bands, [&](uint32_t y) {
      const uint8_t* l[3];
      lines.Get(y, produce, l);
      emit(y, [&](uint8_t* line) { SharpenLine(l[0], l[1], l[2], line, lineBytes, 3, k); });
    });
  });
}

LmStatus RgbImprove(const void* src, void* dst, uint32_t width, uint32_t height, int64_t correction,
                    const uint8_t* contrastLut, const uint8_t* gammaLut, int32_t mode) {
  if (src == nullptr || dst == nullptr || width == 0 || height == 0) return LM_PARAMETER_INVALID;
  if (mode != 0 && mode != 1) return LM_PARAMETER_OUT_OF_BOUND;
  const uint64_t bytes = 3 * uint64_t(width) * height;
  if (src != dst && Overlap(src, bytes, dst, bytes)) return LM_PARAMETER_INVALID;
  int16_t matrix[9];
  bool useMatrix = false;
  if (correction != 0) {
    // The matrix of the last value this thread decoded: a frame improved band by band asks
    // for the same one many times.
    struct Decoded {
      int64_t correction = 0;
      int32_t mode = -1;
      int16_t matrix[9];
    };
    thread_local Decoded last;
    if (last.correction != correction || last.mode != mode) {
      double m[9];
      int16_t coefficients[kCoefficientCount];
      DecodeCorrection(correction, m);
      if (const LmStatus s = Coefficients(m, 64, coefficients); s != LM_OK) return s;
      if (mode == 1) {
        ReverseChannels(coefficients, last.matrix);
      } else {
        std::memcpy(last.matrix, coefficients, sizeof last.matrix);
      }
      last.correction = correction;
      last.mode = mode;
    }
    std::memcpy(matrix, last.matrix, sizeof matrix);
    useMatrix = !IsIdentityMatrix(matrix);
  }
  uint8_t table[kLutSize];
  for (int x = 0; x < kLutSize; ++x) {
    const uint8_t c = contrastLut != nullptr ? contrastLut[x] : static_cast<uint8_t>(x);
    table[x] = gammaLut != nullptr ? gammaLut[c] : c;
  }
  const bool useTable = !IsIdentityTable(table);
  const uint8_t* in = static_cast<const uint8_t*>(src);
  uint8_t* out = static_cast<uint8_t*>(dst);
  const size_t lineBytes = size_t(3) * width;
  const KernelSet& kernels = Active();
  // In place the lines are read into the caches anyway: nothing to gain from streaming.
  const bool stream = src != dst && StreamDestination(dst, bytes, bytes);
  const uint64_t perByte = (useMatrix ? cost::kMatrix : 0) + (useTable ? cost::kLut : 0) +
                           (useMatrix || useTable ? 0 : cost::kCopy) + (stream ? cost::kStream : 0);
  return InBands(height, kBand, lineBytes * perByte, [&](Bands& bands) {
    std::vector<uint8_t> staging(stream ? lineBytes : 0);
    EachLine(bands, [&](uint32_t y) {
      const uint8_t* from = in + lineBytes * y;
      uint8_t* const target = out + lineBytes * y;
      uint8_t* to = stream ? staging.data() : target;
      if (useMatrix) {
        kernels.matrix(from, to, static_cast<int>(width), matrix);
        from = to;
      }
      if (useTable) {
        kernels.lut(from, to, lineBytes, table);
      } else if (from != to) {
        std::memcpy(to, from, lineBytes);
      }
      if (stream) kernels.streamCopy(target, to, lineBytes);
    });
  });
}

}  // namespace lumexa
