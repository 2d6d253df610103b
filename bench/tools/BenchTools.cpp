// The public image tools: each operation through the tool (converter or processor) against
// the chain of OpenCV calls doing the same work, and against the same library calls made
// directly. One thread and all processors, three sizes, all measured in this run.
// Ends with "ratio: tools-<op>-<w>x<h>-<n>t <OpenCV / tool>" and
// "ratio: tools-overhead-<op>-<w>x<h>-<n>t <direct / tool>".
// The tool and its direct calls do the same work, so what separates them is a few
// microseconds at most, less than a shared machine moves from one round to the next: they
// take turns of a few milliseconds, and each side's median call counts.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <link.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchReport.h"
#include "ImageProcessConfig.h"
#include "LumexaTable.h"
#include "QNImageFormatConvert.h"
#include "QNImageProcess.h"

namespace {

struct Size {
  int w, h;
};
constexpr Size kSizes[] = {{640, 480}, {2448, 2048}, {5472, 3648}};

// A correction value with a visible effect (every d_k a small step).
constexpr int64_t kCorrection = 8 | (int64_t(0x7C) << 7) | (int64_t(0x7E) << 14) | (int64_t(0x7D) << 21) |
                                (int64_t(6) << 28) | (int64_t(0x7F) << 35) | (int64_t(0x7E) << 42) |
                                (int64_t(0x7C) << 49) | (int64_t(7) << 56);

// An export of the very library the tools load (beyond its ordinals), or null.
void* LibrarySymbol(const char* szName) {
  static void* lib = [] {
    Lumexa();  // loaded
    std::string path;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* p) {
          if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "libLumexa.so") != nullptr) {
            *static_cast<std::string*>(p) = info->dlpi_name;
          }
          return 0;
        },
        &path);
    return dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  }();
  return lib != nullptr ? dlsym(lib, szName) : nullptr;
}

// The thread setting of that library.
void SetLibraryThreads(int n) {
  using SetFn = LmStatus (*)(uint32_t);
  static SetFn fn = reinterpret_cast<SetFn>(LibrarySymbol("LmSetThreadCount"));
  if (fn != nullptr) fn(uint32_t(n));
}

// Runs fn over row bands [begin, end) on `threads` threads, as a user spreads a
// single-threaded OpenCV call over all cores: cv::parallel_for_, one stripe per thread.
void InRows(int threads, int rows, const std::function<void(int, int)>& fn) {
  if (threads <= 1) return fn(0, rows);
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& r) { fn(r.start, r.end); }, threads);
}

cv::Mat Random(int rows, int cols, int type, uint32_t seed) {
  cv::Mat m(rows, cols, type);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  return m;
}

QNSmartPtr<IImageProcessConfig> Config(bool sharpen, bool flip) {
  QNSmartPtr<IImageProcessConfig> cfg(new CImageProcessConfig(kCorrection));
  cfg->SetContrastParam(20);
  cfg->SetGammaParam(1.6);
  cfg->SetLightnessParam(5);
  cfg->SetSharpenParam(0.5);
  cfg->SetImproveFlag1(sharpen);
  cfg->EnableFlip(flip);
  return cfg;
}

cv::Mat Lut(CImageProcessConfig& c) { return cv::Mat(1, 256, CV_8UC1, c.GetLutBufferMonoBayer()).clone(); }

cv::Mat CorrectionMatrix(const int16_t* c) {
  cv::Mat m(3, 3, CV_32F);
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) m.at<float>(2 - r, 2 - k) = c[3 * r + k] / 1024.0f;  // B,G,R data
  }
  return m;
}

cv::Mat SharpenKernel(float f) {
  return (cv::Mat_<float>(3, 3) << 0, -f / 4, 0, -f / 4, 1 + f, -f / 4, 0, -f / 4, 0);
}

// One case: the tool, OpenCV and the direct library calls on prepared inputs (each given the
// thread count it runs with), and, where set, a check that the tool and OpenCV computed the
// same image (run once, on one thread and on all, before the case is measured).
struct Case {
  std::function<void()> tool, opencv, direct;
  std::function<bool(int threads)> check;
};
int g_nThreads = 1;  // of the case being measured
using Factory = std::function<Case(Size)>;

