/*
 * Converts a whole image from one pixel format to another, a line at a time and on several
 * threads. ConvertImage validates the arguments and has MakePlan settle every per-image choice;
 * Run then shares the lines out, and EmitLine builds each one from the plan. Lines take one of two
 * routes: SampleLine gives one 8-bit sample a pixel, ThreeLine gives three channels, and Luma,
 * ExpandSamples or AddAlpha finish the job where the destination differs. The plan and image are
 * only read once Run starts, while each worker has its own scratch memory. CopyLines and
 * BufferSize stand apart from that path.
 */
#include "Convert.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "Cpu.h"
#include "Demosaic.h"
#include "Format.h"
#include "Kernels.h"
#include "Parallel.h"
#include "RowSource.h"

namespace lumexa {
namespace {

// Mono8 and Bayer8 both write one byte a pixel, but a Bayer source must be demosaiced for the
// first and only narrowed for the second.
enum class Out { Mono8, Bayer8, Three, Four };

// Choices fixed for the whole image and shared by all workers. MakePlan fills it by position, so
// the order of the fields matters.
struct Plan {
  const FormatInfo* src;
  Out out;
  bool bgr;          // channel order of a 3/4-channel destination
  bool threeSource;  // the source gives 3-channel lines (Bayer to colour or mono, RGB, YUV)
  int shift;
  int interpolation;
  uint8_t alpha;
  bool stream;  // the destination exceeds the caches
};

bool IsYuv(Family f) { return f == Family::Yuyv || f == Family::Uyvy; }

// On failure the plan may be partly filled and must not be used. The stream flag stays false until
// ConvertImage sets it.
LmStatus MakePlan(const FormatInfo& src, const FormatInfo& dst, const ConvertSettings& s, bool flip,
                  Plan* plan) {
  if (src.family == Family::Rgba || src.family == Family::Bgra) return LM_STATUS_NOT_SUPPORTED;
  *plan = Plan{&src, Out::Three, false, false, 0, s.interpolation, s.alpha, false};
  switch (dst.family) {
    case Family::Mono: plan->out = Out::Mono8; break;
    case Family::Bayer:
      if (src.family != Family::Bayer || src.layout != dst.layout || flip) return LM_STATUS_NOT_SUPPORTED;
      plan->out = Out::Bayer8;
      break;
    case Family::Rgb: plan->out = Out::Three; break;
    case Family::Bgr: plan->out = Out::Three; plan->bgr = true; break;
    case Family::Rgba: plan->out = Out::Four; break;
    case Family::Bgra: plan->out = Out::Four; plan->bgr = true; break;
    default: return LM_STATUS_NOT_SUPPORTED;
  }
  const bool colourSource = src.family == Family::Rgb || src.family == Family::Bgr || IsYuv(src.family);
  plan->threeSource = colourSource || (src.family == Family::Bayer && plan->out != Out::Bayer8);
  // YUV to mono takes Y directly.
  if (IsYuv(src.family) && plan->out == Out::Mono8) plan->threeSource = false;
  // Sources of 8 bits or fewer ignore validBits.
  plan->shift = src.depth > 8 ? s.validBits : 0;
  return LM_OK;
}

// Converts the single pixel i, counted from the start of the image, for places where a line cuts a
// pair in two. Two pixels share 4 bytes: pixel 5 reads bytes 8 to 11 and takes the second half of
// the result.
void YuvPixel(const uint8_t* src, uint64_t i, uint64_t total, bool uyvy, bool bgr, uint8_t* out) {
  const uint64_t base = 4 * (i >> 1);
  uint8_t pair[4];
  // An image with an odd pixel count ends in half a pair. With 5 pixels there are 10 bytes, so for
  // pixel 4 bytes 10 and 11 are replaced by 128 and not read past the end.
  for (int k = 0; k < 4; ++k) pair[k] = base + k < 2 * total ? src[base + k] : 128;
  uint8_t six[6];
  KernelsFor(kIsaScalar).yuv(pair, six, 1, uyvy, bgr);
  std::memcpy(out, six + 3 * (i & 1), 3);
}

void YuvLine(const uint8_t* src, uint64_t first, uint32_t n, uint64_t total, bool uyvy, bool bgr,
             uint8_t* out) {
  uint32_t done = 0;
  if (first & 1) YuvPixel(src, first, total, uyvy, bgr, out), done = 1;
  const uint32_t pairs = (n - done) / 2;
  // first + done is even here, so the kernel starts on a pair boundary.
  if (pairs > 0) Active().yuv(src + 2 * (first + done), out + 3 * done, static_cast<int>(pairs), uyvy, bgr);
  done += 2 * pairs;
  if (done < n) YuvPixel(src, first + done, total, uyvy, bgr, out + 3 * done);
}

void Luma(const uint8_t* rgb, uint8_t* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i, rgb += 3) {
    // The weights add up to 256, so white gives (255 * 256 + 128) >> 8 = 255 and the result fits a
    // byte. Red must come first, which is why EmitLine asks ThreeLine for RGB order here.
    out[i] = static_cast<uint8_t>((77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2] + 128) >> 8);
  }
}

