// Tables, colour-correction coefficients, the three improvements, defect correction and
// table files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "GuardedBuffer.h"
#include "Lumexa.h"

namespace {

std::vector<uint8_t> Table(int32_t contrast, double gamma, int32_t lightness) {
  std::vector<uint8_t> lut(256);
  uint16_t length = 256;
  EXPECT_EQ(LmGetLut(contrast, gamma, lightness, lut.data(), &length), LM_OK);
  return lut;
}

TEST(Tables, DefaultsAreTheIdentityAndEachFactorActs) {
  std::vector<uint8_t> identity(256);
  for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(Table(0, 1.0, 0), identity);
  const std::vector<uint8_t> lighter = Table(0, 1.0, 10);
  EXPECT_EQ(lighter[0], 10);
  EXPECT_EQ(lighter[250], 255);
  const std::vector<uint8_t> contrast = Table(50, 1.0, 0);  // k = 2 around 128
  EXPECT_EQ(contrast[128], 128);
  EXPECT_EQ(contrast[100], 72);
  EXPECT_EQ(contrast[200], 255);
  const std::vector<uint8_t> gamma = Table(0, 2.0, 0);  // 255 sqrt(x / 255)
  EXPECT_EQ(gamma[64], static_cast<uint8_t>(std::lround(255 * std::sqrt(64 / 255.0))));
  uint8_t c[256], g[256];
  int32_t n = 256;
  ASSERT_EQ(LmGetContrastLut(-50, c, &n), LM_OK);
  EXPECT_EQ(c[0], 64);  // k = 0.5
  ASSERT_EQ(LmGetGammaLut(1.0, g, &n), LM_OK);
  EXPECT_EQ(std::vector<uint8_t>(g, g + 256), identity);
  uint8_t tool[256];
  uint16_t length = 256;
  ASSERT_EQ(LmCalculaLut(50, 2.0, -10, tool, &length), LM_OK);
  EXPECT_EQ(std::vector<uint8_t>(tool, tool + 256), Table(50, 2.0, -10));
}

std::vector<int16_t> Coefficients(int64_t value, uint16_t saturation) {
  std::vector<int16_t> c(18);
  EXPECT_EQ(LmCalcCCParam(value, saturation, c.data(), 18), LM_OK);
  return c;
}

TEST(ColourCorrection, ValueZeroIsTheIdentityAndSaturationMixesLuma) {
  const std::vector<int16_t> identity = {1024, 0, 0, 0, 1024, 0, 0, 0, 1024, 1024, 0, 0, 0, 1024, 0, 0, 0, 1024};
  EXPECT_EQ(Coefficients(0, 64), identity);
  const std::vector<int16_t> grey = Coefficients(0, 0);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(grey[3 * r + 0], 306);  // 0.299
    EXPECT_EQ(grey[3 * r + 1], 601);  // 0.587
    EXPECT_EQ(grey[3 * r + 2], 117);  // 0.114
  }
  // d_0 = +16 (1.5), d_1 = -8 (-0.25): entries 0 and 1 of the correction matrix.
  const int64_t value = 16 | (int64_t(0x78) << 7);
  const std::vector<int16_t> m = Coefficients(value, 64);
  EXPECT_EQ(m[9], 1536);
  EXPECT_EQ(m[10], -256);
  EXPECT_EQ(m[0], 1536);
  const float user[9] = {1.5f, -0.25f, 0, 0, 1, 0, 0, 0, 1};
  std::vector<int16_t> u(18);
  ASSERT_EQ(LmCalcUserCCParam(user, 64, u.data(), 18), LM_OK);
  EXPECT_EQ(u, m);
}

TEST(MonoImprove, TableThenSharpening) {
  const uint32_t w = 5, h = 3;
  std::vector<uint8_t> src = {10, 10, 10, 10, 10, 10, 10, 50, 10, 10, 10, 10, 10, 10, 10};
  GuardedBuffer dst(w * h);
  const std::vector<uint8_t> lut = Table(0, 1.0, 20);
  LmMonoProcessRecord r{};
  r.pLutBuffer = lut.data();
  r.nLutLength = 256;
  ASSERT_EQ(LmMonoImgProcess(src.data(), dst.data(), w, h, &r), LM_OK);
  for (size_t i = 0; i < src.size(); ++i) EXPECT_EQ(dst.data()[i], src[i] + 20);
  r.bImproveFlag1 = 1;
  r.fSharpenFactor = 1.0f;
  ASSERT_EQ(LmMonoImgProcess(src.data(), dst.data(), w, h, &r), LM_OK);
  // Centre: 70 + (4*70 - 4*30) / 4 = 110.
  EXPECT_EQ(dst.data()[7], 110);
  EXPECT_EQ(dst.data()[6], 20);  // 30 + floor((120 - 160) / 4)
  EXPECT_EQ(dst.data()[0], 30) << "flat corner";
  // In place without sharpening.
  r.bImproveFlag1 = 0;
  ASSERT_EQ(LmMonoImgProcess(src.data(), src.data(), w, h, &r), LM_OK);
  EXPECT_EQ(src[7], 70);
}

