// Lumexa against OpenCV: each kernel at three sizes, on one thread and on all processors, both
// measured in this run after a check that both sides computed the same image; three kernels
// again on cold frames (cycled through more memory than the caches hold), beside the
// machine's limit for that traffic; then every registered row kernel of every instruction set.
// Ends with one "ratio: lumexa-<case> <OpenCV time / Lumexa time>" per case and one
// "limit: lumexa-<case> <limit time / Lumexa time>" per cold case (1.0: at the limit).
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BenchReport.h"
#include "Cpu.h"
#include "Kernels.h"
#include "Lumexa.h"

namespace {

struct Size {
  int w, h;
};
constexpr Size kSizes[] = {{640, 480}, {2448, 2048}, {5472, 3648}};
constexpr Size kColdSize = {2448, 2048};
// Sources and destinations cycled through on cold frames: far beyond any cache.
constexpr size_t kColdBytes = size_t(640) << 20;

int AllThreads() { return vexabench::UsableProcessors(); }

cv::Mat Random(int rows, int cols, int type, uint32_t seed) {
  cv::Mat m(rows, cols, type);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, CV_MAT_DEPTH(type) == CV_16U ? 4096 : 256);
  return m;
}

// A smooth B,G,R image: what a demosaic should reconstruct almost exactly.
cv::Mat Smooth(Size s) {
  cv::Mat m(s.h, s.w, CV_8UC3);
  constexpr double kTau = 6.283185307179586;
  for (int y = 0; y < s.h; ++y) {
    for (int x = 0; x < s.w; ++x) {
      cv::Vec3b& p = m.at<cv::Vec3b>(y, x);
      p[0] = cv::saturate_cast<uchar>(128 + 90 * std::sin(kTau * x / 97) * std::cos(kTau * y / 131));
      p[1] = cv::saturate_cast<uchar>(128 + 100 * std::sin(kTau * (x + y) / 173));
      p[2] = cv::saturate_cast<uchar>(128 + 90 * std::cos(kTau * (x - 2 * y) / 151));
    }
  }
  return m;
}

// The R,G/G,B mosaic (Lumexa's BayerRG8, OpenCV's BayerBG) of a B,G,R image.
cv::Mat Mosaic(const cv::Mat& bgr) {
  cv::Mat m(bgr.rows, bgr.cols, CV_8UC1);
  for (int y = 0; y < bgr.rows; ++y) {
    for (int x = 0; x < bgr.cols; ++x) {
      const int channel = (y & 1) == 0 ? ((x & 1) == 0 ? 2 : 1) : ((x & 1) == 0 ? 1 : 0);
      m.at<uchar>(y, x) = bgr.at<cv::Vec3b>(y, x)[channel];
    }
  }
  return m;
}

// Peak signal to noise ratio of an image against a reference, edges left out.
double Psnr(const cv::Mat& image, const cv::Mat& reference, int border) {
  const cv::Rect inner(border, border, image.cols - 2 * border, image.rows - 2 * border);
  return cv::PSNR(image(inner), reference(inner));
}

// A correction value with a visible effect: every d_k a small step.
constexpr int64_t kCorrection = 8 | (int64_t(0x7C) << 7) | (int64_t(0x7E) << 14) | (int64_t(0x7D) << 21) |
                                (int64_t(6) << 28) | (int64_t(0x7F) << 35) | (int64_t(0x7E) << 42) |
                                (int64_t(0x7C) << 49) | (int64_t(7) << 56);
// The saturation of both sides of the colour cases (64: neutral, as LmRgbImgProcess uses).
constexpr uint16_t kSaturation = 64;

cv::Mat CorrectionMatrix() {
  int16_t c[18];
  LmCalcCCParam(kCorrection, kSaturation, c, 18);
  cv::Mat m(3, 3, CV_32F);
  // For B,G,R data: reverse rows and columns.
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) m.at<float>(2 - r, 2 - k) = c[3 * r + k] / 1024.0f;
  }
  return m;
}

std::vector<uint8_t> Curve() {
  std::vector<uint8_t> lut(256);
  uint16_t n = 256;
  LmGetLut(20, 1.6, 5, lut.data(), &n);
  return lut;
}

// Runs fn over row bands [begin, end) on `threads` threads, as a user spreads a
// single-threaded OpenCV call over all cores: cv::parallel_for_, one stripe per thread.
void InRows(int threads, int rows, const std::function<void(int, int)>& fn) {
  if (threads <= 1) return fn(0, rows);
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& r) { fn(r.start, r.end); }, threads);
}