struct Handle {
  LM_HANDLE h = nullptr;
  Handle() { Lumexa().LmCreateConverter(&h); }
  ~Handle() { Lumexa().LmDestroyConverter(h); }
};

Case ConvertBayer(Size s) {
  auto src = std::make_shared<cv::Mat>(Random(s.h, s.w, CV_8UC1, 1));
  auto dst = std::make_shared<cv::Mat>(s.h, s.w, CV_8UC3);
  auto conv = std::make_shared<CQNImageFormatConvert>();
  conv->SetDstFormat(QN_PIXEL_FORMAT_RGB8);
  auto h = std::make_shared<Handle>();
  Lumexa().LmSetDstFormat(h->h, LM_PIXEL_RGB8);
  const uint64_t n = dst->total() * 3;
  return {[=] { conv->Convert(src->data, s.w, s.h, QN_PIXEL_FORMAT_BAYER_RG8, dst->data, n, false); },
          [=] { cv::cvtColor(*src, *dst, cv::COLOR_BayerBG2RGB); },
          [=] {
            int32_t size = 0;
            Lumexa().LmGetBufferSizeForConversion(h->h, LM_PIXEL_BAYER_RG8, s.w, s.h, &size);
            Lumexa().LmConvert(h->h, src->data, size, dst->data, int32_t(n), LM_PIXEL_BAYER_RG8, s.w, s.h, 0);
          },
          {}};
}

// The inputs of one improvement case: a random source, two outputs, the processor's own
// parameter set, and the call through the tool.
struct Improve {
  std::shared_ptr<cv::Mat> src, a, b;
  CImageProcessConfig* c;
  std::function<void()> tool;
};

Improve PrepareImprove(Size s, int nSrcType, int nOutType, uint32_t nSeed, bool bSharpen, bool bFlip,
                       uint32_t nFormat) {
  Improve in;
  in.src = std::make_shared<cv::Mat>(Random(s.h, s.w, nSrcType, nSeed));
  in.a = std::make_shared<cv::Mat>(s.h, s.w, nOutType);
  in.b = std::make_shared<cv::Mat>(s.h, s.w, nOutType);
  auto proc = std::make_shared<CQNImageProcess>();
  auto cfg = std::make_shared<QNSmartPtr<IImageProcessConfig>>(Config(bSharpen, bFlip));
  in.c = AsOwnConfig(*cfg);
  in.tool = [src = in.src, a = in.a, proc, cfg, s, nFormat] {
    QN_IMAGE_INFO info{src->data, uint16_t(s.w), uint16_t(s.h), nFormat};
    proc->ImageImprovment(&info, a->data, *cfg);
  };
  return in;
}

Case ImproveBayer(Size s) {
  const Improve in = PrepareImprove(s, CV_8UC1, CV_8UC3, 2, true, true, QN_PIXEL_FORMAT_BAYER_RG8);
  auto src = in.src, a = in.a, b = in.b;
  CImageProcessConfig* c = in.c;
  auto lut = std::make_shared<cv::Mat>(Lut(*c));
  auto m = std::make_shared<cv::Mat>(CorrectionMatrix(c->GetCCParamBuffer()));
  auto k = std::make_shared<cv::Mat>(SharpenKernel(0.5f));
  return {in.tool,
          [=] {
            cv::cvtColor(*src, *a, cv::COLOR_BayerBG2BGR);
            cv::transform(*a, *b, *m);
            cv::LUT(*b, *lut, *a);
            cv::filter2D(*a, *b, -1, *k);
            cv::flip(*b, *a, 0);
          },
          [=] {
            CScopedLock lock(c->GetLock());
            LmColorProcessRecord r{};
            r.bImproveFlag1 = 1;
            r.pCCParamBuffer = c->GetCCParamBuffer();
            r.nCCParamCount = 18;
            r.fSharpenFactor = 0.5f;
            r.pLutBuffer = c->GetLutBufferMonoBayer();
            r.nLutLength = c->GetLutLength();
            r.nBayerLayout = 1;
            r.bFlip = 1;
            Lumexa().LmColorImgProcess(src->data, a->data, s.w, s.h, &r);
          },
          {}};
}