std::vector<uint8_t> RgGbMosaic(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> m(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) m[size_t(y) * w + x] = (y & 1) == 0 ? ((x & 1) == 0 ? r : g) : ((x & 1) == 0 ? g : b);
  }
  return m;
}

TEST(ColourImprove, DemosaicMatrixTableAndFlipInOnePass) {
  const uint32_t w = 6, h = 5;
  const std::vector<uint8_t> src = RgGbMosaic(w, h, 200, 100, 40);
  GuardedBuffer dst(3 * w * h);
  LmColorProcessRecord r{};
  r.nBayerLayout = 1;
  ASSERT_EQ(LmColorImgProcess(src.data(), dst.data(), w, h, &r), LM_OK);
  for (size_t i = 0; i < w * h; ++i) {
    ASSERT_EQ(std::vector<uint8_t>(dst.data() + 3 * i, dst.data() + 3 * i + 3), (std::vector<uint8_t>{40, 100, 200}));
  }
  // Swap red and green with the matrix (R' = G, G' = R), then add 5 with the table.
  const int16_t cc[18] = {0, 1024, 0, 1024, 0, 0, 0, 0, 1024};
  const std::vector<uint8_t> lut = Table(0, 1.0, 5);
  r.pCCParamBuffer = cc;
  r.nCCParamCount = 18;
  r.pLutBuffer = lut.data();
  r.nLutLength = 256;
  r.bFlip = 1;
  r.bImproveFlag1 = 1;  // sharpening leaves a flat image flat
  r.fSharpenFactor = 2.0f;
  ASSERT_EQ(LmColorImgProcess(src.data(), dst.data(), w, h, &r), LM_OK);
  for (size_t i = 0; i < w * h; ++i) {
    ASSERT_EQ(std::vector<uint8_t>(dst.data() + 3 * i, dst.data() + 3 * i + 3), (std::vector<uint8_t>{45, 205, 105}));
  }
}

TEST(ColourImprove, WithoutSwitchesEqualsTheConversionToBgr) {
  const uint32_t w = 33, h = 7;
  GuardedBuffer src(w * h);
  src.Randomize(9);
  for (uint32_t type = 0; type <= 3; ++type) {
    for (uint8_t flip = 0; flip <= 1; ++flip) {
      GuardedBuffer improved(3 * w * h), converted(3 * w * h);
      LmColorProcessRecord r{};
      r.nBayerLayout = 4;
      r.nInterpolationType = type;
      r.bFlip = flip;
      ASSERT_EQ(LmColorImgProcess(src.data(), improved.data(), w, h, &r), LM_OK);
      TestConverter c;
      ASSERT_EQ(c.Convert(src.data(), src.size(), converted.data(), converted.size(), LM_PIXEL_BAYER_BG8, LM_PIXEL_BGR8,
                          w, h, flip != 0, type == 3 ? 0 : static_cast<int>(type)), LM_OK);
      EXPECT_EQ(improved.bytes(), converted.bytes()) << "type " << type << " flip " << int(flip);
    }
  }
}

TEST(RgbImprove, MatrixOrderFollowsTheModeAndTablesFollow) {
  // d_1 = +32: R' = R + G. In B,G,R data that is channel 2 += channel 1.
  const int64_t value = int64_t(32) << 7;
  const uint8_t bgr[3] = {10, 20, 30};
  uint8_t out[3];
  ASSERT_EQ(LmRgbImgProcess(bgr, out, 1, 1, value, nullptr, nullptr, 1), LM_OK);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{10, 20, 50}));
  ASSERT_EQ(LmRgbImgProcess(bgr, out, 1, 1, value, nullptr, nullptr, 0), LM_OK);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{30, 20, 30}));
  uint8_t contrast[256], gamma[256];
  for (int i = 0; i < 256; ++i) contrast[i] = static_cast<uint8_t>(i / 2), gamma[i] = static_cast<uint8_t>(255 - i);
  ASSERT_EQ(LmRgbImgProcess(bgr, out, 1, 1, 0, contrast, gamma, 1), LM_OK);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{250, 245, 240}));
  uint8_t inPlace[3] = {10, 20, 30};
  ASSERT_EQ(LmRgbImgProcess(inPlace, inPlace, 1, 1, 0, contrast, nullptr, 1), LM_OK);
  EXPECT_EQ(std::vector<uint8_t>(inPlace, inPlace + 3), (std::vector<uint8_t>{5, 10, 15}));
}

