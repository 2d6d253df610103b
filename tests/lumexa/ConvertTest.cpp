// Pixel-format conversion: colours of every Bayer layout, flips, packed layouts, valid bits,
// YUV and the size rule.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "GuardedBuffer.h"
#include "Lumexa.h"

namespace {

constexpr uint8_t kRed = 200, kGreen = 100, kBlue = 30;

uint32_t Bayer8(int layout) {
  const uint32_t codes[] = {0, LM_PIXEL_BAYER_RG8, LM_PIXEL_BAYER_GB8, LM_PIXEL_BAYER_GR8, LM_PIXEL_BAYER_BG8};
  return codes[layout];
}

// Colour at (x, y) of a layout: 0 R, 1 G, 2 B.
int ColourAt(int layout, uint32_t x, uint32_t y) {
  static const int cells[5][4] = {{}, {0, 1, 1, 2}, {1, 2, 0, 1}, {1, 0, 2, 1}, {2, 1, 1, 0}};
  return cells[layout][(y & 1) * 2 + (x & 1)];
}

// A mosaic in which each colour has its own constant.
std::vector<uint8_t> ConstantMosaic(int layout, uint32_t w, uint32_t h) {
  const uint8_t values[3] = {kRed, kGreen, kBlue};
  std::vector<uint8_t> m(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) m[size_t(y) * w + x] = values[ColourAt(layout, x, y)];
  }
  return m;
}

TEST(BayerConvert, EveryLayoutAndInterpolationGivesTheMosaicsColours) {
  TestConverter c;
  for (int layout = 1; layout <= 4; ++layout) {
    for (int interpolation = 0; interpolation <= 2; ++interpolation) {
      for (uint32_t h : {2u, 5u, 6u, 9u}) {
        // 70 wide: the middle lines are read in place, their ends redone.
        const uint32_t w = h == 9 ? 70 : 7;
        const std::vector<uint8_t> src = ConstantMosaic(layout, w, h);
        for (bool flip : {false, true}) {
          GuardedBuffer rgb(3 * w * h), bgr(3 * w * h);
          ASSERT_EQ(c.Convert(src.data(), src.size(), rgb.data(), rgb.size(), Bayer8(layout), LM_PIXEL_RGB8, w, h,
                              flip, interpolation), LM_OK);
          ASSERT_EQ(c.Convert(src.data(), src.size(), bgr.data(), bgr.size(), Bayer8(layout), LM_PIXEL_BGR8, w, h,
                              flip, interpolation), LM_OK);
          for (size_t i = 0; i < size_t(w) * h; ++i) {
            const auto* p = rgb.data() + 3 * i;
            const auto* q = bgr.data() + 3 * i;
            ASSERT_EQ(p[0], kRed) << "layout " << layout << " type " << interpolation << " h " << h << " at " << i;
            ASSERT_EQ(p[1], kGreen);
            ASSERT_EQ(p[2], kBlue);
            ASSERT_EQ(q[0], kBlue);
            ASSERT_EQ(q[1], kGreen);
            ASSERT_EQ(q[2], kRed);
          }
        }
      }
    }
  }
}

TEST(BayerConvert, FlipWritesTheSourceOrientationsLinesBottomUp) {
  TestConverter c;
  for (uint32_t h : {5u, 6u}) {
    const uint32_t w = 9;
    GuardedBuffer src(size_t(w) * h);
    src.Randomize(h);
    for (int interpolation = 0; interpolation <= 2; ++interpolation) {
      std::vector<uint8_t> up(3 * w * h), down(3 * w * h);
      ASSERT_EQ(c.Convert(src.data(), src.size(), up.data(), up.size(), LM_PIXEL_BAYER_GB8, LM_PIXEL_BGR8, w,
                          h, false, interpolation), LM_OK);
      ASSERT_EQ(c.Convert(src.data(), src.size(), down.data(), down.size(), LM_PIXEL_BAYER_GB8, LM_PIXEL_BGR8, w, h,
                          true, interpolation), LM_OK);
      for (uint32_t y = 0; y < h; ++y) {
        ASSERT_TRUE(std::equal(up.begin() + 3 * w * y, up.begin() + 3 * w * (y + 1),
                               down.begin() + 3 * w * (h - 1 - y))) << "h " << h << " line " << y;
      }
    }
  }
}