void AddAlpha(const uint8_t* three, uint8_t* four, uint32_t n, uint8_t alpha) {
  for (uint32_t i = 0; i < n; ++i, three += 3, four += 4) {
    four[0] = three[0];
    four[1] = three[1];
    four[2] = three[2];
    four[3] = alpha;
  }
}

// One-sample line to 3 channels: grey, or R8/G8/B8 in their own channel.
void ExpandSamples(const Plan& p, const uint8_t* samples, uint8_t* three, uint32_t n) {
  if (p.src->family != Family::Single) {
    for (uint32_t i = 0; i < n; ++i, three += 3) three[0] = three[1] = three[2] = samples[i];
    return;
  }
  // For these formats layout is the channel's index in RGB order. BGR mirrors it: 0 becomes 2 and
  // 1 stays 1.
  const int channel = p.bgr ? 2 - p.src->layout : p.src->layout;
  std::memset(three, 0, size_t(3) * n);
  for (uint32_t i = 0; i < n; ++i) three[3 * i + channel] = samples[i];
}

// Borrowed source memory. Line y starts at pixel y * width, with no padding between lines.
struct Image {
  const uint8_t* src;
  uint32_t width;
  uint32_t height;
};

// Bayer sources need a non-null window, which Run supplies exactly for them. The order is a
// parameter and not read from the plan because the mono route needs RGB whatever the destination.
void ThreeLine(const Plan& p, const Image& im, uint32_t y, LineWindow* window, bool bgr, uint8_t* out) {
  const uint32_t w = im.width;
  const Family f = p.src->family;
  if (f == Family::Bayer) {
    DemosaicLine(*window, p.src->layout, p.interpolation, y, w, bgr, out);
  } else if (IsYuv(f)) {
    YuvLine(im.src, uint64_t(y) * w, w, uint64_t(w) * im.height, f == Family::Uyvy, bgr, out);
  } else {
    const uint8_t* line = im.src + size_t(3) * w * y;
    // Equal means that source and requested order already agree, so no swap is needed.
    if ((f == Family::Bgr) == bgr) {
      std::memcpy(out, line, size_t(3) * w);
    } else {
      Active().swapRb(line, out, static_cast<int>(w));
    }
  }
}

void SampleLine(const Plan& p, const Image& im, uint32_t y, uint8_t* out) {
  const uint32_t w = im.width;
  if (IsYuv(p.src->family)) {
    const uint8_t* line = im.src + size_t(2) * w * y;
    // Luma is the first byte of each 2-byte pixel in YUYV and the second in UYVY.
    const int offset = p.src->family == Family::Uyvy ? 1 : 0;
    for (uint32_t i = 0; i < w; ++i) out[i] = line[2 * i + offset];
    return;
  }
  // The position is a sample index, not a byte offset.
  LoadSamples8(*p.src, im.src, uint64_t(y) * w, w, p.shift, out);
}

// tmp holds 4 * width bytes: a 3-channel line, then width single samples. Both parts are in use at
// once when a one-sample source becomes 4-channel.
void EmitLine(const Plan& p, const Image& im, uint32_t y, LineWindow* window, uint8_t* tmp, uint8_t* dst) {
  const uint32_t w = im.width;
  uint8_t* three = tmp;
  uint8_t* samples = tmp + size_t(3) * w;
  switch (p.out) {
    case Out::Mono8:
    case Out::Bayer8:
      if (!p.threeSource) return SampleLine(p, im, y, dst);
      ThreeLine(p, im, y, window, false, three);
      return Luma(three, dst, w);
    case Out::Three:
      if (p.threeSource && !p.stream) return ThreeLine(p, im, y, window, p.bgr, dst);
      // RGB and BGR sources get here only when streaming, and need no scratch line.
      if (p.src->family == Family::Rgb || p.src->family == Family::Bgr) {  // straight from the source line
        const uint8_t* line = im.src + size_t(3) * w * y;
        if ((p.src->family == Family::Bgr) == p.bgr) return Active().streamCopy(dst, line, size_t(3) * w);
        return Active().swapRbStream(line, dst, static_cast<int>(w));
      }
      if (p.threeSource) {
        // Demosaic and YUV lines are finished in scratch first and then streamed to the
        // destination in one copy.
        ThreeLine(p, im, y, window, p.bgr, three);
        return Active().streamCopy(dst, three, size_t(3) * w);
      }
      SampleLine(p, im, y, samples);
      return ExpandSamples(p, samples, dst, w);
    case Out::Four:
      if (p.threeSource) {
        ThreeLine(p, im, y, window, p.bgr, three);
      } else {
        SampleLine(p, im, y, samples);
        ExpandSamples(p, samples, three, w);
      }
      return AddAlpha(three, dst, w, p.alpha);
  }
}

