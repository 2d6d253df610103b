// Every kernel of every instruction set against the scalar reference, at awkward widths,
// with buffers that end at a page boundary; and whole operations across sets and threads.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Cpu.h"
#include "GuardedBuffer.h"
#include "Kernels.h"
#include "Lumexa.h"

namespace {

using lumexa::KernelSet;
using lumexa::KernelsFor;

const int kWidths[] = {1, 2, 3, 7, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 95, 97, 100, 129, 257};

// Runs fn(set, seed, width) -> bytes for the scalar set and each other level; all must agree.
void CompareLevels(const std::string& family, const std::function<std::vector<uint8_t>(const KernelSet&, int)>& fn) {
  const KernelSet& reference = KernelsFor(lumexa::kIsaScalar);
  for (int isa = lumexa::kIsaSse41; isa <= lumexa::CpuIsa(); ++isa) {
    for (int w : kWidths) {
      ASSERT_EQ(fn(KernelsFor(isa), w), fn(reference, w)) << family << " " << lumexa::IsaName(isa) << " width " << w;
    }
  }
}

// A padded line: kRowPad readable bytes before and after the width, nothing beyond.
struct PaddedLine {
  GuardedBuffer buffer;
  PaddedLine(int w, uint32_t seed) : buffer(2 * lumexa::kRowPad + w) { buffer.Randomize(seed); }
  const uint8_t* line() const { return buffer.data() + lumexa::kRowPad; }
};

std::vector<uint8_t> Demosaic(lumexa::DemosaicRowFn KernelSet::*member, const KernelSet& set, int w) {
  std::vector<uint8_t> all;
  for (int colourAtOdd = 0; colourAtOdd <= 1; ++colourAtOdd) {
    for (int swap = 0; swap <= 1; ++swap) {
      std::vector<std::unique_ptr<PaddedLine>> lines;
      for (int k = 0; k < 5; ++k) lines.push_back(std::make_unique<PaddedLine>(w, 100 * w + k));
      // Extreme values in one line reach the clamps of the gradient-corrected kernel.
      for (int x = -lumexa::kRowPad; x < w + lumexa::kRowPad; x += 3) const_cast<uint8_t*>(lines[0]->line())[x] = 255;
      const uint8_t* rows[5];
      for (int k = 0; k < 5; ++k) rows[k] = lines[k]->line();
      GuardedBuffer out(3 * w);
      (set.*member)(rows, out.data(), w, colourAtOdd, swap);
      const std::vector<uint8_t> b = out.bytes();
      all.insert(all.end(), b.begin(), b.end());
    }
  }
  return all;
}

std::map<std::string, std::function<std::vector<uint8_t>(const KernelSet&, int)>> Checkers() {
  return {
      {"bilinear", [](const KernelSet& s, int w) { return Demosaic(&KernelSet::bilinear, s, w); }},
      {"edge", [](const KernelSet& s, int w) { return Demosaic(&KernelSet::edge, s, w); }},
      {"nearest", [](const KernelSet& s, int w) { return Demosaic(&KernelSet::nearest, s, w); }},
      {"unpack16",
       [](const KernelSet& s, int w) {
         std::vector<uint8_t> all;
         for (int shift = 0; shift <= 8; ++shift) {
           GuardedBuffer src(2 * w + 1), out(w);
           src.Randomize(w + shift);
           s.unpack16(src.data() + 1, out.data(), w, shift);  // odd address
           const std::vector<uint8_t> b = out.bytes();
           all.insert(all.end(), b.begin(), b.end());
         }
         return all;
       }},
      {"lut",
       [](const KernelSet& s, int w) {
         GuardedBuffer src(3 * w), lut(256), out(3 * w);
         src.Randomize(w);
         lut.Randomize(w + 1);
         s.lut(src.data(), out.data(), 3 * w, lut.data());
         s.lut(src.data(), src.data(), 3 * w, lut.data());  // in place
         std::vector<uint8_t> b = out.bytes(), c = src.bytes();
         b.insert(b.end(), c.begin(), c.end());
         return b;
       }},
      {"matrix",
       [](const KernelSet& s, int w) {
         GuardedBuffer src(3 * w), out(3 * w);
         src.Randomize(w);
         const int16_t m[9] = {1500, -300, -176, -200, 1400, -176, 32767, -32768, 900};
         s.matrix(src.data(), out.data(), w, m);
         return out.bytes();
       }},
      {"yuv",
       [](const KernelSet& s, int w) {
         std::vector<uint8_t> all;
         for (int uyvy = 0; uyvy <= 1; ++uyvy) {
           for (int bgr = 0; bgr <= 1; ++bgr) {
             GuardedBuffer src(4 * w), out(6 * w);
             src.Randomize(w + 2 * uyvy + bgr);
             s.yuv(src.data(), out.data(), w, uyvy, bgr);
             const std::vector<uint8_t> b = out.bytes();
             all.insert(all.end(), b.begin(), b.end());
           }
         }
         return all;
       }},
      {"sharpen",
       [](const KernelSet& s, int w) {
         std::vector<uint8_t> all;
         for (int stride : {1, 3}) {
           for (int k : {26, 256, 1280, 4096}) {
             const int n = w * stride;
             GuardedBuffer up(n), mid(n + 2 * stride), down(n), out(n);
             up.Randomize(w);
             mid.Randomize(w + 1);
             down.Randomize(w + 2);
             s.sharpen(up.data(), mid.data() + stride, down.data(), out.data(), n, stride, k);
             const std::vector<uint8_t> b = out.bytes();
             all.insert(all.end(), b.begin(), b.end());
           }
         }
         return all;
       }},
      {"streamCopy",
       [](const KernelSet& s, int w) {
         std::vector<uint8_t> all;
         for (int offset = 0; offset < 3; ++offset) {
           GuardedBuffer src(5 * w), dst(5 * w + offset);
           src.Randomize(w);
           s.streamCopy(dst.data() + offset, src.data(), 5 * w);
           const std::vector<uint8_t> b = dst.bytes();
           all.insert(all.end(), b.begin(), b.end());
         }
         return all;
       }},
      {"swapRb",
       [](const KernelSet& s, int w) {
         GuardedBuffer src(3 * w), out(3 * w);
         src.Randomize(w);
         s.swapRb(src.data(), out.data(), w);
         std::vector<uint8_t> all = out.bytes();
         s.swapRb(src.data(), src.data(), w);  // in place
         const std::vector<uint8_t> b = src.bytes();
         all.insert(all.end(), b.begin(), b.end());
         return all;
       }},
      {"swapRbStream",
       [](const KernelSet& s, int w) {
         // Destinations at every phase of a cache line, so that the streamed part starts at
         // another pixel each time.
         std::vector<uint8_t> all;
         for (int offset : {0, 1, 2, 17, 32, 63}) {
           GuardedBuffer src(3 * w), dst(3 * w + offset);
           src.Randomize(w + offset);
           s.swapRbStream(src.data(), dst.data() + offset, w);
           lumexa::StreamFence();
           const std::vector<uint8_t> b = dst.bytes();
           all.insert(all.end(), b.begin(), b.end());
         }
         return all;
       }},
  };
}

TEST(Kernels, EveryRegisteredFamilyHasAReferenceCheck) {
  const auto checkers = Checkers();
  for (const char* family : lumexa::kKernelFamilies) EXPECT_EQ(checkers.count(family), 1u) << family;
  EXPECT_EQ(checkers.size(), std::size(lumexa::kKernelFamilies));
}

TEST(Kernels, EverySimdLevelMatchesTheScalarReference) {
  if (lumexa::CpuIsa() == lumexa::kIsaScalar) GTEST_SKIP() << "this processor has only the scalar level";
  for (const auto& [family, fn] : Checkers()) CompareLevels(family, fn);
}

// Whole operations: every level and thread count gives the scalar, single-thread bytes.
std::vector<uint8_t> RunAll(uint32_t w, uint32_t h) {
  std::vector<uint8_t> all;
  auto add = [&](const GuardedBuffer& b) { all.insert(all.end(), b.data(), b.data() + b.size()); };
  TestConverter c;
  GuardedBuffer bayer(size_t(w) * h), deep(2 * size_t(w) * h), yuv(2 * size_t(w) * h);
  bayer.Randomize(1);
  deep.Randomize(2);
  yuv.Randomize(3);
  for (int type = 0; type <= 2; ++type) {
    GuardedBuffer out(3 * size_t(w) * h);
    EXPECT_EQ(c.Convert(bayer.data(), bayer.size(), out.data(), out.size(), LM_PIXEL_BAYER_GR8, LM_PIXEL_BGR8, w, h,
                        type == 1, type), LM_OK);
    add(out);
  }
  GuardedBuffer rgb(3 * size_t(w) * h), rgba(4 * size_t(w) * h);
  EXPECT_EQ(c.Convert(deep.data(), deep.size(), rgb.data(), rgb.size(), LM_PIXEL_BAYER_RG12, LM_PIXEL_RGB8, w, h,
                      false, 1, 3), LM_OK);
  add(rgb);
  EXPECT_EQ(c.Convert(yuv.data(), yuv.size(), rgba.data(), rgba.size(), LM_PIXEL_YUV422_8_UYVY, LM_PIXEL_RGBA8, w, h,
                      true), LM_OK);
  add(rgba);
  uint8_t lut[256];
  uint16_t length = 256;
  LmGetLut(30, 1.8, 5, lut, &length);
  int16_t cc[18];
  LmCalcCCParam(0x0123456789ABCDEFll & 0x3F3F3F3F3F3F3F3Fll, 90, cc, 18);
  LmColorProcessRecord r{1, 0, 0, 0, cc, 18, 0.7f, lut, 256, 1, 3, 1};
  GuardedBuffer improved(3 * size_t(w) * h);
  EXPECT_EQ(LmColorImgProcess(bayer.data(), improved.data(), w, h, &r), LM_OK);
  add(improved);
  LmMonoProcessRecord m{1, 0, 0, 1.3f, lut, 256};
  GuardedBuffer mono(size_t(w) * h);
  EXPECT_EQ(LmMonoImgProcess(bayer.data(), mono.data(), w, h, &m), LM_OK);
  add(mono);
  EXPECT_EQ(LmRgbImgProcess(rgb.data(), rgb.data(), w, h, 0x1234567, lut, lut, 1), LM_OK);
  add(rgb);
  return all;
}

TEST(Operations, EveryLevelAndThreadCountGiveTheSameBytes) {
  const uint32_t w = 523, h = 301;  // several bands of lines, odd sizes
  const int32_t before = LmGetIsa();
  ASSERT_EQ(LmSetMaxIsa(LM_ISA_SCALAR), LM_OK);
  LmSetThreadCount(1);
  const std::vector<uint8_t> reference = RunAll(w, h);
  for (int isa = LM_ISA_SCALAR; isa <= lumexa::CpuIsa(); ++isa) {
    ASSERT_EQ(LmSetMaxIsa(isa), LM_OK);
    for (uint32_t threads : {1u, 3u, 8u}) {
      LmSetThreadCount(threads);
      EXPECT_EQ(RunAll(w, h), reference) << lumexa::IsaName(isa) << " threads " << threads;
    }
  }
  LmSetThreadCount(0);
  LmSetMaxIsa(before);
  if (lumexa::CpuIsa() < LM_ISA_AVX2) {
    EXPECT_EQ(LmSetMaxIsa(LM_ISA_AVX2), LM_CPU_NOT_SUPPORT_ACCELERATE);
  }
}

// Fake addresses: the choice only compares them.
TEST(Operations, LargeDestinationsAreStreamedUnlessJustWrittenAndCacheSized) {
  const uint64_t cache = lumexa::LastLevelCacheBytes();
  const void* a = reinterpret_cast<const void*>(uintptr_t(0x10000));
  LmSetThreadCount(2);  // one thread has a rule of its own, below
  EXPECT_FALSE(lumexa::StreamDestination(a, cache / 8, 0)) << "small";
  EXPECT_TRUE(lumexa::StreamDestination(a, cache / 2, cache / 8)) << "a new large destination";
  EXPECT_FALSE(lumexa::StreamDestination(a, cache / 2, cache / 8)) << "rewritten: still cached";
  EXPECT_TRUE(lumexa::StreamDestination(a, cache, cache / 2)) << "rewritten, but beyond the cache";
  for (uintptr_t k = 1; k <= 4; ++k) lumexa::StreamDestination(reinterpret_cast<const void*>(k << 20), cache / 2, 0);
  EXPECT_TRUE(lumexa::StreamDestination(a, cache / 2, cache / 8)) << "written long ago";
  LmSetThreadCount(1);
  EXPECT_FALSE(lumexa::StreamDestination(a, cache / 8, 0)) << "one thread, small";
  EXPECT_FALSE(lumexa::StreamDestination(a, cache / 2, cache / 8)) << "one thread, rewritten, half the cache";
  EXPECT_TRUE(lumexa::StreamDestination(a, cache / 2, cache / 3)) << "one thread, rewritten, most of the cache";
  LmSetThreadCount(0);
}

// Outputs past the cache are streamed; from RGB8 or BGR8 the lines go straight from the source,
// swapped or copied, cache line by cache line: every level, order and flip gives the plain bytes.
TEST(Operations, ColourLinesStreamedPastTheCacheKeepTheirBytes) {
  const uint64_t cache = lumexa::LastLevelCacheBytes();
  if (cache > (uint64_t(64) << 20)) GTEST_SKIP() << "a last-level cache of " << (cache >> 20) << " MB needs too much memory here";
  const uint32_t w = 1001;  // lines end inside cache lines
  const uint32_t h = static_cast<uint32_t>(cache / 2 / (3 * w) + 1);  // source and output exceed the cache
  const size_t bytes = size_t(3) * w * h;
  GuardedBuffer src(bytes), out(bytes);
  src.Randomize(7);
  const int before = LmGetIsa();
  for (int isa = LM_ISA_SCALAR; isa <= lumexa::CpuIsa(); ++isa) {
    ASSERT_EQ(LmSetMaxIsa(isa), LM_OK);
    for (uint32_t from : {LM_PIXEL_RGB8, LM_PIXEL_BGR8}) {
      for (uint32_t to : {LM_PIXEL_RGB8, LM_PIXEL_BGR8}) {
        for (bool flip : {false, true}) {
          TestConverter c;
          ASSERT_EQ(c.Convert(src.data(), bytes, out.data(), bytes, from, to, w, h, flip), LM_OK);
          for (uint32_t y = 0; y < h; y += 97) {
            const uint8_t* in = src.data() + size_t(3) * w * y;
            const uint8_t* got = out.data() + size_t(3) * w * (flip ? h - 1 - y : y);
            for (uint32_t x = 0; x < w; ++x) {
              for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(got[3 * x + k], in[3 * x + (from == to ? k : 2 - k)])
                    << lumexa::IsaName(isa) << " line " << y << " pixel " << x << " flip " << flip;
              }
            }
          }
        }
      }
    }
  }
  LmSetMaxIsa(before);
}

TEST(Operations, HostThreadsConvertAtTheSameTime) {
  const uint32_t w = 523, h = 301;
  GuardedBuffer src(size_t(w) * h);
  src.Randomize(21);
  std::vector<uint8_t> reference(size_t(3) * w * h);
  {
    TestConverter c;
    ASSERT_EQ(c.Convert(src.data(), src.size(), reference.data(), reference.size(), LM_PIXEL_BAYER_RG8, LM_PIXEL_RGB8,
                        w, h, false, 1), LM_OK);
  }
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> hosts;
  for (int t = 0; t < 4; ++t) {
    hosts.emplace_back([&, t] {
      TestConverter c;  // one handle per thread; the workers are shared
      std::vector<uint8_t> out(reference.size());
      for (int i = 0; i < 5; ++i) {
        const LmStatus s = c.Convert(src.data(), src.size(), out.data(), out.size(), LM_PIXEL_BAYER_RG8, LM_PIXEL_RGB8,
                                     w, h, false, 1);
        mismatches[t] += s != LM_OK || out != reference;
      }
    });
  }
  for (std::thread& t : hosts) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
