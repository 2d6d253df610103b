// Lumexa against OpenCV: each kernel at three sizes, on one thread and on all processors,
// both measured in this run; then every registered row kernel of every instruction set.
// Ends with one "ratio: lumexa-<kernel>-<w>x<h>-<n>t <OpenCV time / Lumexa time>" per case.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Cpu.h"
#include "Kernels.h"
#include "Lumexa.h"

namespace {

struct Size {
  int w, h;
};
constexpr Size kSizes[] = {{640, 480}, {2448, 2048}, {5472, 3648}};

cv::Mat Random(int rows, int cols, int type, uint32_t seed) {
  cv::Mat m(rows, cols, type);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, type == CV_16UC1 ? 4096 : 256);
  return m;
}

// A correction value with a visible effect: every d_k a small step.
constexpr int64_t kCorrection = 8 | (int64_t(0x7C) << 7) | (int64_t(0x7E) << 14) | (int64_t(0x7D) << 21) |
                                (int64_t(6) << 28) | (int64_t(0x7F) << 35) | (int64_t(0x7E) << 42) |
                                (int64_t(0x7C) << 49) | (int64_t(7) << 56);

cv::Mat CorrectionMatrix() {
  int16_t c[18];
  LmCalcCCParam(kCorrection, 64, c, 18);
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

// One kernel case: prepared inputs and the two ways to compute it.
struct Case {
  std::function<void()> lumexa;
  std::function<void()> opencv;
};

using Factory = std::function<Case(Size)>;

struct Converter {
  LM_HANDLE h = nullptr;
  Converter() { LmCreateConverter(&h); }
  ~Converter() { LmDestroyConverter(h); }
};

Case BayerCase(Size s, int interpolation, int cvCode) {
  auto src = std::make_shared<cv::Mat>(Random(s.h, s.w, CV_8UC1, 1));
  auto dst = std::make_shared<cv::Mat>(s.h, s.w, CV_8UC3);
  auto conv = std::make_shared<Converter>();
  LmSetDstFormat(conv->h, LM_PIXEL_BGR8);
  LmSetInterpolationType(conv->h, interpolation);
  return {[=] {
            LmConvert(conv->h, src->data, int32_t(src->total()), dst->data, int32_t(dst->total() * 3),
                      LM_PIXEL_BAYER_RG8, s.w, s.h, 0);
          },
          [=] { cv::cvtColor(*src, *dst, cvCode); }};
}

Case Bayer12Case(Size s) {
  auto src = std::make_shared<cv::Mat>(Random(s.h, s.w, CV_16UC1, 2));
  auto tmp = std::make_shared<cv::Mat>(s.h, s.w, CV_16UC3);
  auto dst = std::make_shared<cv::Mat>(s.h, s.w, CV_8UC3);
  auto conv = std::make_shared<Converter>();
  LmSetDstFormat(conv->h, LM_PIXEL_RGB8);
  LmSetValidBits(conv->h, 4);
  return {[=] {
            LmConvert(conv->h, src->data, int32_t(src->total() * 2), dst->data, int32_t(dst->total() * 3),
                      LM_PIXEL_BAYER_RG12, s.w, s.h, 0);
          },
          [=] {
            cv::cvtColor(*src, *tmp, cv::COLOR_BayerBG2RGB);
            tmp->convertTo(*dst, CV_8U, 1.0 / 16);
          }};
}

Case YuvCase(Size s) {
  auto src = std::make_shared<cv::Mat>(Random(s.h, s.w, CV_8UC2, 3));
  auto dst = std::make_shared<cv::Mat>(s.h, s.w, CV_8UC3);
  auto conv = std::make_shared<Converter>();
  LmSetDstFormat(conv->h, LM_PIXEL_BGR8);
  return {[=] {
            LmConvert(conv->h, src->data, int32_t(src->total() * 2), dst->data, int32_t(dst->total() * 3),
                      LM_PIXEL_YUV422_8, s.w, s.h, 0);
          },
          [=] { cv::cvtColor(*src, *dst, cv::COLOR_YUV2BGR_YUYV); }};
}

Case LutCase(Size s) {
  auto src = std::make_shared<cv::Mat>(Random(s.h, s.w, CV_8UC3, 4));
  auto dst = std::make_shared<cv::Mat>(s.h, s.w, CV_8UC3);
  auto lut = std::make_shared<std::vector<uint8_t>>(Curve());
  auto cvLut = std::make_shared<cv::Mat>(1, 256, CV_8UC1, lut->data());
  return {[=] { LmRgbImgProcess(src->data, dst->data, s.w, s.h, 0, lut->data(), nullptr, 1); },
          [=] { cv::LUT(*src, *cvLut, *dst); }};
}

Case CcmCase(Size s) {
  auto src = std::make_shared<cv::Mat>(Random(s.h, s.w, CV_8UC3, 5));
  auto dst = std::make_shared<cv::Mat>(s.h, s.w, CV_8UC3);
  auto m = std::make_shared<cv::Mat>(CorrectionMatrix());
  return {[=] { LmRgbImgProcess(src->data, dst->data, s.w, s.h, kCorrection, nullptr, nullptr, 1); },
          [=] { cv::transform(*src, *dst, *m); }};
}

Case ImproveCase(Size s) {
  auto src = std::make_shared<cv::Mat>(Random(s.h, s.w, CV_8UC1, 6));
  auto a = std::make_shared<cv::Mat>(s.h, s.w, CV_8UC3);
  auto b = std::make_shared<cv::Mat>(s.h, s.w, CV_8UC3);
  auto lut = std::make_shared<std::vector<uint8_t>>(Curve());
  auto cvLut = std::make_shared<cv::Mat>(1, 256, CV_8UC1, lut->data());
  auto cc = std::make_shared<std::vector<int16_t>>(18);
  LmCalcCCParam(kCorrection, 80, cc->data(), 18);
  auto m = std::make_shared<cv::Mat>(CorrectionMatrix());
  const float f = 0.5f;
  auto sharpen = std::make_shared<cv::Mat>(
      (cv::Mat_<float>(3, 3) << 0, -f / 4, 0, -f / 4, 1 + f, -f / 4, 0, -f / 4, 0));
  return {[=] {
            LmColorProcessRecord r{1, 0, 0, 1, cc->data(), 18, f, lut->data(), 256, 0, 1, 1};
            LmColorImgProcess(src->data, a->data, s.w, s.h, &r);
          },
          [=] {
            cv::cvtColor(*src, *a, cv::COLOR_BayerBG2BGR);
            cv::transform(*a, *b, *m);
            cv::LUT(*b, *cvLut, *a);
            cv::filter2D(*a, *b, -1, *sharpen);
            cv::flip(*b, *a, 0);
          }};
}

const std::vector<std::pair<std::string, Factory>>& Kernels() {
  static const std::vector<std::pair<std::string, Factory>> kernels = {
      {"bayer8-bilinear", [](Size s) { return BayerCase(s, 0, cv::COLOR_BayerBG2BGR); }},
      {"bayer8-edge", [](Size s) { return BayerCase(s, 1, cv::COLOR_BayerBG2BGR_EA); }},
      {"bayer12-rgb", Bayer12Case},
      {"yuv422-bgr", YuvCase},
      {"lut", LutCase},
      {"ccm", CcmCase},
      {"colour-improve", ImproveCase},
  };
  return kernels;
}

std::map<std::string, double>& Times() {
  static std::map<std::string, double> times;
  return times;
}

void RunCase(benchmark::State& state, const std::function<void()>& fn, int threads) {
  LmSetThreadCount(uint32_t(threads));
  cv::setNumThreads(threads);
  fn();  // warm up: first-touch of the outputs, worker start
  for (auto _ : state) fn();
  state.counters["threads"] = threads;
}

class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The fastest of the repetitions: the least disturbed by other load on the machine.
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min" && !r.error_occurred) {
        Times()[r.benchmark_name()] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

std::string Name(const std::string& kernel, Size s, int threads) {
  return "lumexa-" + kernel + "-" + std::to_string(s.w) + "x" + std::to_string(s.h) + "-" + std::to_string(threads) + "t";
}

// The inputs of one kernel and size, kept only while its benchmarks run (in order).
const Case& Prepared(const std::string& key, const Factory& factory, Size s) {
  static std::string current;
  static std::unique_ptr<Case> c;
  if (current != key) {
    c.reset();
    c = std::make_unique<Case>(factory(s));
    current = key;
  }
  return *c;
}

void RegisterComparisons(std::vector<std::string>* names) {
  const int all = int(std::max(1u, std::thread::hardware_concurrency()));
  for (const auto& [kernel, factory] : Kernels()) {
    for (Size s : kSizes) {
      const std::string key = kernel + std::to_string(s.w);
      for (int threads : {1, all}) {
        const std::string name = Name(kernel, s, threads);
        names->push_back(name);
        for (bool ours : {true, false}) {
          benchmark::RegisterBenchmark((name + (ours ? "/lumexa" : "/opencv")).c_str(),
                                       [=, f = factory](benchmark::State& st) {
                                         const Case& c = Prepared(key, f, s);
                                         RunCase(st, ours ? c.lumexa : c.opencv, threads);
                                       })
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime()
              ->MinTime(0.1)
              ->Repetitions(3)
              ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
              ->ReportAggregatesOnly(true);
        }
      }
    }
  }
}

// The time of the one benchmark whose name starts with prefix.
double TimeOf(const std::string& prefix) {
  for (const auto& [name, t] : Times()) {
    if (name.compare(0, prefix.size(), prefix) == 0) return t;
  }
  return 0;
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
    };
    static_assert(std::size(lumexa::kKernelFamilies) == 10, "every family is measured");
    for (const auto& [family, fn] : cases) {
      benchmark::RegisterBenchmark(("row/" + family + suffix).c_str(), fn)->MinTime(0.02);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> names;
  RegisterComparisons(&names);
  RegisterRowKernels();
  benchmark::Initialize(&argc, argv);
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const std::string& name : names) {
    const double ours = TimeOf(name + "/lumexa"), peer = TimeOf(name + "/opencv");
    if (ours > 0 && peer > 0) std::printf("ratio: %s %.2f\n", name.c_str(), peer / ours);
  }
  return 0;
}