using Step = std::function<void(const cv::Mat& src, cv::Mat& dst, int threads)>;
// A check in place of the comparison, for cases whose sides differ by design: prints its
// figures, false when they are out of bounds.
using Judge = std::function<bool(const std::string& name, const cv::Mat& src, const cv::Mat& ours,
                                 const cv::Mat& peer)>;

// One kernel at one size: a frame's source, the destination, the two ways to compute it and
// how closely they agree.
struct Work {
  Work(cv::Mat src, int type) : source(std::move(src)), dstType(type) {}
  cv::Mat source;
  int dstType;
  Step ours, peer;
  int tolerance = 0;  // the largest difference of a sample
  int border = 0;     // lines and columns at the edges left out (the border rules differ)
  Judge judge;        // when set, instead of the comparison
};

using Factory = std::function<Work(Size)>;

struct Converter {
  LM_HANDLE h = nullptr;
  Converter() { LmCreateConverter(&h); }
  ~Converter() { LmDestroyConverter(h); }
};

Step Convert(uint32_t srcFormat, std::function<void(LM_HANDLE)> setup) {
  auto conv = std::make_shared<Converter>();
  setup(conv->h);
  return [conv, srcFormat](const cv::Mat& src, cv::Mat& dst, int) {
    LmConvert(conv->h, src.data, int32_t(src.total() * src.elemSize()), dst.data,
              int32_t(dst.total() * dst.elemSize()), srcFormat, uint32_t(src.cols), uint32_t(src.rows), 0);
  };
}

Work BilinearWork(Size s) {
  Work w{Random(s.h, s.w, CV_8UC1, 1), CV_8UC3};
  w.ours = Convert(LM_PIXEL_BAYER_RG8, [](LM_HANDLE h) {
    LmSetDstFormat(h, LM_PIXEL_BGR8);
    LmSetInterpolationType(h, 0);
  });
  w.peer = [](const cv::Mat& src, cv::Mat& dst, int) { cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR); };
  w.border = 1;
  return w;
}

// Ours is a gradient-corrected bilinear demosaic, OpenCV's _EA its own edge-aware method:
// both are judged by how well they rebuild a smooth image.
Work EdgeWork(Size s) {
  auto reference = std::make_shared<cv::Mat>(Smooth(s));
  Work w{Mosaic(*reference), CV_8UC3};
  w.ours = Convert(LM_PIXEL_BAYER_RG8, [](LM_HANDLE h) {
    LmSetDstFormat(h, LM_PIXEL_BGR8);
    LmSetInterpolationType(h, 1);
  });
  w.peer = [](const cv::Mat& src, cv::Mat& dst, int) { cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR_EA); };
  w.judge = [reference](const std::string& name, const cv::Mat&, const cv::Mat& ours, const cv::Mat& peer) {
    constexpr int kBorder = 4;
    constexpr double kLeast = 30;  // dB: below this the demosaic is broken, not merely worse
    const double a = Psnr(ours, *reference, kBorder), b = Psnr(peer, *reference, kBorder);
    std::printf("quality: %s PSNR against the smooth original (border %d): lumexa %.1f dB, opencv-ea %.1f dB\n",
                name.c_str(), kBorder, a, b);
    return a >= kLeast && b >= kLeast;
  };
  return w;
}

// The best OpenCV pipeline for 12 bits to 8-bit colour: scale the one-channel image to 8 bits
// first, then demosaic (OpenCV rounds the scaling, we truncate: within 1).
Work Bayer12Work(Size s) {
  Work w{Random(s.h, s.w, CV_16UC1, 2), CV_8UC3};
  w.ours = Convert(LM_PIXEL_BAYER_RG12, [](LM_HANDLE h) {
    LmSetDstFormat(h, LM_PIXEL_RGB8);
    LmSetValidBits(h, 4);
  });
  auto bytes = std::make_shared<cv::Mat>(s.h, s.w, CV_8UC1);
  w.peer = [bytes](const cv::Mat& src, cv::Mat& dst, int threads) {
    InRows(threads, src.rows, [&](int b, int e) {
      cv::Mat out = bytes->rowRange(b, e);
      src.rowRange(b, e).convertTo(out, CV_8U, 1.0 / 16);
    });
    cv::cvtColor(*bytes, dst, cv::COLOR_BayerBG2RGB);
  };
  w.tolerance = 1;
  w.border = 1;
  return w;
}