TEST(BayerConvert, AlphaAndMonoDestinations) {
  TestConverter c;
  const uint32_t w = 4, h = 4;
  const std::vector<uint8_t> src = ConstantMosaic(4, w, h);
  GuardedBuffer bgra(4 * w * h), rgba(4 * w * h), mono(w * h);
  LmSetAlphaValue(c.get(), 77);
  ASSERT_EQ(c.Convert(src.data(), src.size(), bgra.data(), bgra.size(), LM_PIXEL_BAYER_BG8, LM_PIXEL_BGRA8, w, h),
            LM_OK);
  ASSERT_EQ(c.Convert(src.data(), src.size(), rgba.data(), rgba.size(), LM_PIXEL_BAYER_BG8, LM_PIXEL_RGBA8, w, h),
            LM_OK);
  ASSERT_EQ(c.Convert(src.data(), src.size(), mono.data(), mono.size(), LM_PIXEL_BAYER_BG8, LM_PIXEL_MONO8, w, h),
            LM_OK);
  const uint8_t luma = static_cast<uint8_t>((77 * kRed + 150 * kGreen + 29 * kBlue + 128) >> 8);
  for (size_t i = 0; i < w * h; ++i) {
    EXPECT_EQ(std::vector<uint8_t>(bgra.data() + 4 * i, bgra.data() + 4 * i + 4),
              (std::vector<uint8_t>{kBlue, kGreen, kRed, 77}));
    EXPECT_EQ(std::vector<uint8_t>(rgba.data() + 4 * i, rgba.data() + 4 * i + 4),
              (std::vector<uint8_t>{kRed, kGreen, kBlue, 77}));
    EXPECT_EQ(mono.data()[i], luma);
  }
}

struct PackedCase {
  const char* name;
  uint32_t mono;
  uint32_t bayer;
  uint32_t width, height;
  std::vector<uint8_t> bytes;
  int validBits;
  std::vector<uint8_t> expected;
};

TEST(PackedConvert, HandPackedBytesWithOddWidths) {
  const std::vector<PackedCase> cases = {
      // 0x123 0x456 | 0x789 0xABC | 0xDEF 0x0F0: the middle pair straddles the lines.
      {"Mono12Packed", LM_PIXEL_MONO12_PACKED, 0x010C002B, 3, 2,
       {0x12, 0x63, 0x45, 0x78, 0xC9, 0xAB, 0xDE, 0x0F, 0x0F}, 4, {0x12, 0x45, 0x78, 0xAB, 0xDE, 0x0F}},
      // Three pixels: the last group has only its first two bytes.
      {"Mono12Packed odd count", LM_PIXEL_MONO12_PACKED, 0x010C002B, 3, 1, {0x12, 0x63, 0x45, 0x78, 0x09}, 4,
       {0x12, 0x45, 0x78}},
      // 0x3FF 0x001 | 0x2AA: b1 holds p0[1:0] and p1[1:0] << 4.
      {"Mono10Packed", LM_PIXEL_MONO10_PACKED, 0x010C0027, 3, 1, {0xFF, 0x13, 0x00, 0xAA, 0x02}, 2,
       {0xFF, 0x00, 0xAA}},
      {"Mono10p", LM_PIXEL_MONO10P, 0x010A0058, 3, 1, {0xFF, 0x07, 0xA0, 0x2A}, 2, {0xFF, 0x00, 0xAA}},
      {"Mono12p", LM_PIXEL_MONO12P, 0x010C0059, 3, 1, {0xBC, 0x3A, 0x12, 0xFF, 0x0F}, 4, {0xAB, 0x12, 0xFF}},
      {"Mono14p", LM_PIXEL_MONO14P, 0x010E0106, 1, 2, {0xFF, 0x7F, 0x00, 0x00}, 6, {0xFF, 0x00}},
      {"Mono10p 3x3", LM_PIXEL_MONO10P, 0x010A0058, 3, 3,
       // nine 10-bit values 4*k+1 (k=0..8) packed LSB-first: 12 bytes (90 bits)
       {0x01, 0x14, 0x90, 0x40, 0x03, 0x11, 0x54, 0x90, 0x41, 0x07, 0x21, 0x00}, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
  };
  TestConverter c;
  for (const PackedCase& pc : cases) {
    for (uint32_t format : {pc.mono, pc.bayer}) {
      int32_t size = 0;
      ASSERT_EQ(LmGetBufferSizeForConversion(c.get(), format, pc.width, pc.height, &size), LM_OK) << pc.name;
      ASSERT_EQ(size_t(size), pc.bytes.size()) << pc.name;
      GuardedBuffer src(pc.bytes.size());
      std::copy(pc.bytes.begin(), pc.bytes.end(), src.data());
      GuardedBuffer dst(pc.expected.size());
      const uint32_t dstFormat = format == pc.mono ? LM_PIXEL_MONO8 : LM_PIXEL_BAYER_RG8;
      ASSERT_EQ(c.Convert(src.data(), src.size(), dst.data(), dst.size(), format, dstFormat, pc.width, pc.height,
                          false, 0, pc.validBits), LM_OK) << pc.name;
      EXPECT_EQ(dst.bytes(), pc.expected) << pc.name;
    }
  }
}

TEST(ValidBits, OneDeepValueThroughEverySetting) {
  // 0x01F3 = 499: shifted right by v and saturated at 255.
  const uint8_t expected[9] = {255, 249, 124, 62, 31, 15, 7, 3, 1};
  const uint8_t src[2] = {0xF3, 0x01};
  TestConverter c;
  for (int v = 0; v <= 8; ++v) {
    uint8_t out = 0;
    ASSERT_EQ(c.Convert(src, 2, &out, 1, LM_PIXEL_MONO16, LM_PIXEL_MONO8, 1, 1, false, 0, v), LM_OK);
    EXPECT_EQ(out, expected[v]) << v;
  }
  // A setting beyond the source's depth is refused; 8-bit sources ignore it.
  const struct {
    uint32_t format;
    int firstRefused;
  } depths[] = {{LM_PIXEL_MONO10, 3}, {LM_PIXEL_MONO12, 5}, {LM_PIXEL_MONO14, 7}};
  for (const auto& d : depths) {
    uint8_t out = 0;
    EXPECT_EQ(c.Convert(src, 2, &out, 1, d.format, LM_PIXEL_MONO8, 1, 1, false, 0, d.firstRefused - 1), LM_OK);
    EXPECT_EQ(c.Convert(src, 2, &out, 1, d.format, LM_PIXEL_MONO8, 1, 1, false, 0, d.firstRefused),
              LM_PARAMETER_OUT_OF_BOUND);
  }
  uint8_t out = 0;
  EXPECT_EQ(c.Convert(src, 1, &out, 1, LM_PIXEL_MONO8, LM_PIXEL_MONO8, 1, 1, false, 0, 8), LM_OK);
  EXPECT_EQ(out, 0xF3);
}

void ExpectYuvFormula(const uint8_t* yuv, size_t pixels, bool uyvy, const uint8_t* bgr) {
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* pair = yuv + 4 * (i / 2);
    const double y = uyvy ? pair[1 + 2 * (i & 1)] : pair[2 * (i & 1)];
    const double u = (uyvy ? pair[0] : pair[1]) - 128.0, v = (uyvy ? pair[2] : pair[3]) - 128.0;
    const double rgb[3] = {y + 1.402 * v, y - 0.344136 * u - 0.714136 * v, y + 1.772 * u};
    for (int ch = 0; ch < 3; ++ch) {
      const double want = std::min(255.0, std::max(0.0, rgb[ch]));
      ASSERT_NEAR(bgr[3 * i + 2 - ch], want, 1.0) << "pixel " << i << " channel " << ch;
    }
  }
}

