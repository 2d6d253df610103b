// What every operation refuses, and that a refusal writes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "GuardedBuffer.h"
#include "Lumexa.h"

namespace {

struct Refusal {
  const char* what;
  std::function<LmStatus(TestConverter&, uint8_t* dst, int32_t dstSize)> call;
  LmStatus expected;
};

TEST(ConvertContract, RefusalsLeaveTheDestinationUntouched) {
  const uint32_t w = 4, h = 4;
  std::vector<uint8_t> src(2 * w * h * 2, 7);
  auto convert = [&](uint32_t srcFormat, uint32_t dstFormat, int32_t srcSize, bool flip = false) {
    return [=, &src](TestConverter& c, uint8_t* dst, int32_t dstSize) {
      LmSetDstFormat(c.get(), dstFormat);
      return LmConvert(c.get(), src.data(), srcSize, dst, dstSize, srcFormat, w, h, flip ? 1 : 0);
    };
  };
  const std::vector<Refusal> refusals = {
      {"null source",
       [&](TestConverter& c, uint8_t* d, int32_t n) {
         LmSetDstFormat(c.get(), LM_PIXEL_RGB8);
         return LmConvert(c.get(), nullptr, 16, d, n, LM_PIXEL_MONO8, w, h, 0);
       },
       LM_PARAMETER_INVALID},
      {"null destination",
       [&](TestConverter& c, uint8_t*, int32_t n) {
         LmSetDstFormat(c.get(), LM_PIXEL_RGB8);
         return LmConvert(c.get(), src.data(), 16, nullptr, n, LM_PIXEL_MONO8, w, h, 0);
       },
       LM_PARAMETER_INVALID},
      {"zero width",
       [&](TestConverter& c, uint8_t* d, int32_t n) {
         LmSetDstFormat(c.get(), LM_PIXEL_RGB8);
         return LmConvert(c.get(), src.data(), 16, d, n, LM_PIXEL_MONO8, 0, h, 0);
       },
       LM_PARAMETER_INVALID},
      {"null handle",
       [&](TestConverter&, uint8_t* d, int32_t n) {
         return LmConvert(nullptr, src.data(), 16, d, n, LM_PIXEL_MONO8, w, h, 0);
       },
       LM_PARAMETER_INVALID},
      {"no destination format",
       [&](TestConverter& c, uint8_t* d, int32_t n) {
         return LmConvert(c.get(), src.data(), 16, d, n, LM_PIXEL_MONO8, w, h, 0);
       },
       LM_PARAMETER_NOT_INITIALIZED},
      {"source too small", convert(LM_PIXEL_MONO8, LM_PIXEL_RGB8, 15), LM_PARAMETER_OUT_OF_BOUND},
      {"16-bit source too small", convert(LM_PIXEL_MONO16, LM_PIXEL_RGB8, 31), LM_PARAMETER_OUT_OF_BOUND},
      {"negative source size", convert(LM_PIXEL_MONO8, LM_PIXEL_RGB8, -1), LM_PARAMETER_OUT_OF_BOUND},
      {"unknown source", convert(0x01080002, LM_PIXEL_RGB8, 16), LM_STATUS_NOT_SUPPORTED},
      {"RGBa source", convert(LM_PIXEL_RGBA8, LM_PIXEL_RGB8, 64), LM_STATUS_NOT_SUPPORTED},
      {"mono to Bayer", convert(LM_PIXEL_MONO8, LM_PIXEL_BAYER_RG8, 16), LM_STATUS_NOT_SUPPORTED},
      {"Bayer to another layout", convert(LM_PIXEL_BAYER_GR8, LM_PIXEL_BAYER_RG8, 16), LM_STATUS_NOT_SUPPORTED},
      {"flipped Bayer to Bayer", convert(LM_PIXEL_BAYER_RG8, LM_PIXEL_BAYER_RG8, 16, true), LM_STATUS_NOT_SUPPORTED},
  };
  for (const Refusal& r : refusals) {
    TestConverter c;
    GuardedBuffer dst(3 * w * h, 0xEE);
    EXPECT_EQ(r.call(c, dst.data(), static_cast<int32_t>(dst.size())), r.expected) << r.what;
    EXPECT_EQ(dst.bytes(), std::vector<uint8_t>(dst.size(), 0xEE)) << r.what;
  }
  TestConverter c;
  GuardedBuffer dst(3 * w * h, 0xEE);
  LmSetDstFormat(c.get(), LM_PIXEL_RGB8);
  EXPECT_EQ(LmConvert(c.get(), src.data(), 16, dst.data(), 3 * w * h - 1, LM_PIXEL_MONO8, w, h, 0),
            LM_PARAMETER_OUT_OF_BOUND);
  EXPECT_EQ(LmConvert(c.get(), dst.data() + 8, 16, dst.data(), 48, LM_PIXEL_MONO8, w, h, 0), LM_PARAMETER_INVALID)
      << "overlap";
  EXPECT_EQ(dst.bytes(), std::vector<uint8_t>(dst.size(), 0xEE));
  uint8_t two[2] = {1, 2}, six[6];
  EXPECT_EQ(LmConvert(c.get(), two, 2, six, 6, LM_PIXEL_BAYER_RG8, 2, 1, 0), LM_PARAMETER_INVALID)
      << "a mosaic needs two lines";
}

TEST(ConverterContract, SettingsAndHandles) {
  EXPECT_EQ(LmCreateConverter(nullptr), LM_PARAMETER_INVALID);
  TestConverter c;
  uint32_t format = 1;
  EXPECT_EQ(LmGetDstFormat(c.get(), &format), LM_OK);
  EXPECT_EQ(format, 0u);
  EXPECT_EQ(LmGetDstFormat(c.get(), nullptr), LM_PARAMETER_INVALID);
  EXPECT_EQ(LmSetDstFormat(c.get(), LM_PIXEL_MONO16), LM_STATUS_NOT_SUPPORTED);
  EXPECT_EQ(LmSetDstFormat(c.get(), LM_PIXEL_YUV422_8), LM_STATUS_NOT_SUPPORTED);
  for (uint32_t f : {LM_PIXEL_MONO8, LM_PIXEL_BAYER_BG8, LM_PIXEL_RGB8, LM_PIXEL_BGR8, LM_PIXEL_RGBA8, LM_PIXEL_BGRA8}) {
    EXPECT_EQ(LmSetDstFormat(c.get(), f), LM_OK);
    EXPECT_EQ(LmGetDstFormat(c.get(), &format), LM_OK);
    EXPECT_EQ(format, f);
  }
  EXPECT_EQ(LmSetInterpolationType(c.get(), 3), LM_PARAMETER_OUT_OF_BOUND);
  EXPECT_EQ(LmSetInterpolationType(c.get(), -1), LM_PARAMETER_OUT_OF_BOUND);
  EXPECT_EQ(LmSetValidBits(c.get(), 9), LM_PARAMETER_OUT_OF_BOUND);
  EXPECT_EQ(LmSetValidBits(c.get(), 8), LM_OK);
  const float block[3] = {1, 2, 3};
  EXPECT_EQ(LmSet3DCalibParam(c.get(), nullptr, 3), LM_PARAMETER_INVALID);
  EXPECT_EQ(LmSet3DCalibParam(c.get(), block, 0), LM_PARAMETER_INVALID);
  EXPECT_EQ(LmSet3DCalibParam(c.get(), block, 257), LM_PARAMETER_OUT_OF_BOUND);
  EXPECT_EQ(LmSet3DCalibParam(c.get(), block, 3), LM_OK);
  EXPECT_EQ(LmSetYStep(c.get(), -2.5), LM_OK);
  EXPECT_EQ(LmSetYStep(c.get(), std::nan("")), LM_PARAMETER_OUT_OF_BOUND);
  EXPECT_EQ(LmSetYStep(c.get(), INFINITY), LM_PARAMETER_OUT_OF_BOUND);
  // A destroyed or foreign handle is refused, not used.
  LM_HANDLE h = nullptr;
  ASSERT_EQ(LmCreateConverter(&h), LM_OK);
  ASSERT_EQ(LmDestroyConverter(h), LM_OK);
  EXPECT_EQ(LmDestroyConverter(h), LM_PARAMETER_INVALID);
  EXPECT_EQ(LmSetAlphaValue(h, 1), LM_PARAMETER_INVALID);
  int foreign = 0;
  EXPECT_EQ(LmSetDstFormat(reinterpret_cast<LM_HANDLE>(&foreign), LM_PIXEL_RGB8), LM_PARAMETER_INVALID);
  EXPECT_EQ(LmDestroyConverter(nullptr), LM_PARAMETER_INVALID);
}

TEST(ImproveContract, RecordsAndBuffers) {
  const uint32_t w = 4, h = 4;
  std::vector<uint8_t> src(w * h, 9);
  GuardedBuffer dst(3 * w * h, 0xEE);
  uint8_t lut[256];
  for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(255 - i);
  LmMonoProcessRecord mono{};
  EXPECT_EQ(LmMonoImgProcess(src.data(), dst.data(), w, h, nullptr), LM_PARAMETER_INVALID);
  EXPECT_EQ(LmMonoImgProcess(nullptr, dst.data(), w, h, &mono), LM_PARAMETER_INVALID);
  EXPECT_EQ(LmMonoImgProcess(src.data(), dst.data(), 0, h, &mono), LM_PARAMETER_INVALID);
  mono.pLutBuffer = lut;
  mono.nLutLength = 255;
  EXPECT_EQ(LmMonoImgProcess(src.data(), dst.data(), w, h, &mono), LM_PARAMETER_OUT_OF_BOUND);
  mono.nLutLength = 256;
  mono.bImproveFlag1 = 1;
  mono.fSharpenFactor = NAN;
  EXPECT_EQ(LmMonoImgProcess(src.data(), dst.data(), w, h, &mono), LM_PARAMETER_OUT_OF_BOUND);
  mono.fSharpenFactor = 1.0f;
  EXPECT_EQ(LmMonoImgProcess(dst.data(), dst.data() + 1, w, h, &mono), LM_PARAMETER_INVALID) << "overlap";
  LmColorProcessRecord colour{};
  colour.nBayerLayout = 5;
  EXPECT_EQ(LmColorImgProcess(src.data(), dst.data(), w, h, &colour), LM_STATUS_NOT_SUPPORTED);
  colour.nBayerLayout = 1;
  const int16_t cc[18] = {1024, 0, 0, 0, 1024, 0, 0, 0, 1024};
  colour.pCCParamBuffer = cc;
  colour.nCCParamCount = 9;
  EXPECT_EQ(LmColorImgProcess(src.data(), dst.data(), w, h, &colour), LM_PARAMETER_OUT_OF_BOUND);
  colour.nCCParamCount = 18;
  EXPECT_EQ(LmColorImgProcess(src.data(), dst.data(), 1, h, &colour), LM_PARAMETER_INVALID);
  EXPECT_EQ(LmRgbImgProcess(src.data(), dst.data(), w, h, 0, nullptr, nullptr, 2), LM_PARAMETER_OUT_OF_BOUND);
  EXPECT_EQ(LmRgbImgProcess(dst.data(), dst.data() + 1, 1, 1, 0, nullptr, nullptr, 1), LM_PARAMETER_INVALID);
  EXPECT_EQ(dst.bytes(), std::vector<uint8_t>(dst.size(), 0xEE));
}

TEST(TableContract, LengthProtocol) {
  uint8_t lut[256];
  int32_t length = 0;
  EXPECT_EQ(LmGetContrastLut(0, nullptr, &length), LM_OK);
  EXPECT_EQ(length, 256);
  length = 255;
  EXPECT_EQ(LmGetContrastLut(0, lut, &length), LM_PARAMETER_OUT_OF_BOUND);
  EXPECT_EQ(LmGetContrastLut(0, lut, nullptr), LM_PARAMETER_INVALID);
  length = 256;
  EXPECT_EQ(LmGetContrastLut(101, lut, &length), LM_PARAMETER_OUT_OF_BOUND);
  EXPECT_EQ(LmGetGammaLut(0.05, lut, &length), LM_PARAMETER_OUT_OF_BOUND);
  EXPECT_EQ(LmGetGammaLut(std::nan(""), nullptr, &length), LM_PARAMETER_OUT_OF_BOUND);
  uint16_t len16 = 0;
  EXPECT_EQ(LmGetLut(0, 1.0, 0, nullptr, &len16), LM_OK);
  EXPECT_EQ(len16, 256);
  EXPECT_EQ(LmGetLut(0, 1.0, 151, nullptr, &len16), LM_PARAMETER_OUT_OF_BOUND);
  EXPECT_EQ(LmCalculaLut(0, 1.0, 0, nullptr, nullptr), LM_PARAMETER_INVALID);
  int16_t coefficients[18];
  EXPECT_EQ(LmCalcCCParam(0, 64, nullptr, 18), LM_PARAMETER_INVALID);
  EXPECT_EQ(LmCalcCCParam(0, 64, coefficients, 17), LM_PARAMETER_OUT_OF_BOUND);
  EXPECT_EQ(LmCalcCCParam(0, 129, coefficients, 18), LM_PARAMETER_OUT_OF_BOUND);
  const float bad[9] = {1, 0, 0, 0, NAN, 0, 0, 0, 1};
  EXPECT_EQ(LmCalcUserCCParam(bad, 64, coefficients, 18), LM_PARAMETER_OUT_OF_BOUND);
  EXPECT_EQ(LmCalcUserCCParam(nullptr, 64, coefficients, 18), LM_PARAMETER_INVALID);
}

TEST(DefectContract, ChecksBeforeWriting) {
  const uint32_t w = 4, h = 2;
  std::vector<uint8_t> in(w * h, 5);
  GuardedBuffer out(w * h, 0xEE);
  LmDefectCorrectionParam p{w, h, LM_PIXEL_MONO8, w * h, w * h, 0, 0};
  uint32_t defects[4] = {1, 1, 4, 0};  // the second is outside the image
  EXPECT_EQ(LmStaticDefectCorrection(in.data(), out.data(), p, defects, 16), LM_PARAMETER_OUT_OF_BOUND);
  EXPECT_EQ(LmStaticDefectCorrection(in.data(), out.data(), p, defects, 0), LM_PARAMETER_INVALID);
  EXPECT_EQ(LmStaticDefectCorrection(in.data(), out.data(), p, defects, 7), LM_PARAMETER_INVALID);
  EXPECT_EQ(LmStaticDefectCorrection(nullptr, out.data(), p, defects, 8), LM_PARAMETER_INVALID);
  p.nOutputSize = w * h - 1;
  EXPECT_EQ(LmStaticDefectCorrection(in.data(), out.data(), p, defects, 8), LM_PARAMETER_OUT_OF_BOUND);
  p.nOutputSize = w * h;
  p.nPixelFormat = LM_PIXEL_RGB8;
  EXPECT_EQ(LmStaticDefectCorrection(in.data(), out.data(), p, defects, 8), LM_STATUS_NOT_SUPPORTED);
  p.nPixelFormat = LM_PIXEL_MONO8;
  p.nMethod = 2;
  EXPECT_EQ(LmStaticDefectCorrection(in.data(), out.data(), p, defects, 8), LM_PARAMETER_OUT_OF_BOUND);
  const LmDefectCorrectionParam zero{};
  EXPECT_EQ(LmStaticDefectCorrection(in.data(), out.data(), zero, defects, 8), LM_PARAMETER_INVALID);
  EXPECT_EQ(out.bytes(), std::vector<uint8_t>(out.size(), 0xEE));
}

extern "C" int LumexaColorRecordSizeInC(void);
extern "C" int LumexaMonoRecordSizeInC(void);
extern "C" int LumexaDefectRecordSizeInC(void);
extern "C" int LumexaLutOffsetInC(void);

TEST(PublicHeader, RecordsHaveTheSameLayoutInC) {
  EXPECT_EQ(LumexaColorRecordSizeInC(), 48);
  EXPECT_EQ(LumexaMonoRecordSizeInC(), 24);
  EXPECT_EQ(LumexaDefectRecordSizeInC(), 28);
  EXPECT_EQ(LumexaLutOffsetInC(), 24);
}

TEST(OrdinalTable, HoldsTheTwentyTwoOperations) {
  uint32_t count = 0;
  const LmProc* table = LmGetOrdinalTable(&count);
  ASSERT_EQ(count, uint32_t(LM_ORDINAL_COUNT));
  int present = 0;
  for (uint32_t i = 0; i < count; ++i) present += table[i] != nullptr;
  EXPECT_EQ(present, 22);
  EXPECT_EQ(table[LM_ORDINAL_CONVERT], reinterpret_cast<LmProc>(&LmConvert));
  EXPECT_EQ(table[LM_ORDINAL_SET_Y_STEP], reinterpret_cast<LmProc>(&LmSetYStep));
  EXPECT_EQ(table[LM_ORDINAL_GET_CONTRAST_LUT], reinterpret_cast<LmProc>(&LmGetContrastLut));
}

}  // namespace