// OpenCV's 4:2:2 conversion uses limited-range BT.601, ours full range: the timed peer does
// the same work with its own coefficients (named so), and ours is checked against OpenCV's
// full-range BT.601 (YCrCb2BGR) of the same samples.
Work YuvWork(Size s) {
  Work w{Random(s.h, s.w, CV_8UC2, 3), CV_8UC3};
  w.ours = Convert(LM_PIXEL_YUV422_8, [](LM_HANDLE h) { LmSetDstFormat(h, LM_PIXEL_BGR8); });
  w.peer = [](const cv::Mat& src, cv::Mat& dst, int) { cv::cvtColor(src, dst, cv::COLOR_YUV2BGR_YUYV); };
  w.judge = [](const std::string& name, const cv::Mat& src, const cv::Mat& ours, const cv::Mat&) {
    constexpr int kTolerance = 1;
    cv::Mat ycrcb(src.rows, src.cols, CV_8UC3), reference;
    for (int y = 0; y < src.rows; ++y) {
      const uchar* p = src.ptr(y);
      for (int x = 0; x < src.cols; ++x) {
        const uchar* pair = p + 4 * (x / 2);
        ycrcb.at<cv::Vec3b>(y, x) = cv::Vec3b(p[2 * x], pair[3], pair[1]);
      }
    }
    cv::cvtColor(ycrcb, reference, cv::COLOR_YCrCb2BGR);
    const double d = cv::norm(ours, reference, cv::NORM_INF);
    std::printf("check: %s max difference %.0f to OpenCV's full-range YCrCb2BGR (allowed %d)\n", name.c_str(), d,
                kTolerance);
    return d <= kTolerance;
  };
  return w;
}

Work LutWork(Size s) {
  auto lut = std::make_shared<std::vector<uint8_t>>(Curve());
  auto cvLut = std::make_shared<cv::Mat>(1, 256, CV_8UC1, lut->data());
  Work w{Random(s.h, s.w, CV_8UC3, 4), CV_8UC3};
  w.ours = [lut](const cv::Mat& src, cv::Mat& dst, int) {
    LmRgbImgProcess(src.data, dst.data, uint32_t(src.cols), uint32_t(src.rows), 0, lut->data(), nullptr, 1);
  };
  w.peer = [lut, cvLut](const cv::Mat& src, cv::Mat& dst, int) { cv::LUT(src, *cvLut, dst); };
  return w;
}

Work CcmWork(Size s) {
  auto m = std::make_shared<cv::Mat>(CorrectionMatrix());
  Work w{Random(s.h, s.w, CV_8UC3, 5), CV_8UC3};
  w.ours = [](const cv::Mat& src, cv::Mat& dst, int) {
    LmRgbImgProcess(src.data, dst.data, uint32_t(src.cols), uint32_t(src.rows), kCorrection, nullptr, nullptr, 1);
  };
  w.peer = [m](const cv::Mat& src, cv::Mat& dst, int threads) {
    InRows(threads, src.rows, [&](int b, int e) {
      cv::Mat out = dst.rowRange(b, e);
      cv::transform(src.rowRange(b, e), out, *m);
    });
  };
  w.tolerance = 1;  // fixed-point against floating-point rounding
  return w;
}