TEST(DefectCorrection, SameColourNeighboursThatAreNotDefects) {
  const uint32_t w = 5, h = 5;
  std::vector<uint8_t> in(w * h);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(10 * i);
  std::vector<uint8_t> out(w * h);
  // (2,2) in a Bayer image: neighbours at distance 2: (0,2)=100 (4,2)=140 (2,0)=20 (2,4)=220.
  uint32_t defects[4] = {2, 2, 2, 0};  // (2,0) is listed too, so it does not count
  LmDefectCorrectionParam p{w, h, LM_PIXEL_BAYER_RG8, w * h, w * h, 0, 0};
  ASSERT_EQ(LmStaticDefectCorrection(in.data(), out.data(), p, defects, 16), LM_OK);
  EXPECT_EQ(out[12], (100 + 140 + 220 + 1) / 3);
  EXPECT_EQ(out[2], (0 + 40 + 1) / 2);  // (2,0): (0,0) and (4,0); (2,2) is a defect
  EXPECT_EQ(out[7], in[7]);
  // Mono, one line only, 16-bit, in place.
  std::vector<uint16_t> deep = {100, 5000, 300, 7, 7, 7};
  p = {3, 2, LM_PIXEL_MONO16, 12, 12, 1, 0};
  uint32_t one[2] = {1, 0};
  ASSERT_EQ(LmStaticDefectCorrection(deep.data(), deep.data(), p, one, 8), LM_OK);
  EXPECT_EQ(deep[1], 200);
}

class TableFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/lumexa-lutXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_dir = dir;
  }
  void TearDown() override {
    for (const std::string& f : m_files) std::remove(f.c_str());
    rmdir(m_dir.c_str());
  }
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = m_dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    m_files.push_back(path);
    return path;
  }
  std::string m_dir;
  std::vector<std::string> m_files;
};

TEST_F(TableFile, RawAndTextTablesAndTheirFailures) {
  std::string raw(256, '\0'), text = "# inverted\n";
  for (int i = 0; i < 256; ++i) raw[i] = static_cast<char>(255 - i), text += std::to_string(255 - i) + (i % 16 == 15 ? "\n" : ", ");
  uint8_t lut[256];
  uint16_t length = 0;
  ASSERT_EQ(LmReadLutFile(Write("raw.lut", raw).c_str(), nullptr, &length), LM_OK);
  EXPECT_EQ(length, 256);
  ASSERT_EQ(LmReadLutFile(Write("raw.lut", raw).c_str(), lut, &length), LM_OK);
  EXPECT_EQ(lut[0], 255);
  EXPECT_EQ(lut[255], 0);
  std::fill(lut, lut + 256, 1);
  ASSERT_EQ(LmReadLutFile(Write("text \xC3\xA9.lut", text).c_str(), lut, &length), LM_OK);
  EXPECT_EQ(lut[1], 254);
  EXPECT_EQ(LmReadLutFile((m_dir + "/missing.lut").c_str(), lut, &length), LM_FILE_OPEN_FAIL);
  EXPECT_EQ(LmReadLutFile(Write("short.lut", "1 2 3").c_str(), lut, &length), LM_FILE_READ_FAIL);
  EXPECT_EQ(LmReadLutFile(Write("big.lut", text + " 7").c_str(), lut, &length), LM_FILE_READ_FAIL);
  EXPECT_EQ(LmReadLutFile(Write("bad.lut", "300" + text.substr(13)).c_str(), lut, &length), LM_FILE_READ_FAIL);
  EXPECT_EQ(LmReadLutFile("", lut, &length), LM_FILE_OPEN_FAIL);
  length = 100;
  EXPECT_EQ(LmReadLutFile(Write("raw.lut", raw).c_str(), lut, &length), LM_PARAMETER_OUT_OF_BOUND);
}

}  // namespace
