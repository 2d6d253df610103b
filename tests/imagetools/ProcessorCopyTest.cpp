// The processor's own copies (the BGR8 result out of its work buffer, the mono flip) run on
// the image library's worker threads when the library offers that, else in the caller: both
// give the library's result, line for line, straight or upside down.
#include <gtest/gtest.h>

#include <cstring>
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

INSTANTIATE_TEST_SUITE_P(ThroughTheLibraryAndARecordingTable, ProcessorCopy, ::testing::Bool());

}  // namespace