Case ImproveMono(Size s) {
  const Improve in = PrepareImprove(s, CV_8UC1, CV_8UC1, 3, true, false, QN_PIXEL_FORMAT_MONO8);
  auto src = in.src, a = in.a, b = in.b;
  CImageProcessConfig* c = in.c;
  auto lut = std::make_shared<cv::Mat>(Lut(*c));
  auto k = std::make_shared<cv::Mat>(SharpenKernel(0.5f));
  return {in.tool,
          [=] {
            cv::LUT(*src, *lut, *b);
            cv::filter2D(*b, *a, -1, *k);
          },
          [=] {
            CScopedLock lock(c->GetLock());
            LmMonoProcessRecord r{};
            r.bImproveFlag1 = 1;
            r.fSharpenFactor = 0.5f;
            r.pLutBuffer = c->GetLutBufferMonoBayer();
            r.nLutLength = c->GetLutLength();
            Lumexa().LmMonoImgProcess(src->data, a->data, s.w, s.h, &r);
          },
          {}};
}

Case ImproveRgb(Size s) {
  const Improve in = PrepareImprove(s, CV_8UC3, CV_8UC3, 4, false, false, QN_PIXEL_FORMAT_RGB8);
  auto src = in.src, a = in.a, b = in.b;
  CImageProcessConfig* c = in.c;
  int16_t cc[18];
  Lumexa().LmCalcCCParam(kCorrection, 64, cc, 18);
  cv::Mat mRgb = CorrectionMatrix(cc);
  cv::flip(mRgb, mRgb, -1);  // R,G,B data
  auto m = std::make_shared<cv::Mat>(mRgb);
  auto contrast = std::make_shared<cv::Mat>(cv::Mat(1, 256, CV_8UC1, c->GetContrastLut()).clone());
  auto gamma = std::make_shared<cv::Mat>(cv::Mat(1, 256, CV_8UC1, c->GetGammaLut()).clone());
  auto h = std::make_shared<Handle>();
  auto work = std::make_shared<std::vector<uint8_t>>(src->total() * 3);
  return {in.tool,
          [=] {
            cv::transform(*src, *a, *m);
            cv::LUT(*a, *contrast, *b);
            cv::LUT(*b, *gamma, *a);
            cv::cvtColor(*a, *b, cv::COLOR_RGB2BGR);
          },
          [=] {
            CScopedLock lock(c->GetLock());
            int32_t ns = 0, nd = 0;
            Lumexa().LmGetBufferSizeForConversion(h->h, LM_PIXEL_RGB8, s.w, s.h, &ns);
            Lumexa().LmGetBufferSizeForConversion(h->h, LM_PIXEL_BGR8, s.w, s.h, &nd);
            Lumexa().LmSetValidBits(h->h, 0);
            Lumexa().LmSetDstFormat(h->h, LM_PIXEL_BGR8);
            Lumexa().LmRgbImgProcess(src->data, work->data(), s.w, s.h, c->GetColorCorrectionParam(),
                                     c->GetContrastLut(), c->GetGammaLut(), 0);
            Lumexa().LmConvert(h->h, work->data(), ns, a->data, nd, LM_PIXEL_RGB8, s.w, s.h, 0);
          },
          {}};
}