TEST(YuvConvert, MatchesTheFormulaForBothOrders) {
  TestConverter c;
  for (bool uyvy : {false, true}) {
    const uint32_t w = 37, h = 4;  // even pixel count: every pair complete
    GuardedBuffer src(2 * w * h), dst(3 * w * h);
    src.Randomize(uyvy ? 2 : 1);
    ASSERT_EQ(c.Convert(src.data(), src.size(), dst.data(), dst.size(),
                        uyvy ? LM_PIXEL_YUV422_8_UYVY : LM_PIXEL_YUV422_8, LM_PIXEL_BGR8, w, h), LM_OK);
    ExpectYuvFormula(src.data(), w * h, uyvy, dst.data());
  }
}

TEST(YuvConvert, AnOddPixelCountReadsNoByteBeyondTheImage) {
  TestConverter c;
  const uint32_t w = 3, h = 3;
  GuardedBuffer src(2 * w * h), dst(3 * w * h), mono(w * h);
  src.Randomize(5);
  ASSERT_EQ(c.Convert(src.data(), src.size(), dst.data(), dst.size(), LM_PIXEL_YUV422_8, LM_PIXEL_BGR8, w, h), LM_OK);
  ExpectYuvFormula(src.data(), w * h - 1, false, dst.data());
  ASSERT_EQ(c.Convert(src.data(), src.size(), mono.data(), mono.size(), LM_PIXEL_YUV422_8, LM_PIXEL_MONO8, w, h),
            LM_OK);
  for (size_t i = 0; i < w * h; ++i) EXPECT_EQ(mono.data()[i], src.data()[2 * i]);
}