// Demosaic, matrix, table, sharpening and flip: fused in one pass on our side, a chain of
// OpenCV calls (the same matrix, table and kernel, replicated edges) on the other.
Work ImproveWork(Size s) {
  struct Chain {
    cv::Mat a, b;
  };
  auto chain = std::make_shared<Chain>(Chain{cv::Mat(s.h, s.w, CV_8UC3), cv::Mat(s.h, s.w, CV_8UC3)});
  auto lut = std::make_shared<std::vector<uint8_t>>(Curve());
  auto cvLut = std::make_shared<cv::Mat>(1, 256, CV_8UC1, lut->data());
  auto cc = std::make_shared<std::vector<int16_t>>(18);
  LmCalcCCParam(kCorrection, kSaturation, cc->data(), 18);
  auto m = std::make_shared<cv::Mat>(CorrectionMatrix());
  const float f = 0.5f;
  auto sharpen = std::make_shared<cv::Mat>(
      (cv::Mat_<float>(3, 3) << 0, -f / 4, 0, -f / 4, 1 + f, -f / 4, 0, -f / 4, 0));
  Work w{Random(s.h, s.w, CV_8UC1, 6), CV_8UC3};
  w.ours = [cc, lut, f](const cv::Mat& src, cv::Mat& dst, int) {
    LmColorProcessRecord r{1, 0, 0, 1, cc->data(), 18, f, lut->data(), 256, 0, 1, 1};
    LmColorImgProcess(src.data, dst.data, uint32_t(src.cols), uint32_t(src.rows), &r);
  };
  w.peer = [=](const cv::Mat& src, cv::Mat& dst, int threads) {
    const int h = src.rows;
    cv::cvtColor(src, chain->a, cv::COLOR_BayerBG2BGR);
    InRows(threads, h, [&](int b, int e) {
      cv::Mat out = chain->b.rowRange(b, e);
      cv::transform(chain->a.rowRange(b, e), out, *m);
    });
    cv::LUT(chain->b, *cvLut, chain->a);
    InRows(threads, h, [&](int b, int e) {
      // A band of a larger image: its neighbouring lines, not the border rule, feed its edges.
      cv::Mat out = chain->b.rowRange(b, e);
      cv::filter2D(chain->a.rowRange(b, e), out, -1, *sharpen, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    });
    InRows(threads, h, [&](int b, int e) {
      cv::Mat out = dst.rowRange(b, e);
      cv::flip(chain->b.rowRange(h - e, h - b), out, 0);
    });
  };
  // The matrix rounds within 1 of OpenCV's: the table turns that into up to its steepest step,
  // the sharpening (gain 1.5 on a sample, 0.5 on its neighbours) into twice that, plus its own 1.
  int steepest = 0;
  for (int i = 0; i < 255; ++i) steepest = std::max(steepest, std::abs((*lut)[i + 1] - (*lut)[i]));
  w.tolerance = 2 * steepest + 1;
  w.border = 2;
  return w;
}

struct Kernel {
  std::string name;
  Factory factory;
  bool cold;  // also measured on cold frames
};

const std::vector<Kernel>& Kernels() {
  static const std::vector<Kernel> kernels = {
      {"bayer8-bilinear", BilinearWork, true},
      {"bayer8-edge-vs-cv-ea", EdgeWork, false},
      {"bayer12-rgb", Bayer12Work, false},
      {"yuv422-bgr-full-vs-cv-limited", YuvWork, false},
      {"lut", LutWork, true},
      {"ccm", CcmWork, false},
      {"colour-improve", ImproveWork, true},
  };
  return kernels;
}

void SetThreads(int threads) {
  LmSetThreadCount(uint32_t(threads));
  cv::setNumThreads(threads);
}

// Fails the run unless both sides computed the same image, on one thread and on all.
void Check(const std::string& name, const Work& w) {
  int worst = 0;
  double mean = 0;
  for (int threads : {1, AllThreads()}) {
    SetThreads(threads);
    cv::Mat ours(w.source.rows, w.source.cols, w.dstType, cv::Scalar::all(0));
    cv::Mat peer(w.source.rows, w.source.cols, w.dstType, cv::Scalar::all(0));
    w.ours(w.source, ours, threads);
    w.peer(w.source, peer, threads);
    if (w.judge) {
      if (!w.judge(name + "-" + std::to_string(threads) + "t", w.source, ours, peer)) {
        std::fprintf(stderr, "FAILED: %s: the check above is out of bounds\n", name.c_str());
        std::exit(1);
      }
      continue;
    }
    const cv::Rect inner(w.border, w.border, ours.cols - 2 * w.border, ours.rows - 2 * w.border);
    worst = std::max(worst, int(cv::norm(ours(inner), peer(inner), cv::NORM_INF)));
    mean = std::max(mean, cv::norm(ours(inner), peer(inner), cv::NORM_L1) / double(inner.area() * ours.channels()));
  }
  if (w.judge) return;
  std::printf("check: %s max difference %d to OpenCV (allowed %d, border %d), mean %.3f\n", name.c_str(), worst,
              w.tolerance, w.border, mean);
  if (worst > w.tolerance) {
    std::fprintf(stderr, "FAILED: %s: Lumexa and OpenCV computed different images\n", name.c_str());
    std::exit(1);
  }
}

// The least any kernel with this traffic can take: the source read once and the destination
// written once with streaming stores, over the same row bands and threads. Its bytes are the
// kernel's own (the table: 3 read and 3 written a pixel; the demosaics: 1 read, 3 written).
// A kernel writes its cold frames with streaming stores too (they exceed a quarter of the
// last-level cache and were not just written); one that does not pays a read of every
// destination line as well and stays near two thirds of this.
void Limit(const cv::Mat& src, cv::Mat& dst, int threads) {
  static volatile int sink;  // keeps the reads
  InRows(threads, src.rows, [&](int b, int e) {
    // The frames are continuous: a band is one block of each.
    const uint8_t* in = src.ptr(b);
    const size_t inBytes = size_t(e - b) * src.step;
    uint8_t* out = dst.ptr(b);
    const size_t outBytes = size_t(e - b) * dst.step;
    __m128i acc[4] = {};
    size_t i = 0;
    for (; i + 64 <= inBytes; i += 64) {
      for (int k = 0; k < 4; ++k) {
        acc[k] = _mm_xor_si128(acc[k], _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i) + k));
      }
    }
    int rest = 0;
    for (; i < inBytes; ++i) rest += in[i];
    // Bands start 16-byte aligned for these widths; the tail is written plainly.
    size_t o = 0;
    for (; o + 64 <= outBytes; o += 64) {
      for (int k = 0; k < 4; ++k) _mm_stream_si128(reinterpret_cast<__m128i*>(out + o) + k, acc[k]);
    }
    for (; o < outBytes; ++o) out[o] = uint8_t(rest);
    _mm_sfence();
    sink = sink + rest +
           _mm_cvtsi128_si32(_mm_xor_si128(_mm_xor_si128(acc[0], acc[1]), _mm_xor_si128(acc[2], acc[3])));
  });
}