// Colour correction alone through the processor (identity tables, no flip) against one
// cv::transform over row bands, which turns R,G,B into B,G,R with the same matrix; the direct
// side makes the processor's library calls itself.
Case CorrectColours(Size s, bool bRgb) {
  auto src = std::make_shared<cv::Mat>(Random(s.h, s.w, CV_8UC3, bRgb ? 7 : 8));
  auto a = std::make_shared<cv::Mat>(s.h, s.w, CV_8UC3);
  auto b = std::make_shared<cv::Mat>(s.h, s.w, CV_8UC3);
  auto proc = std::make_shared<CQNImageProcess>();
  auto cfg = std::make_shared<QNSmartPtr<IImageProcessConfig>>(new CImageProcessConfig(kCorrection));
  (*cfg)->EnableFlip(false);
  CImageProcessConfig* c = AsOwnConfig(*cfg);
  const int16_t* cc = c->GetCCParamBuffer();
  cv::Mat m(3, 3, CV_32F);  // output B,G,R from input R,G,B (or B,G,R)
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) m.at<float>(r, k) = cc[3 * (2 - r) + (bRgb ? k : 2 - k)] / 1024.0f;
  }
  auto matrix = std::make_shared<cv::Mat>(m);
  const uint32_t nFormat = bRgb ? QN_PIXEL_FORMAT_RGB8 : QN_PIXEL_FORMAT_BGR8;
  auto h = std::make_shared<Handle>();
  auto work = std::make_shared<std::vector<uint8_t>>(src->total() * 3);
  using CopyFn = LmStatus (*)(const void*, void*, uint64_t, uint32_t, uint8_t);
  static const CopyFn copyLines = reinterpret_cast<CopyFn>(LibrarySymbol("LmCopyLines"));
  Case out;
  out.tool = [=] {
    QN_IMAGE_INFO info{src->data, uint16_t(s.w), uint16_t(s.h), nFormat};
    proc->ImageImprovment(&info, a->data, *cfg);
  };
  out.opencv = [=] {
    InRows(g_nThreads, s.h, [&](int y0, int y1) {
      cv::Mat band = b->rowRange(y0, y1);
      cv::transform(src->rowRange(y0, y1), band, *matrix);
    });
  };
  out.direct = [=] {
    CScopedLock lock(c->GetLock());
    const uint64_t nLine = uint64_t(3) * s.w;
    if (!bRgb) {
      Lumexa().LmRgbImgProcess(src->data, work->data(), s.w, s.h, c->GetColorCorrectionParam(), c->GetContrastLut(),
                               c->GetGammaLut(), 1);
      if (copyLines != nullptr) {
        copyLines(work->data(), a->data, nLine, uint32_t(s.h), 0);
      } else {
        std::memcpy(a->data, work->data(), nLine * s.h);
      }
      return;
    }
    int32_t ns = 0, nd = 0;
    Lumexa().LmGetBufferSizeForConversion(h->h, LM_PIXEL_RGB8, s.w, s.h, &ns);
    Lumexa().LmGetBufferSizeForConversion(h->h, LM_PIXEL_BGR8, s.w, s.h, &nd);
    Lumexa().LmSetValidBits(h->h, 0);
    Lumexa().LmSetDstFormat(h->h, LM_PIXEL_BGR8);
    Lumexa().LmRgbImgProcess(src->data, work->data(), s.w, s.h, c->GetColorCorrectionParam(), c->GetContrastLut(),
                             c->GetGammaLut(), 0);
    Lumexa().LmConvert(h->h, work->data(), ns, a->data, nd, LM_PIXEL_RGB8, s.w, s.h, 0);
  };
  out.check = [=, tool = out.tool, opencv = out.opencv](int) {
    a->setTo(cv::Scalar::all(0));
    b->setTo(cv::Scalar::all(0));
    tool();
    opencv();
    constexpr int kTolerance = 1;  // fixed-point against floating-point rounding
    const double d = cv::norm(*a, *b, cv::NORM_INF);
    std::printf("check: tools-ccm-%s-%dx%d-%dt max difference %.0f to cv::transform (allowed %d)\n",
                bRgb ? "rgb8" : "bgr8", s.w, s.h, g_nThreads, d, kTolerance);
    return d <= kTolerance;
  };
  return out;
}

Case CorrectRgb(Size s) { return CorrectColours(s, true); }
Case CorrectBgr(Size s) { return CorrectColours(s, false); }

const std::vector<std::pair<std::string, Factory>>& Operations() {
  static const std::vector<std::pair<std::string, Factory>> ops = {
      {"convert-bayerrg8-rgb8", ConvertBayer},
      {"improve-bayer8", ImproveBayer},
      {"improve-mono8", ImproveMono},
      {"improve-rgb8", ImproveRgb},
      {"ccm-rgb8", CorrectRgb},
      {"ccm-bgr8", CorrectBgr},
  };
  return ops;
}

void SetThreads(int threads) {
  g_nThreads = threads;
  SetLibraryThreads(threads);
  cv::setNumThreads(threads);
}

