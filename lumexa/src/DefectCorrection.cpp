#include "DefectCorrection.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Convert.h"
#include "Format.h"

namespace lumexa {
namespace {

struct Image {
  const uint8_t* in;
  uint8_t* out;
  uint32_t width;
  uint32_t height;
  bool wide;  // 16-bit samples
};

uint32_t Read(const Image& im, uint64_t i) {
  return im.wide ? uint32_t(im.in[2 * i] | (im.in[2 * i + 1] << 8)) : im.in[i];
}

void Write(const Image& im, uint64_t i, uint32_t v) {
  if (im.wide) {
    im.out[2 * i] = static_cast<uint8_t>(v);
    im.out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  } else {
    im.out[i] = static_cast<uint8_t>(v);
  }
}

void Correct(const Image& im, const std::vector<uint64_t>& sorted, uint32_t x, uint32_t y, int step,
             bool vertical) {
  const int64_t offsets[4][2] = {{-step, 0}, {step, 0}, {0, -step}, {0, step}};
  uint32_t sum = 0, count = 0;
  for (int k = 0; k < (vertical ? 4 : 2); ++k) {
    const int64_t nx = int64_t(x) + offsets[k][0], ny = int64_t(y) + offsets[k][1];
    if (nx < 0 || ny < 0 || nx >= im.width || ny >= im.height) continue;
    const uint64_t i = uint64_t(ny) * im.width + uint64_t(nx);
    if (std::binary_search(sorted.begin(), sorted.end(), i)) continue;
    sum += Read(im, i);
    ++count;
  }
  if (count > 0) Write(im, uint64_t(y) * im.width + x, (sum + count / 2) / count);
}

}  // namespace

LmStatus CorrectDefects(const void* input, void* output, const LmDefectCorrectionParam& param,
                        const void* defects, int32_t defectBytes) {
  if (input == nullptr || output == nullptr || defects == nullptr || defectBytes <= 0 || defectBytes % 8 != 0 ||
      param.nWidth == 0 || param.nHeight == 0) {
    return LM_PARAMETER_INVALID;
  }
  const FormatInfo* f = FindFormat(param.nPixelFormat);
  if (f == nullptr || (f->family != Family::Mono && f->family != Family::Bayer) ||
      (f->packing != Packing::Byte && f->packing != Packing::Word16)) {
    return LM_STATUS_NOT_SUPPORTED;
  }
  if (param.nMethod > 1) return LM_PARAMETER_OUT_OF_BOUND;
  const uint64_t bytes = ImageBytes(*f, param.nWidth, param.nHeight);
  if (param.nInputSize < bytes || param.nOutputSize < bytes) return LM_PARAMETER_OUT_OF_BOUND;
  if (input != output && Overlap(input, bytes, output, bytes)) return LM_PARAMETER_INVALID;
  const size_t count = size_t(defectBytes) / 8;
  std::vector<uint32_t> xy(2 * count);
  std::memcpy(xy.data(), defects, size_t(defectBytes));
  std::vector<uint64_t> sorted(count);
  for (size_t d = 0; d < count; ++d) {
    if (xy[2 * d] >= param.nWidth || xy[2 * d + 1] >= param.nHeight) return LM_PARAMETER_OUT_OF_BOUND;
    sorted[d] = uint64_t(xy[2 * d + 1]) * param.nWidth + xy[2 * d];
  }
  std::sort(sorted.begin(), sorted.end());
  if (input != output) std::memcpy(output, input, bytes);
  const Image im{static_cast<const uint8_t*>(input), static_cast<uint8_t*>(output), param.nWidth, param.nHeight,
                 f->packing == Packing::Word16};
  const int step = f->family == Family::Bayer ? 2 : 1;
  for (size_t d = 0; d < count; ++d) Correct(im, sorted, xy[2 * d], xy[2 * d + 1], step, param.nMethod == 0);
  return LM_OK;
}

}  // namespace lumexa
