// The image processor: argument refusals, the valid-bit rule, the record bytes, the library
// calls per format family, colour order, flips and work buffers.
#include "QNImageProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <thread>
#include <atomic>
#include <vector>

#include "FakeImage.h"
#include "ImageProcessConfig.h"
#include "NimbraException.h"
#include "PublicCode.h"
#include "QnException.h"
#include "PixelFormatRules.h"
#include "RecordingLumexa.h"

namespace {

using lmtest::RecordingLumexa;


// Gives the same bytes for the same seed on every platform, because the output sequence of mt19937
// is fixed by the C++ standard. A failure can therefore be repeated exactly.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 7) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(seed);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// A host's own parameter set: every getter a default, nothing behind it.
class ForeignConfig : public IImageProcessConfig {
 public:
  void SetValidBits(QN_VALID_BIT_LIST) override {}
  void SetImproveFlag1(bool) override {}
  void SetImproveFlag2(bool) override {}
  void SetSharpenParam(double) override {}
  void SetContrastParam(int32_t) override {}
  void SetGammaParam(double) override {}
  void SetLightnessParam(int32_t) override {}
  void SetColorImproveFlag(bool) override {}
  void EnableColorCorrection(bool) override {}
  bool IsColorCorrection() override { return true; }
  void SetSaturationParam(int32_t) override {}
  void SetInterpolationType(uint32_t) override {}
  void EnableFlip(bool) override {}
  void EnableAccelerate(bool) override {}
  // The lowest selection passes the valid-bit rule for every implemented format, so a refusal of
  // this set comes from its type and not from its values.
  QN_VALID_BIT_LIST GetValidBits() override { return QN_BIT_0_7; }
  bool GetImproveFlag1() override { return false; }
  bool GetImproveFlag2() override { return false; }
  bool IsAccelerate() override { return false; }
  double GetSharpenParam() override { return 0.1; }
  int32_t GetContrastParam() override { return 0; }
  double GetGammaParam() override { return 1; }
  int32_t GetLightnessParam() override { return 0; }
  bool GetColorImproveFlag() override { return false; }
  int32_t GetSaturationParam() override { return 64; }
  uint32_t GetInterpolationType() override { return 0; }
  bool IsFlip() override { return false; }
  void Reset() override {}
  bool IsUserCCParam() override { return false; }
  void EnableUserCCParam(bool) override {}
  void SetUserCCParam(const QN_COLOR_MATRIX&) override {}
  QN_COLOR_MATRIX GetUserCCParam() override { return {}; }
};

// GoogleTest makes a new fixture object for each test, so settings changed on the parameter set
// and buffers kept by the processor do not carry over from one test to the next.
class ImageProcess : public ::testing::Test {
 protected:
  CQNImageProcess proc;
  QNSmartPtr<IImageProcessConfig> cfg{new CImageProcessConfig(0)};
  // Refers to the same object that cfg holds, so a change made through it takes effect in the next
  // Improve call. It relies on cfg holding the concrete set, as a foreign one has no such pointer.
  CImageProcessConfig& Own() { return *AsOwnConfig(cfg); }