const Case& Prepared(const std::string& key, const Factory& factory, Size s) {
  static std::string current;
  static std::unique_ptr<Case> c;
  if (current != key) {
    c.reset();
    c = std::make_unique<Case>(factory(s));
    current = key;
    for (int threads : {1, vexabench::UsableProcessors()}) {
      SetThreads(threads);
      if (c->check && !c->check(threads)) {
        std::fprintf(stderr, "FAILED: %s: the tool and OpenCV computed different images\n", key.c_str());
        std::exit(1);
      }
    }
  }
  return *c;
}

std::string Name(const std::string& op, Size s, int threads) {
  return op + "-" + std::to_string(s.w) + "x" + std::to_string(s.h) + "-" + std::to_string(threads) + "t";
}

// The times of each call of the tool and of its direct calls, in turns, by case name.
struct Turns {
  std::vector<double> tool, direct;
};
std::map<std::string, Turns> g_turns;

// Turns of at least 2 ms and two calls each, the sides alternating which goes first. A
// turn's first call is not counted: it finds the caches as the other side left them (its
// output lines in other cores' caches when the threads split the frame differently).
void TakeTurns(benchmark::State& st, const Case& c, Turns* pTurns) {
  using Clock = std::chrono::steady_clock;
  constexpr std::chrono::milliseconds kTurn{2};
  bool bToolFirst = true;
  for (auto _ : st) {
    for (int k = 0; k < 2; ++k) {
      const bool bTool = (k == 0) == bToolFirst;
      const std::function<void()>& fn = bTool ? c.tool : c.direct;
      std::vector<double>& vecTimes = bTool ? pTurns->tool : pTurns->direct;
      const Clock::time_point tStart = Clock::now();
      Clock::time_point t0 = tStart;
      for (int nCall = 0; nCall < 2 || t0 - tStart < kTurn; ++nCall) {
        fn();
        const Clock::time_point t1 = Clock::now();
        if (nCall > 0) vecTimes.push_back(std::chrono::duration<double>(t1 - t0).count());
        t0 = t1;
      }
    }
    bToolFirst = !bToolFirst;
  }
}

void Register(std::vector<std::string>* names) {
  const int all = vexabench::UsableProcessors();
  for (const auto& [op, factory] : Operations()) {
    for (Size s : kSizes) {
      const std::string key = op + "-" + std::to_string(s.w) + "x" + std::to_string(s.h);
      for (int threads : {1, all}) {
        const std::string name = Name(op, s, threads);
        names->push_back(name);
        for (int round = 0; round < vexabench::kRounds; ++round) {
          for (int side : vexabench::SideOrder(2, round)) {
            static const char* kSide[] = {"/tool", "/opencv"};
            benchmark::RegisterBenchmark((name + kSide[side]).c_str(),
                                         [=, f = factory](benchmark::State& st) {
                                           const Case& c = Prepared(key, f, s);
                                           const std::function<void()>& fn = side == 0 ? c.tool : c.opencv;
                                           SetThreads(threads);
                                           fn();  // first touch, work buffers, workers
                                           for (auto _ : st) fn();
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.1);
          }
        }
        // Reported: the time of a turn of each side.
        benchmark::RegisterBenchmark((name + "/tool+direct").c_str(),
                                     [=, f = factory](benchmark::State& st) {
                                       const Case& c = Prepared(key, f, s);
                                       SetThreads(threads);
                                       c.direct();
                                       c.tool();
                                       TakeTurns(st, c, &g_turns[name]);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> names;
  Register(&names);
  benchmark::Initialize(&argc, argv);
  vexabench::RoundsReporter reporter(vexabench::RoundsReporter::Measure::RealTime, vexabench::TerminalOptions());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const std::string& name : names) {
    const double tool = reporter.TimeOf(name + "/tool");
    vexabench::PrintRatio("ratio", "tools-" + name, tool, reporter.TimeOf(name + "/opencv"));
    const Turns& turns = g_turns[name];
    vexabench::PrintRatio("ratio", "tools-overhead-" + name, vexabench::LowerMedian(turns.tool),
                          vexabench::LowerMedian(turns.direct));
  }
  return 0;
}