TEST(ColourConvert, ChannelOrdersSingleChannelsAndGrey) {
  TestConverter c;
  const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
  uint8_t out[8] = {};
  ASSERT_EQ(c.Convert(rgb, 6, out, 6, LM_PIXEL_RGB8, LM_PIXEL_BGR8, 2, 1), LM_OK);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
  ASSERT_EQ(c.Convert(rgb, 6, out, 6, LM_PIXEL_RGB8, LM_PIXEL_RGB8, 2, 1, true), LM_OK);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(c.Convert(rgb, 6, out, 6, LM_PIXEL_RGB8, LM_PIXEL_RGB8, 1, 2, true), LM_OK);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
  const uint8_t r8[2] = {9, 10};
  ASSERT_EQ(c.Convert(r8, 2, out, 6, LM_PIXEL_R8, LM_PIXEL_BGR8, 2, 1), LM_OK);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0, 0, 9, 0, 0, 10}));
  ASSERT_EQ(c.Convert(r8, 2, out, 6, LM_PIXEL_B8, LM_PIXEL_BGR8, 2, 1), LM_OK);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{9, 0, 0, 10, 0, 0}));
  ASSERT_EQ(c.Convert(r8, 2, out, 6, LM_PIXEL_MONO8, LM_PIXEL_RGB8, 2, 1), LM_OK);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{9, 9, 9, 10, 10, 10}));
  ASSERT_EQ(c.Convert(rgb, 6, out, 2, LM_PIXEL_BGR8, LM_PIXEL_MONO8, 2, 1), LM_OK);
  EXPECT_EQ(out[0], (77 * 3 + 150 * 2 + 29 * 1 + 128) >> 8);
}

TEST(BufferSize, FollowsTheBitsPerPixel) {
  TestConverter c;
  const struct {
    uint32_t format, w, h;
    int32_t bytes;
  } cases[] = {{LM_PIXEL_MONO8, 3, 3, 9},           {LM_PIXEL_MONO10P, 3, 1, 4},     {LM_PIXEL_MONO12_PACKED, 3, 1, 5},
               {LM_PIXEL_MONO16, 5, 2, 20},         {LM_PIXEL_YUV422_8, 3, 1, 6},    {LM_PIXEL_RGB8, 5, 3, 45},
               {LM_PIXEL_BGRA8, 2, 2, 16},          {LM_PIXEL_MONO14P, 1, 2, 4}};
  for (const auto& k : cases) {
    int32_t size = -1;
    ASSERT_EQ(LmGetBufferSizeForConversion(c.get(), k.format, k.w, k.h, &size), LM_OK);
    EXPECT_EQ(size, k.bytes) << std::hex << k.format;
  }
  int32_t size = 0;
  EXPECT_EQ(LmGetBufferSizeForConversion(c.get(), LM_PIXEL_RGB8, 65536, 65536, &size), LM_PARAMETER_OUT_OF_BOUND);
  EXPECT_EQ(LmGetBufferSizeForConversion(c.get(), 0x01080002, 1, 1, &size), LM_STATUS_NOT_SUPPORTED);
  EXPECT_EQ(LmGetBufferSizeForConversion(c.get(), LM_PIXEL_MONO8, 0, 1, &size), LM_PARAMETER_INVALID);
  EXPECT_EQ(LmGetBufferSizeForConversion(c.get(), LM_PIXEL_MONO8, 1, 1, nullptr), LM_PARAMETER_INVALID);
}

}  // namespace

namespace {

TEST(BayerConvert, ImagesBeyondTheCachesAreStreamedWithTheSameBytes) {
  const uint32_t w = 2901, h = 2900;  // 25 MB of BGR8
  GuardedBuffer src(size_t(w) * h);
  src.Randomize(11);
  std::vector<uint8_t> bgr(size_t(3) * w * h), bgra(size_t(4) * w * h);
  TestConverter c;
  ASSERT_EQ(c.Convert(src.data(), src.size(), bgr.data(), bgr.size(), LM_PIXEL_BAYER_BG8, LM_PIXEL_BGR8, w, h, true),
            LM_OK);
  ASSERT_EQ(c.Convert(src.data(), src.size(), bgra.data(), bgra.size(), LM_PIXEL_BAYER_BG8, LM_PIXEL_BGRA8, w, h, true),
            LM_OK);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    ASSERT_TRUE(std::equal(bgr.begin() + 3 * i, bgr.begin() + 3 * i + 3, bgra.begin() + 4 * i)) << i;
  }
  LmColorProcessRecord r{};
  r.nBayerLayout = 4;
  r.bFlip = 1;
  std::vector<uint8_t> improved(bgr.size());
  ASSERT_EQ(LmColorImgProcess(src.data(), improved.data(), w, h, &r), LM_OK);
  EXPECT_TRUE(improved == bgr);
  // A new destination is streamed, the image itself (in place) is not.
  uint8_t lut[256];
  for (int i = 0; i < 256; ++i) lut[i] = uint8_t(255 - i);
  std::vector<uint8_t> streamed(bgr.size());
  ASSERT_EQ(LmRgbImgProcess(bgr.data(), streamed.data(), w, h, 0x1234567, lut, nullptr, 1), LM_OK);
  ASSERT_EQ(LmRgbImgProcess(bgr.data(), bgr.data(), w, h, 0x1234567, lut, nullptr, 1), LM_OK);
  EXPECT_TRUE(streamed == bgr);
}

}  // namespace