// A prepared case: frames to cycle through (one when cache-hot) and the ways to run it.
struct Case {
  std::function<void(int)> ours, peer, limit;
};

Case Prepare(const std::string& name, const Factory& factory, Size s, bool cold) {
  auto w = std::make_shared<Work>(factory(s));
  Check(name, *w);
  struct Frames {
    std::vector<cv::Mat> src, dst;
    size_t next = 0;
    size_t Take() {
      const size_t i = next;
      next = (next + 1) % src.size();
      return i;
    }
  };
  auto frames = std::make_shared<Frames>();
  const size_t frameBytes = w->source.total() * w->source.elemSize() + size_t(3) * s.w * s.h;
  const size_t count = cold ? (kColdBytes + frameBytes - 1) / frameBytes : 1;
  for (size_t i = 0; i < count; ++i) {
    frames->src.push_back(i == 0 ? w->source : w->source.clone());
    frames->dst.emplace_back(s.h, s.w, w->dstType, cv::Scalar::all(0));  // pages touched once here
  }
  auto on = [frames](Step step) {
    return [frames, step](int threads) {
      const size_t i = frames->Take();
      step(frames->src[i], frames->dst[i], threads);
    };
  };
  return {on(w->ours), on(w->peer), on(Limit)};
}


void RunCase(benchmark::State& state, const std::function<void(int)>& fn, int threads) {
  SetThreads(threads);
  fn(threads);  // warm up: worker start
  for (auto _ : state) fn(threads);
  state.counters["threads"] = threads;
}

std::string Name(const std::string& kernel, Size s, bool cold) {
  return "lumexa-" + kernel + (cold ? "-cold-" : "-") + std::to_string(s.w) + "x" + std::to_string(s.h);
}

// The prepared case of one kernel, size and temperature, kept only while its benchmarks run
// (they run in order).
const Case& Prepared(const std::string& key, const Kernel& kernel, Size s, bool cold) {
  static std::string current;
  static std::unique_ptr<Case> c;
  if (current != key) {
    c.reset();
    c = std::make_unique<Case>(Prepare(key, kernel.factory, s, cold));
    current = key;
  }
  return *c;
}

enum class Side { Ours, Peer, Limit };