// What EmitLine costs one thread for one line of `width` pixels (cost::).
uint64_t LinePs(const Plan& p, uint32_t width) {
  const uint64_t w = width;
  const Family f = p.src->family;
  uint64_t samples = 0;  // reading one sample a pixel
  if (!IsYuv(f)) {
    samples = p.src->packing == Packing::Byte ? cost::kCopy : p.src->packing == Packing::Word16 ? cost::kUnpack
                                                                                                : cost::kPixel;
  }
  uint64_t three = 0;  // a 3-channel line
  if (p.threeSource) {
    if (f == Family::Bayer) {
      const uint64_t demosaic = p.interpolation == kEdgeAware ? cost::kEdge
                                : p.interpolation == kNearest ? cost::kNearest
                                                              : cost::kBilinear;
      // Deeper samples are loaded into the window once per line.
      three = 3 * w * demosaic + (p.src->packing == Packing::Byte ? 0 : w * samples);
    } else if (IsYuv(f)) {
      three = 3 * w * cost::kYuv;
    } else {
      three = 3 * w * cost::kPass;  // usually the processor's work buffer: see kPass
    }
  }
  switch (p.out) {
    case Out::Mono8:
    case Out::Bayer8:
      return p.threeSource ? three + w * cost::kPixel : w * (IsYuv(f) ? cost::kPixel : samples);
    case Out::Three:
      if (p.threeSource) return three + (p.stream ? 3 * w * cost::kStream : 0);
      return w * samples + 3 * w * cost::kPixel;
    case Out::Four:
      return (p.threeSource ? three : w * samples + 3 * w * cost::kPixel) + 4 * w * cost::kPixel;
  }
  return 3 * w * cost::kPixel;
}

void Run(const Plan& p, const Image& im, uint8_t* dst, size_t dstStride, bool flip, std::atomic<bool>& failed) {
  const bool demosaic = p.src->family == Family::Bayer && p.threeSource;
  ParallelFor(im.height, 8, LinePs(p, im.width), [&](Bands& bands) {
    try {
      // The window is passed on as mutable state, so each worker has its own and keeps it from
      // band to band.
      std::optional<LineWindow> window;
      if (demosaic) window.emplace(*p.src, im.src, im.width, im.height, p.shift);
      // Scratch lines, written before they are read: not cleared.
      const std::unique_ptr<uint8_t[]> tmp(new uint8_t[size_t(4) * im.width]);
      for (uint32_t y0, y1; bands.Next(&y0, &y1);) {
        for (uint32_t y = y0; y < y1; ++y) {
          uint8_t* line = dst + dstStride * (flip ? im.height - 1 - y : y);
          EmitLine(p, im, y, window ? &*window : nullptr, tmp.get(), line);
        }
      }
    } catch (const std::bad_alloc&) {
      // The exception stops here and only a flag leaves the worker. ConvertImage then reports the
      // failure, though some lines may already be written.
      failed.store(true, std::memory_order_relaxed);
    }
  });
}

}  // namespace

// Treats both as half-open ranges, so buffers that merely touch do not overlap: 10 bytes at 100
// and a block at 110 are fine. An empty range overlaps nothing.
bool Overlap(const void* a, uint64_t na, const void* b, uint64_t nb) {
  const uintptr_t pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return na > 0 && nb > 0 && pa < pb + nb && pb < pa + na;
}

