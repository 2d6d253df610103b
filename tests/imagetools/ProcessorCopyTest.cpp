// The processor's own copies (the BGR8 result out of its work buffer, the mono flip) and its
// banded RGB8 and BGR8 steps run on the image library's worker threads when the library
// offers that, else in the caller: both give the library's result, line for line, straight
// or upside down.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ImageProcessConfig.h"
#include "PublicCode.h"
#include "QNImageProcess.h"
#include "RecordingLumexa.h"

namespace {

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(seed);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// The lines of an image in reverse order.
std::vector<uint8_t> UpsideDown(const std::vector<uint8_t>& image, size_t lineBytes) {
  std::vector<uint8_t> out(image.size());
  const size_t lines = image.size() / lineBytes;
  for (size_t y = 0; y < lines; ++y) std::memcpy(&out[y * lineBytes], &image[(lines - 1 - y) * lineBytes], lineBytes);
  return out;
}

struct Shape {
  uint32_t format;
  uint16_t w, h;
};

class ProcessorCopy : public ::testing::TestWithParam<bool> {  // true: with a recording table
 protected:
  // The processor's output for the shape, with the flip switch as given.
  std::vector<uint8_t> Improve(const Shape& s, const std::vector<uint8_t>& px, bool flip, size_t outBytes) {
    QNSmartPtr<IImageProcessConfig> cfg(new CImageProcessConfig(0x1234567));
    cfg->SetContrastParam(30);
    cfg->EnableFlip(flip);
    std::vector<uint8_t> out(outBytes + 64, 0xEE);
    QN_IMAGE_INFO info{const_cast<uint8_t*>(px.data()), s.w, s.h, s.format};
    EXPECT_EQ(CodeOf([&] { proc.ImageImprovment(&info, out.data(), cfg); }), 0);
    EXPECT_EQ(out[outBytes], 0xEE) << "nothing written past the output";
    out.resize(outBytes);
    return out;
  }
  CQNImageProcess proc;
};

TEST_P(ProcessorCopy, Bgr8AndMono8ComeOutStraightOrUpsideDown) {
  std::unique_ptr<lmtest::RecordingLumexa> recording;
  if (GetParam()) recording = std::make_unique<lmtest::RecordingLumexa>();
  // A frame large enough to be spread over threads, one too small for that, odd sizes.
  const Shape shapes[] = {{QN_PIXEL_FORMAT_BGR8, 1283, 1021}, {QN_PIXEL_FORMAT_BGR8, 7, 5},
                          {QN_PIXEL_FORMAT_MONO8, 2447, 1501}, {QN_PIXEL_FORMAT_MONO8, 9, 3}};
  for (const Shape& s : shapes) {
    const size_t channels = s.format == QN_PIXEL_FORMAT_BGR8 ? 3 : 1;
    const size_t bytes = channels * s.w * s.h;
    const std::vector<uint8_t> px = Pattern(bytes, s.w);
    const std::vector<uint8_t> straight = Improve(s, px, false, bytes);
    EXPECT_EQ(Improve(s, px, true, bytes), UpsideDown(straight, channels * s.w)) << s.w << "x" << s.h;
    EXPECT_NE(straight, px) << "the improvement changed something";
  }
}

// The whole frame through the library in one call per step, as the processor's steps are
// defined: the improvement into a work buffer, then for RGB8 the conversion to BGR8 (which
// flips), for BGR8 the copy (line by line upside down when flipping).
std::vector<uint8_t> WholeFrame(const Shape& s, const std::vector<uint8_t>& px, bool flip) {
  QNSmartPtr<IImageProcessConfig> cfg(new CImageProcessConfig(0x1234567));
  cfg->SetContrastParam(30);
  CImageProcessConfig& c = *AsOwnConfig(cfg);
  const bool rgb = s.format == QN_PIXEL_FORMAT_RGB8;
  const size_t line = size_t(3) * s.w, bytes = line * s.h;
  std::vector<uint8_t> work(bytes), out(bytes);
  const LumexaTable& lm = Lumexa();
  EXPECT_EQ(lm.LmRgbImgProcess(px.data(), work.data(), s.w, s.h, c.GetColorCorrectionParam(), c.GetContrastLut(),
                               c.GetGammaLut(), rgb ? 0 : 1),
            0);
  if (!rgb) return flip ? UpsideDown(work, line) : work;
  LM_HANDLE h = nullptr;
  EXPECT_EQ(lm.LmCreateConverter(&h), 0);
  EXPECT_EQ(lm.LmSetDstFormat(h, LM_PIXEL_BGR8), 0);
  EXPECT_EQ(lm.LmConvert(h, work.data(), int32_t(bytes), out.data(), int32_t(bytes), LM_PIXEL_RGB8, s.w, s.h,
                         flip ? 1 : 0),
            0);
  EXPECT_EQ(lm.LmDestroyConverter(h), 0);
  return out;
}

// The processor runs its RGB8 and BGR8 steps band by band (several threads, or the caller
// alone through a table without the library's runner): byte for byte the whole-frame
// result, at sizes that cut into bands unevenly.
TEST_P(ProcessorCopy, Rgb8AndBgr8InBandsGiveTheWholeFrameResult) {
  const uint16_t sizes[][2] = {{1283, 1021}, {7, 1}, {1, 300}, {4097, 37}, {2449, 613}, {3, 2}};
  for (uint32_t format : {QN_PIXEL_FORMAT_RGB8, QN_PIXEL_FORMAT_BGR8}) {
    for (const auto& size : sizes) {
      const Shape s{format, size[0], size[1]};
      const size_t bytes = size_t(3) * s.w * s.h;
      const std::vector<uint8_t> px = Pattern(bytes, s.w + s.h);
      for (bool flip : {false, true}) {
        const std::vector<uint8_t> expected = WholeFrame(s, px, flip);
        std::unique_ptr<lmtest::RecordingLumexa> recording;
        if (GetParam()) recording = std::make_unique<lmtest::RecordingLumexa>();
        EXPECT_TRUE(Improve(s, px, flip, bytes) == expected)
            << std::hex << format << std::dec << " " << s.w << "x" << s.h << " flip " << flip;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ThroughTheLibraryAndARecordingTable, ProcessorCopy, ::testing::Bool());

}  // namespace