void RegisterComparisons(std::vector<std::string>* names, std::vector<std::string>* limits) {
  auto add = [&](const Kernel& kernel, Size s, bool cold) {
    const std::string key = Name(kernel.name, s, cold);
    for (int threads : {1, AllThreads()}) {
      const std::string name = key + "-" + std::to_string(threads) + "t";
      names->push_back(name);
      if (cold) limits->push_back(name);
      for (int round = 0; round < vexabench::kRounds; ++round) {
        for (int nSide : vexabench::SideOrder(cold ? 3 : 2, round)) {
          const auto side = static_cast<Side>(nSide);
          const char* suffix = side == Side::Ours ? "/lumexa" : side == Side::Peer ? "/opencv" : "/limit";
          benchmark::RegisterBenchmark((name + suffix).c_str(),
                                       [=, &kernel](benchmark::State& st) {
                                         const Case& c = Prepared(key, kernel, s, cold);
                                         RunCase(st,
                                                 side == Side::Ours   ? c.ours
                                                 : side == Side::Peer ? c.peer
                                                                      : c.limit,
                                                 threads);
                                       })
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime()
              ->MinTime(cold ? 0.2 : 0.1);
        }
      }
    }
  };
  for (const Kernel& kernel : Kernels()) {
    for (Size s : kSizes) add(kernel, s, false);
  }
  for (const Kernel& kernel : Kernels()) {
    if (kernel.cold) add(kernel, kColdSize, true);
  }
}

// The registered row kernels, per instruction set, on one 2448-pixel line.
void RegisterRowKernels() {
  constexpr int w = 2448;
  for (int isa = lumexa::kIsaScalar; isa <= lumexa::CpuIsa(); ++isa) {
    const lumexa::KernelSet* k = &lumexa::KernelsFor(isa);
    const std::string suffix = std::string("/") + lumexa::IsaName(isa);
    auto lines = std::make_shared<std::vector<uint8_t>>(5 * (w + 2 * lumexa::kRowPad) + 8 * w, 77);
    auto row = [lines](int k) { return lines->data() + lumexa::kRowPad + k * (w + 2 * lumexa::kRowPad); };
    auto out = [lines](int k) { return lines->data() + 5 * (w + 2 * lumexa::kRowPad) + k * w; };
    auto demosaic = [=](lumexa::DemosaicRowFn fn) {
      return [=](benchmark::State& st) {
        const uint8_t* rows[5] = {row(0), row(1), row(2), row(3), row(4)};
        for (auto _ : st) fn(rows, out(0), w, 0, 1);
      };
    };
    const uint8_t* table = row(0);
    const int16_t m[9] = {1100, -50, -26, -40, 1090, -26, -10, -60, 1094};
    const std::vector<std::pair<std::string, std::function<void(benchmark::State&)>>> cases = {
        {"bilinear", demosaic(k->bilinear)},
        {"edge", demosaic(k->edge)},
        {"nearest", demosaic(k->nearest)},
        {"unpack16", [=](benchmark::State& st) { for (auto _ : st) k->unpack16(out(0), out(4), w, 4); }},
        {"lut", [=](benchmark::State& st) { for (auto _ : st) k->lut(out(0), out(3), 3 * w, table); }},
        {"matrix", [=](benchmark::State& st) { for (auto _ : st) k->matrix(out(0), out(3), w, m); }},
        {"yuv", [=](benchmark::State& st) { for (auto _ : st) k->yuv(out(0), out(3), w / 2, 0, 1); }},
        {"sharpen", [=](benchmark::State& st) { for (auto _ : st) k->sharpen(row(1), row(2), row(3), out(0), w, 1, 128); }},
        {"swapRb", [=](benchmark::State& st) { for (auto _ : st) k->swapRb(out(0), out(3), w); }},
        {"streamCopy", [=](benchmark::State& st) { for (auto _ : st) k->streamCopy(out(3), out(0), 3 * w); }},
        {"swapRbStream", [=](benchmark::State& st) { for (auto _ : st) k->swapRbStream(out(0), out(3), w); }},
    };
    static_assert(std::size(lumexa::kKernelFamilies) == 11, "every family is measured");
    for (const auto& [family, fn] : cases) {
      benchmark::RegisterBenchmark(("row/" + family + suffix).c_str(), fn)->MinTime(0.02);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> names, limits;
  RegisterComparisons(&names, &limits);
  RegisterRowKernels();
  benchmark::Initialize(&argc, argv);
  vexabench::RoundsReporter reporter(vexabench::RoundsReporter::Measure::RealTime, vexabench::TerminalOptions());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const std::string& name : names) {
    vexabench::PrintRatio("ratio", name, reporter.TimeOf(name + "/lumexa"), reporter.TimeOf(name + "/opencv"));
  }
  for (const std::string& name : limits) {
    vexabench::PrintRatio("limit", name, reporter.TimeOf(name + "/lumexa"), reporter.TimeOf(name + "/limit"));
  }
  return 0;
}