LmStatus CopyLines(const void* src, void* dst, uint64_t lineBytes, uint32_t lines, bool reverse) {
  if (lineBytes == 0 || lines == 0) return LM_OK;
  if (src == nullptr || dst == nullptr) return LM_PARAMETER_INVALID;
  // Tests the product by division before multiplying, which the early return for zero lines makes
  // possible.
  if (lineBytes > UINT64_MAX / lines) return LM_PARAMETER_OUT_OF_BOUND;
  const uint64_t bytes = lineBytes * lines;
  // Matters where size_t is narrower than 64 bits.
  if (bytes > SIZE_MAX) return LM_PARAMETER_OUT_OF_BOUND;
  if (Overlap(src, bytes, dst, bytes)) return LM_PARAMETER_INVALID;
  const uint8_t* in = static_cast<const uint8_t*>(src);
  uint8_t* out = static_cast<uint8_t*>(dst);
  const bool stream = StreamDestination(dst, bytes, bytes);
  const StreamCopyFn streamCopy = Active().streamCopy;
  const size_t n = static_cast<size_t>(lineBytes);
  ParallelFor(lines, 8, lineBytes * cost::kPass, [&](Bands& bands) {
    for (uint32_t y0, y1; bands.Next(&y0, &y1);) {
      if (!reverse && !stream) {  // a band of whole lines is one block
        std::memcpy(out + n * y0, in + n * y0, n * (y1 - y0));
        continue;
      }
      for (uint32_t y = y0; y < y1; ++y) {
        // Only the source index is reversed, so destination lines are still written in ascending
        // order.
        const uint8_t* from = in + n * (reverse ? lines - 1 - y : y);
        if (stream) {
          streamCopy(out + n * y, from, n);
        } else {
          std::memcpy(out + n * y, from, n);
        }
      }
    }
  });
  return LM_OK;
}

LmStatus BufferSize(uint32_t format, uint32_t width, uint32_t height, int32_t* size) {
  if (size == nullptr) return LM_PARAMETER_INVALID;
  const FormatInfo* f = FindFormat(format);
  if (f == nullptr) return LM_STATUS_NOT_SUPPORTED;
  if (width == 0 || height == 0) return LM_PARAMETER_INVALID;
  const uint64_t bytes = ImageBytes(*f, width, height);
  // The size is returned as an int32_t. A 30000 x 30000 image with 3 bytes a pixel needs
  // 2,700,000,000 bytes and is refused.
  if (bytes > INT32_MAX) return LM_PARAMETER_OUT_OF_BOUND;
  *size = static_cast<int32_t>(bytes);
  return LM_OK;
}

// All checks come before Run, so a refused call leaves the destination untouched.
LmStatus ConvertImage(const ConvertSettings& settings, const void* src, int32_t srcSize, void* dst,
                      int32_t dstSize, uint32_t srcFormat, uint32_t width, uint32_t height, bool flip) {
  if (src == nullptr || dst == nullptr || width == 0 || height == 0) return LM_PARAMETER_INVALID;
  if (settings.dstFormat == 0) return LM_PARAMETER_NOT_INITIALIZED;
  const FormatInfo* sf = FindFormat(srcFormat);
  const FormatInfo* df = FindFormat(settings.dstFormat);
  if (sf == nullptr || df == nullptr) return LM_STATUS_NOT_SUPPORTED;
  Plan plan;
  if (const LmStatus s = MakePlan(*sf, *df, settings, flip, &plan); s != LM_OK) return s;
  // Must come before the casts below, where a negative size would turn into a huge one and pass.
  if (srcSize < 0 || dstSize < 0) return LM_PARAMETER_OUT_OF_BOUND;
  const uint64_t srcBytes = ImageBytes(*sf, width, height);
  const uint64_t dstBytes = ImageBytes(*df, width, height);
  if (srcBytes > uint64_t(srcSize) || dstBytes > uint64_t(dstSize)) return LM_PARAMETER_OUT_OF_BOUND;
  // A 10-bit source allows 0 to 2 here, since the setter could only apply the general limit of 8.
  if (sf->depth > 8 && (settings.validBits < 0 || settings.validBits > sf->depth - 8)) {
    return LM_PARAMETER_OUT_OF_BOUND;
  }
  // Demosaicing needs at least one full 2 x 2 cell. Bayer to Bayer8 uses no neighbours and is
  // exempt.
  if (sf->family == Family::Bayer && plan.threeSource && (width < 2 || height < 2)) {
    return LM_PARAMETER_INVALID;
  }
  if (Overlap(src, srcBytes, dst, dstBytes)) return LM_PARAMETER_INVALID;
  plan.stream = StreamDestination(dst, dstBytes, srcBytes);
  const Image image{static_cast<const uint8_t*>(src), width, height};
  std::atomic<bool> failed{false};
  // Every line has the same length, so dividing the total by the height gives the stride.
  Run(plan, image, static_cast<uint8_t*>(dst), dstBytes / height, flip, failed);
  return failed.load() ? LM_NOT_ENOUGH_SYSTEM_MEMORY : LM_OK;
}

}  // namespace lumexa