  // Runs one improvement with the fixture's set and returns 0 or the error code, with the message
  // in pText if the caller asks for it. The output size is not passed on, so the caller must
  // provide w * h bytes for mono results and three times that for colour. The const_cast is needed
  // only because the image record holds a non-const pointer.
  int Improve(uint32_t format, uint16_t w, uint16_t h, const void* src, void* out, std::string* pText = nullptr) {
    QN_IMAGE_INFO info{const_cast<void*>(src), w, h, format};
    return CodeOf([&] { proc.ImageImprovment(&info, out, cfg); }, pText);
  }
};

TEST_F(ImageProcess, ArgumentTestRefusesBeforeTheHandleExists) {
  uint8_t px[16] = {}, out[48] = {};
  QNSmartPtr<IImageProcessConfig> none;
  struct Case {
    const char* name;
    QN_IMAGE_INFO info;
    void* out;
    QNSmartPtr<IImageProcessConfig>* cfg;
  };
  // Each row breaks exactly one argument and keeps the rest valid, so the refusal can have only
  // that cause.
  Case cases[] = {
      {"width 0", {px, 0, 4, QN_PIXEL_FORMAT_MONO8}, out, &cfg},
      {"height 0", {px, 4, 0, QN_PIXEL_FORMAT_MONO8}, out, &cfg},
      {"null buffer", {nullptr, 4, 4, QN_PIXEL_FORMAT_MONO8}, out, &cfg},
      {"null output", {px, 4, 4, QN_PIXEL_FORMAT_MONO8}, nullptr, &cfg},
      {"format 0", {px, 4, 4, 0}, out, &cfg},
      {"empty set", {px, 4, 4, QN_PIXEL_FORMAT_MONO8}, out, &none},
  };
  RecordingLumexa rec;
  for (Case& t : cases) {
    std::string text;
    EXPECT_EQ(CodeOf([&] { proc.ImageImprovment(&t.info, t.out, *t.cfg); }, &text), -5) << t.name;
    EXPECT_EQ(text, "{Invalid Parameter}") << t.name;
  }
  EXPECT_EQ(CodeOf([&] { proc.ImageImprovment(nullptr, out, cfg); }), -5);
  // A 24-bit form beyond the library's signed 32-bit sizes cannot be described to it.
  QN_IMAGE_INFO huge{px, 65535, 65535, QN_PIXEL_FORMAT_BGR8};
  // 65535 * 65535 * 3 is 12,884,508,675 bytes, far above the signed 32-bit maximum of
  // 2,147,483,647. The source here is only 16 bytes long, so the refusal has to come before any
  // pixel is read.
  EXPECT_EQ(CodeOf([&] { proc.ImageImprovment(&huge, out, cfg); }), -5);
  EXPECT_TRUE(rec.Calls().empty()) << "no handle created";
}

// The image record holds 16-bit sizes while this form reports 64-bit ones. Cut to 16 bits, 70000
// would become 4464 and 65536 would become 0, so these sizes must be refused rather than
// converted.
TEST_F(ImageProcess, RecordFormRefusesOversizeAndShortRecordsInsteadOfCuttingThem) {
  uint8_t out[64] = {};
  struct Case {
    const char* name;
    uint64_t w, h, payload;
  };
  const Case cases[] = {
      {"70000 wide", 70000, 1, 70000},
      {"65536 high", 1, 65536, 65536},
      {"payload one byte short", 8, 8, 63},
  };
  RecordingLumexa rec;
  for (const Case& t : cases) {
    // One byte of data is enough, because the decision must rest on the reported width, height and
    // payload without touching the pixels.
    auto* image = new FakeImage(QN_PIXEL_FORMAT_MONO8, t.w, t.h, std::vector<uint8_t>(1));
    // For 8 x 8 Mono8 the image needs 64 bytes, so a payload of 63 is the closest value that must
    // fail.
    image->SetPayload(t.payload);
    QNSmartPtr<IImageData> ptr(image);
    std::string text;
    EXPECT_EQ(CodeOf([&] { proc.ImageImprovment(ptr, out, cfg); }, &text), -5) << t.name;
    EXPECT_EQ(text, "{Invalid Parameter}") << t.name;
  }
  EXPECT_TRUE(rec.Calls().empty());
  // The counterpart that fits: the same call with a full 8 x 8 image succeeds, which shows that
  // the refusals above come from the sizes and not from this form of the call.
  QNSmartPtr<IImageData> fits(new FakeImage(QN_PIXEL_FORMAT_MONO8, 8, 8, Pattern(64)));
  EXPECT_EQ(CodeOf([&] { proc.ImageImprovment(fits, out, cfg); }), 0);
  QNSmartPtr<IImageData> empty;
  EXPECT_EQ(CodeOf([&] { proc.ImageImprovment(empty, out, cfg); }), -5);
}

// One row describes a format's whole behaviour. A negative value in accepted names the kind of
// exception expected for every selection, and messageLength then plays no part.
struct ValidBitsCase {
  uint32_t format;
  int32_t accepted;  // highest accepted selection; -2 not implemented, -1 unexpected
  size_t messageLength;
};

// The valid-bit rule per depth class, shared by the processor and the image record.
TEST(ValidBits, EachDepthClassAcceptsItsRangeWithItsExactMessage) {
  const ValidBitsCase cases[] = {
      {QN_PIXEL_FORMAT_MONO8, 0, 48},          {QN_PIXEL_FORMAT_BAYER_RG8, 0, 48},
      {QN_PIXEL_FORMAT_R8, 0, 48},             {QN_PIXEL_FORMAT_YUV422_8, 0, 48},
      {QN_PIXEL_FORMAT_BGR8, 0, 48},           {QN_PIXEL_FORMAT_MONO10P, 2, 115},
      {QN_PIXEL_FORMAT_BAYER_GB10_PACKED, 2, 115}, {QN_PIXEL_FORMAT_MONO12, 4, 198},
      {QN_PIXEL_FORMAT_BAYER_RG12P, 4, 198},   {QN_PIXEL_FORMAT_MONO14P, 6, 277},
      {QN_PIXEL_FORMAT_BAYER_BG14, 6, 277},    {QN_PIXEL_FORMAT_MONO16, 8, 357},
      {QN_PIXEL_FORMAT_BAYER_GR16, 8, 357},    {0x011000B8, -2, 0},
      {0x0110FF03, -2, 0},                     {0x026000C1, -2, 0},
      {0x01080002, -1, 0},                     {0x02180016, -1, 0},
  };
  for (const ValidBitsCase& t : cases) {
    SCOPED_TRACE(t.format);
    // Runs from one below the lowest selection to one above the highest, 8. For Mono10P, with 2 as
    // its limit, 0 to 2 must pass while -1 and 3 to 9 must throw.
    for (int32_t v = -1; v <= 9; ++v) {
      try {
        vexa::imagetools::CheckValidBits(t.format, v, "CTest::Check");
        // Reached only when nothing was thrown. With a negative limit the condition cannot hold
        // for any v, so a format that should be refused outright also fails here if it is
        // accepted.
        EXPECT_TRUE(v >= 0 && v <= t.accepted) << "accepted " << v;
      } catch (const CInvalidParameterError& e) {
        // Guards the kind of exception: a format without a valid-bit range must not be reported as
        // a bad selection.
        EXPECT_GE(t.accepted, 0);
        EXPECT_TRUE(v < 0 || v > t.accepted) << "refused " << v;
        EXPECT_EQ(e.GetDescription().size(), t.messageLength);
        // rfind with position 0 tests for a prefix. The prefix is 48 characters long, so for the
        // 8-bit formats, together with the length check, it is the whole message.
        EXPECT_EQ(e.GetDescription().rfind("ValidBits should be QN_VALID_BIT_LIST.QN_BIT_0_7", 0), 0u);
      } catch (const CNotImplementedError& e) {
        EXPECT_EQ(t.accepted, -2);
        EXPECT_EQ(e.GetDescription(), "This pixel format is not implemented");
      } catch (const CUnexpectedError& e) {
        EXPECT_EQ(t.accepted, -1);
        EXPECT_EQ(e.GetDescription(), "Unexpected QN_PIXEL_FORMAT_ENTRY item");
      }
    }
  }
  // Each longer message spelled out: one space, tabs, spaces, then the pairs.
  const std::string strA = "ValidBits should be QN_VALID_BIT_LIST.QN_BIT_0_7 \t\t\t\t    QN_VALID_BIT_LIST.QN_BIT_1_8  "
                           "QN_VALID_BIT_LIST.QN_BIT_2_9";
  const std::string strB = "ValidBits should be QN_VALID_BIT_LIST.QN_BIT_0_7 \t\t\t        QN_VALID_BIT_LIST.QN_BIT_1_8  "
                           "QN_VALID_BIT_LIST.QN_BIT_2_9                     QN_VALID_BIT_LIST.QN_BIT_3_10 "
                           "QN_VALID_BIT_LIST.QN_BIT_4_11";
  // The longer messages extend the 12-bit one, and their lengths match the table above: 198 + 20 +
  // 59 = 277 here, then 277 + 21 + 59 = 357 for 16 bits.
  const std::string strC = strB + std::string(20, ' ') + "QN_VALID_BIT_LIST.QN_BIT_5_12 QN_VALID_BIT_LIST.QN_BIT_6_13";
  const std::string strD = strC + std::string(21, ' ') + "QN_VALID_BIT_LIST.QN_BIT_7_14 QN_VALID_BIT_LIST.QN_BIT_8_15";
  // Each refused value is the first one above the format's range, for example 3 for Mono10P, which
  // accepts up to 2. The pointers refer to the strings above, which live until the test ends.
  const struct {
    uint32_t format;
    int32_t refused;
    const std::string* pText;
  } messages[] = {{QN_PIXEL_FORMAT_MONO10P, 3, &strA},
                  {QN_PIXEL_FORMAT_MONO12, 5, &strB},
                  {QN_PIXEL_FORMAT_BAYER_BG14, 7, &strC},
                  {QN_PIXEL_FORMAT_MONO16, 9, &strD}};
  for (const auto& m : messages) {
    try {
      vexa::imagetools::CheckValidBits(m.format, m.refused, "CTest::Check");
      ADD_FAILURE() << std::hex << m.format << " accepted " << m.refused;
    } catch (const CInvalidParameterError& e) {
      EXPECT_EQ(e.GetDescription(), *m.pText) << std::hex << m.format;
    }
  }
}

// Covers the same rule from the host's side, where the exceptions arrive as codes: -5 for a
// refused selection, -12 for a format that is not implemented and -1 for an unexpected one.
TEST_F(ImageProcess, ValidBitsAndFormatsReachTheHostWithTheirCodes) {
  std::vector<uint8_t> px(64 * 2), out(64 * 3);
  struct Case {
    uint32_t format;
    QN_VALID_BIT_LIST bits;
    int code;
    const char* text;  // null: only the code
  };
  // The two R8 rows show the order of the checks. With bits 0 to 7 the format passes the valid-bit
  // rule and is then refused as unexpected, with -1; with bits 1 to 8 the valid-bit rule refuses
  // it first, with -5.
  const Case cases[] = {
      {QN_PIXEL_FORMAT_MONO8, QN_BIT_2_9, -5, "{ValidBits should be QN_VALID_BIT_LIST.QN_BIT_0_7}"},
      {QN_PIXEL_FORMAT_MONO12, QN_BIT_4_11, 0, nullptr},
      {QN_PIXEL_FORMAT_MONO12, QN_BIT_5_12, -5, nullptr},
      {QN_PIXEL_FORMAT_R8, QN_BIT_0_7, -1, "{Unexpected PixelFormat}"},
      {QN_PIXEL_FORMAT_R8, QN_BIT_1_8, -5, nullptr},
      {QN_PIXEL_FORMAT_COORD3D_ABC32F, QN_BIT_0_7, -12, "{This pixel format is not implemented}"},
      {0x01080002, QN_BIT_0_7, -1, "{Unexpected QN_PIXEL_FORMAT_ENTRY item}"},
  };
  for (const Case& t : cases) {
    // The selection stays in the shared set, so every row sets its own instead of inheriting the
    // one before.
    Own().SetValidBits(t.bits);
    std::string text;
    EXPECT_EQ(Improve(t.format, 8, 8, px.data(), out.data(), &text), t.code) << t.format;
    if (t.text != nullptr) {
      EXPECT_EQ(text, t.text) << t.format;
    }
  }
}

// Mono and Bayer images need the concrete set and name it in their message, while the BGR path
// refuses with the general text. The code is -5 in all three cases, so a host that looks only at
// the code sees no difference.
TEST_F(ImageProcess, ForeignParameterSetsAreRefusedOnEveryPath) {
  QNSmartPtr<IImageProcessConfig> foreign(new ForeignConfig);
  std::vector<uint8_t> px(64 * 2), out(64 * 3);
  struct Case {
    uint32_t format;
    const char* text;
  };
  const Case cases[] = {{QN_PIXEL_FORMAT_MONO8, "{CImageProcessConfigPointer is NULL}"},
                        {QN_PIXEL_FORMAT_BAYER_RG8, "{CImageProcessConfigPointer is NULL}"},
                        {QN_PIXEL_FORMAT_BGR8, "{Invalid Parameter}"}};
  for (const Case& t : cases) {
    QN_IMAGE_INFO info{px.data(), 8, 8, t.format};
    std::string text;
    EXPECT_EQ(CodeOf([&] { proc.ImageImprovment(&info, out.data(), foreign); }, &text), -5);
    EXPECT_EQ(text, t.text);
  }
}

TEST_F(ImageProcess, RecordsCarryTheSetsValuesAtTheirOffsets) {
  RecordingLumexa rec;
  std::vector<uint8_t> px = Pattern(64), out(64 * 3);
  ASSERT_EQ(Improve(QN_PIXEL_FORMAT_MONO8, 8, 8, px.data(), out.data()), 0);
  // Takes a copy of the record before the settings change, so the checks below describe this first
  // call.
  const LmMonoProcessRecord mono = rec.LastMono();
  EXPECT_EQ(mono.fSharpenFactor, 0.1f) << "the single-precision value nearest 0.1";
  EXPECT_EQ(mono.nLutLength, 256);
  // Pointer equality shows that the record refers to the set's own table and not to a copy. The
  // table therefore has to stay alive while the library reads it.
  EXPECT_EQ(mono.pLutBuffer, Own().GetLutBufferMonoBayer());
  // The OR of the three fields is 0 only if each one is 0.
  EXPECT_EQ(mono.bImproveFlag1 | mono.bImproveFlag2 | mono.bAccelerate, 0);

  Own().EnableColorCorrection(false);
  Own().SetInterpolationType(1);
  Own().SetImproveFlag2(true);
  // The layout code follows the colour pattern and not the depth: BayerRG8 and BayerRG12 both give
  // 1.
  const struct {
    uint32_t format;
    uint32_t layout;
  } layouts[] = {{QN_PIXEL_FORMAT_BAYER_RG8, 1}, {QN_PIXEL_FORMAT_BAYER_GB8, 2}, {QN_PIXEL_FORMAT_BAYER_GR8, 3},
                 {QN_PIXEL_FORMAT_BAYER_BG8, 4}, {QN_PIXEL_FORMAT_BAYER_RG12, 1}};
  std::vector<uint8_t> deep = Pattern(128);
  // Clearing the upper four bits of every byte keeps each little-endian 16-bit sample at or below
  // 0x0F0F (3855), which is within 12 bits.
  for (auto& d : deep) d &= 0x0F;
  for (const auto& l : layouts) {
    ASSERT_EQ(Improve(l.format, 8, 8, l.format == QN_PIXEL_FORMAT_BAYER_RG12 ? deep.data() : px.data(),
                      out.data()), 0);
    const LmColorProcessRecord c = rec.LastColor();
    EXPECT_EQ(c.nBayerLayout, l.layout) << l.format;
    // With correction off only the pointer becomes null; the count stays at 18. A null pointer,
    // not a zero count, is what marks the absence of coefficients.
    EXPECT_EQ(c.pCCParamBuffer, nullptr) << "colour correction off";
    EXPECT_EQ(c.nCCParamCount, 18);
    EXPECT_EQ(c.nInterpolationType, 1u);
    EXPECT_EQ(c.bImproveFlag2, 1);
    EXPECT_EQ(c.bFlip, 1);
    EXPECT_EQ(c.fSharpenFactor, 0.1f);
    EXPECT_EQ(c.nLutLength, 256);
  }
  Own().EnableColorCorrection(true);
  ASSERT_EQ(Improve(QN_PIXEL_FORMAT_BAYER_RG8, 8, 8, px.data(), out.data()), 0);
  // Switching correction back on is enough to bring the buffer back into the record, with no
  // setter call in between.
  EXPECT_EQ(rec.LastColor().pCCParamBuffer, Own().GetCCParamBuffer());
}

TEST(BayerLayout, CodesOfTheFourLayoutsAndEveryOtherFormat) {
  using vexa::imagetools::GetBayerLayout;
  // Different depths and packings are mixed on purpose, since only the colour pattern may decide
  // the code. A format without a pattern, such as Mono8, gives 0.
  EXPECT_EQ(GetBayerLayout(QN_PIXEL_FORMAT_BAYER_RG10P), 1u);
  EXPECT_EQ(GetBayerLayout(QN_PIXEL_FORMAT_BAYER_GB16), 2u);
  EXPECT_EQ(GetBayerLayout(QN_PIXEL_FORMAT_BAYER_GR8), 3u);
  EXPECT_EQ(GetBayerLayout(QN_PIXEL_FORMAT_BAYER_BG14P), 4u);
  EXPECT_EQ(GetBayerLayout(QN_PIXEL_FORMAT_MONO8), 0u);
  EXPECT_EQ(GetBayerLayout(QN_PIXEL_FORMAT_BAYER_BG12_PACKED), 4u);
}

// Deeper mono and Bayer images are first converted to 8 bits and then processed like their 8-bit
// forms. Flipping is on by default, yet it adds no entry of its own to these lists.
TEST_F(ImageProcess, LibraryCallsPerFormatFamilyInOrder) {
  struct Case {
    uint32_t format;
    std::vector<std::string> calls;
  };
  const std::vector<std::string> raw8 = {"LmGetBufferSizeForConversion", "LmGetBufferSizeForConversion",
                                         "LmSetValidBits", "LmSetDstFormat", "LmConvert"};
  // Takes both lists by value, so appending changes only the copy and the shared prefix can be
  // used again.
  auto with = [](std::vector<std::string> a, std::vector<std::string> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::string> mono = {"LmGetLut", "LmMonoImgProcess"};  // the length, asked afresh
  const std::vector<std::string> color = {"LmGetLut", "LmColorImgProcess"};
  // RGB8 and YUV use the same calls in a different order. RGB8 has its conversion set up first but
  // is improved before LmConvert runs, while YUV has to be converted before LmRgbImgProcess can
  // work on it.
  const Case cases[] = {
      {QN_PIXEL_FORMAT_MONO8, mono},
      {QN_PIXEL_FORMAT_MONO12, with(raw8, mono)},
      {QN_PIXEL_FORMAT_BAYER_GR8, color},
      {QN_PIXEL_FORMAT_BAYER_BG16, with(raw8, color)},
      {QN_PIXEL_FORMAT_BGR8, {"LmRgbImgProcess"}},
      {QN_PIXEL_FORMAT_RGB8,
       {"LmGetBufferSizeForConversion", "LmGetBufferSizeForConversion", "LmSetValidBits", "LmSetDstFormat",
        "LmRgbImgProcess", "LmConvert"}},
      {QN_PIXEL_FORMAT_YUV422_8_UYVY,
       {"LmGetBufferSizeForConversion", "LmGetBufferSizeForConversion", "LmSetValidBits", "LmSetDstFormat",
        "LmConvert", "LmRgbImgProcess"}},
  };
  std::vector<uint8_t> px(64 * 3), out(64 * 3);
  // The first improvement also creates the library handle. Doing it before any recorder exists
  // keeps those one-time calls out of the lists compared below.
  ASSERT_EQ(Improve(QN_PIXEL_FORMAT_MONO8, 8, 8, px.data(), out.data()), 0);  // handle made
  for (const Case& t : cases) {
    // A new recorder for each format makes its list begin with that format's first call.
    RecordingLumexa rec;
    ASSERT_EQ(Improve(t.format, 8, 8, px.data(), out.data()), 0) << t.format;
    EXPECT_EQ(rec.Names(), t.calls) << t.format;
  }
}

// A correction value that moves red and blue differently: row 0 takes a step of blue.
constexpr int64_t kAsymmetric = int64_t(0x10) << 14;  // d_2: R' = R + 0.5 B

TEST(ImageProcessColourOrder, AnRgb8ImageAndItsBgr8TwinGiveOneResult) {
  CQNImageProcess proc;
  // Needs a set with a non-zero device value, which the fixture does not provide. A correction
  // that treated red and blue alike could not reveal swapped channels.
  QNSmartPtr<IImageProcessConfig> cfg(new CImageProcessConfig(kAsymmetric));
  const uint16_t w = 4, h = 3;
  std::vector<uint8_t> rgb = Pattern(3 * w * h, 3), bgr(rgb.size());
  // Swaps the first and third byte of each pixel, so both buffers show the same picture in
  // different channel order.
  for (size_t i = 0; i < rgb.size(); i += 3) {
    bgr[i] = rgb[i + 2];
    bgr[i + 1] = rgb[i + 1];
    bgr[i + 2] = rgb[i];
  }
  // Both directions are tried because the two formats take different call sequences, and their
  // line order has to agree as well as their colours.
  for (bool flip : {false, true}) {
    cfg->EnableFlip(flip);
    std::vector<uint8_t> a(rgb.size()), b(rgb.size());
    QN_IMAGE_INFO ia{rgb.data(), w, h, QN_PIXEL_FORMAT_RGB8}, ib{bgr.data(), w, h, QN_PIXEL_FORMAT_BGR8};
    proc.ImageImprovment(&ia, a.data(), cfg);
    proc.ImageImprovment(&ib, b.data(), cfg);
    EXPECT_EQ(a, b) << "flip " << flip;
    // Keeps the equality above from passing on untouched data. The run without flip is the telling
    // one, since there only the improvement can make the result differ from the source.
    EXPECT_NE(b, bgr) << "the correction changed something";
  }
}

TEST_F(ImageProcess, Bgr8WithoutFlipIsTheLibrarysResultByteForByte) {
  const uint16_t w = 5, h = 3;
  // Five pixels give a 15-byte line, which is not a multiple of four, so any padding added to the
  // lines would show in the comparison.
  std::vector<uint8_t> px = Pattern(3 * w * h), out(px.size()), expected(px.size());
  Own().EnableFlip(false);
  Own().SetContrastParam(30);
  ASSERT_EQ(Improve(QN_PIXEL_FORMAT_BGR8, w, h, px.data(), out.data()), 0);
  // Calls the library directly with the set's separate contrast and gamma tables. The BGR path
  // uses these two and not the combined table, and contrast 30 moves the set away from its
  // defaults.
  ASSERT_EQ(Lumexa().LmRgbImgProcess(px.data(), expected.data(), w, h, 0, Own().GetContrastLut(), Own().GetGammaLut(), 1), 0);
  EXPECT_EQ(out, expected);
}

TEST_F(ImageProcess, Mono16FlipGivesTheImprovedImageUpsideDown) {
  const uint16_t w = 640, h = 480;
  std::vector<uint8_t> px(size_t(w) * h * 2);
  // Only the low byte of each sample is filled, so the default selection of bits 0 to 7 loses
  // nothing. Lines start 640 * 37 mod 256 = 128 apart, so neighbouring lines differ. Lines y and
  // 479 - y are one even and one odd, hence a missing flip does not go unnoticed through a
  // repeating pattern.
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    const uint16_t v = uint16_t((i * 37) & 0xFF);
    px[2 * i] = uint8_t(v);
    px[2 * i + 1] = 0;
  }
  std::vector<uint8_t> flipped(size_t(w) * h), straight(size_t(w) * h);
  ASSERT_EQ(Improve(QN_PIXEL_FORMAT_MONO16, w, h, px.data(), flipped.data()), 0);
  Own().EnableFlip(false);
  ASSERT_EQ(Improve(QN_PIXEL_FORMAT_MONO16, w, h, px.data(), straight.data()), 0);
  for (uint16_t y = 0; y < h; y += 97) {
    EXPECT_EQ(std::memcmp(&flipped[size_t(y) * w], &straight[size_t(h - 1 - y) * w], w), 0) << y;
  }
}

TEST_F(ImageProcess, AlternatingSizesRemakeTheWorkBuffersWithoutWritingPastThem) {
  // Under ASan a buffer kept at the wrong size shows at once.
  const uint16_t sizes[][2] = {{640, 480}, {1280, 1024}, {640, 480}, {3, 2}};
  const uint32_t formats[] = {QN_PIXEL_FORMAT_MONO12, QN_PIXEL_FORMAT_BAYER_RG12, QN_PIXEL_FORMAT_YUV422_8,
                              QN_PIXEL_FORMAT_BGR8};
  // The fixture's single processor serves every format and size, so its work buffers pass from one
  // call to the next. The sizes grow from 307,200 to 1,310,720 pixels, shrink again and end at 6.
  for (uint32_t format : formats) {
    for (const auto& s : sizes) {
      const size_t n = size_t(s[0]) * s[1];
      // Three bytes per pixel is the most any of these formats needs for source or result.
      std::vector<uint8_t> px(n * 3), out(n * 3);
      for (size_t i = 1; i < px.size(); i += 2) px[i] &= 0x0F;
      ASSERT_EQ(Improve(format, s[0], s[1], px.data(), out.data()), 0) << format << " " << s[0];
    }
  }
}

TEST_F(ImageProcess, ALibraryFailureReachesTheHostWithItsName) {
  RecordingLumexa rec;
  rec.Fail("LmMonoImgProcess", -103);
  std::vector<uint8_t> px(64), out(64);
  std::string text;
  // The host sees the general code -1, not the library's own -103; the message is what identifies
  // the library error.
  EXPECT_EQ(Improve(QN_PIXEL_FORMAT_MONO8, 8, 8, px.data(), out.data(), &text), -1);
  EXPECT_EQ(text, "{LM_NOT_ENOUGH_SYSTEM_MEMORY}");
  rec.Heal("LmMonoImgProcess");
  // The same processor is used again, so a failed call must leave its handle, buffers and locks in
  // a usable state.
  EXPECT_EQ(Improve(QN_PIXEL_FORMAT_MONO8, 8, 8, px.data(), out.data()), 0) << "serves the next call";
}

// Every format family flips: the result's lines are the straight result's, bottom up.
TEST_F(ImageProcess, FlipGivesTheStraightResultUpsideDownInEveryFamily) {
  const uint16_t w = 8, h = 6;
  struct Case {
    uint32_t format;
    size_t srcBytes, dstBytes;
  };
  const Case cases[] = {{QN_PIXEL_FORMAT_MONO8, 1, 1},          {QN_PIXEL_FORMAT_MONO16, 2, 1},
                        {QN_PIXEL_FORMAT_BAYER_RG8, 1, 3},      {QN_PIXEL_FORMAT_BAYER_GB16, 2, 3},
                        {QN_PIXEL_FORMAT_BGR8, 3, 3},           {QN_PIXEL_FORMAT_RGB8, 3, 3},
                        {QN_PIXEL_FORMAT_YUV422_8_UYVY, 2, 3}, {QN_PIXEL_FORMAT_YUV422_8, 2, 3}};
  for (const Case& t : cases) {
    // Using the format as seed gives each one its own picture. Both runs below read the same
    // source, so only the flip can make them differ.
    std::vector<uint8_t> px = Pattern(size_t(w) * h * t.srcBytes, t.format);
    // Mono16 and BayerGB16 hold 16-bit samples, so their high bytes are cleared to fit the 8
    // selected bits. The YUV formats also take two bytes per pixel, but those are separate 8-bit
    // values and must stay as they are.
    if (t.srcBytes == 2 && (t.format == QN_PIXEL_FORMAT_MONO16 || t.format == QN_PIXEL_FORMAT_BAYER_GB16)) {
      for (size_t i = 1; i < px.size(); i += 2) px[i] = 0;  // 8 valid bits
    }
    const size_t nLine = size_t(w) * t.dstBytes;
    std::vector<uint8_t> straight(nLine * h), flipped(nLine * h);
    Own().EnableFlip(false);
    ASSERT_EQ(Improve(t.format, w, h, px.data(), straight.data()), 0) << t.format;
    Own().EnableFlip(true);
    ASSERT_EQ(Improve(t.format, w, h, px.data(), flipped.data()), 0) << t.format;
    for (uint16_t y = 0; y < h; ++y) {
      EXPECT_EQ(std::memcmp(&flipped[y * nLine], &straight[(h - 1 - y) * nLine], nLine), 0)
          << std::hex << t.format << std::dec << " line " << y;
    }
  }
}

// The colour record carries the combined table and each switch in its own field.
TEST_F(ImageProcess, ColourRecordCarriesTheTableAndEachSwitchInItsPlace) {
  RecordingLumexa rec;
  std::vector<uint8_t> px = Pattern(64), out(64 * 3);
  struct Case {
    bool bImprove1, bColourImprove, bImprove2, bAccelerate, bFlip;
  };
  // Five rows set a single switch each, so two exchanged fields would show; a test with all
  // switches on could not tell them apart. The last row checks that they also work together.
  const Case cases[] = {{true, false, false, false, false}, {false, true, false, false, false},
                        {false, false, true, false, false}, {false, false, false, true, false},
                        {false, false, false, false, true}, {true, true, true, true, true}};
  for (const Case& t : cases) {
    Own().SetImproveFlag1(t.bImprove1);
    Own().SetColorImproveFlag(t.bColourImprove);
    Own().SetImproveFlag2(t.bImprove2);
    CodeOf([&] { Own().EnableAccelerate(t.bAccelerate); });  // refused where the processor lacks it
    Own().EnableFlip(t.bFlip);
    // Reads back what the set really holds, because the request above may have been refused. On a
    // processor without support the record is then expected to carry 0.
    const bool bAccelerate = Own().IsAccelerate();
    ASSERT_EQ(Improve(QN_PIXEL_FORMAT_BAYER_RG8, 8, 8, px.data(), out.data()), 0);
    const LmColorProcessRecord c = rec.LastColor();
    EXPECT_EQ(c.bImproveFlag1, t.bImprove1 ? 1 : 0);
    EXPECT_EQ(c.bColorImproveFlag, t.bColourImprove ? 1 : 0);
    EXPECT_EQ(c.bImproveFlag2, t.bImprove2 ? 1 : 0);
    EXPECT_EQ(c.bAccelerate, bAccelerate ? 1 : 0);
    EXPECT_EQ(c.bFlip, t.bFlip ? 1 : 0);
    // As for mono images, the record must point to the set's own table. The null check that
    // follows keeps two null pointers from counting as a match.
    EXPECT_EQ(c.pLutBuffer, Own().GetLutBufferMonoBayer());
    ASSERT_NE(c.pLutBuffer, nullptr);
    EXPECT_EQ(c.nLutLength, Own().GetLutLength());
  }
}

// One processor and one parameter set shared by threads that improve mono, Bayer and RGB
// images while others change the set's tables: the locks keep every table alive and whole
// while the library reads it (ThreadSanitizer and AddressSanitizer see the contrary).
TEST(ImageProcessThreads, SharedProcessorAndSetUnderConcurrentChanges) {
  CQNImageProcess shared;
  QNSmartPtr<IImageProcessConfig> cfg(new CImageProcessConfig(0));
  const uint16_t w = 32, h = 16;
  const std::vector<uint8_t> px = Pattern(size_t(w) * h * 3);
  // Worker threads only count failures, and the result is checked once they have all finished.
  std::atomic<int> nFailures{0};
  std::vector<std::thread> threads;
  const uint32_t formats[] = {QN_PIXEL_FORMAT_MONO8, QN_PIXEL_FORMAT_MONO16, QN_PIXEL_FORMAT_BAYER_RG8,
                              QN_PIXEL_FORMAT_BGR8};
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop variable changes while the threads run.
    // Everything else is captured by reference and outlives the threads, since they are joined
    // before the function ends.
    threads.emplace_back([&, i] {
      CQNImageProcess own;
      // Threads with an even index share one processor, and the others use their own. This tests
      // calls that compete for the processor as well as calls that meet only at the parameter set.
      CQNImageProcess& proc = i % 2 == 0 ? shared : own;
      // Each thread writes to its own output, so the shared objects are the processor, the set and
      // the source, which is only read.
      std::vector<uint8_t> out(size_t(w) * h * 3);
      for (int n = 0; n < 60; ++n) {
        // Threads 0 and 1 begin with Mono8, 2 and 3 with Mono16, and so on. Each moves to the next
        // format on every pass, so its 60 passes use each of the four formats 15 times.
        QN_IMAGE_INFO info{const_cast<uint8_t*>(px.data()), w, h, formats[(i / 2 + n) % 4]};
        if (CodeOf([&] { proc.ImageImprovment(&info, out.data(), cfg); }) != 0) ++nFailures;
      }
    });
  }
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      for (int n = 0; n < 60; ++n) {
        // CodeOf turns an exception into a code. An exception that escaped a thread function would
        // end the whole process through std::terminate.
        const int nCode = CodeOf([&] {
          switch (i) {
            // All values stay within the accepted ranges (contrast and lightness 0 to 19, gamma
            // 1.0 to 1.9), so any code other than 0 is a real failure and not a refused argument.
            case 0: cfg->SetContrastParam(n % 20); break;
            case 1: cfg->SetGammaParam(1.0 + (n % 10) / 10.0); break;
            default: cfg->SetLightnessParam(n % 20); cfg->EnableFlip(n % 2 == 0); break;
          }
        });
        if (nCode != 0) ++nFailures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(nFailures, 0);
}

}  // namespace
