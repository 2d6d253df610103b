// The image record on hand-packed frames: filling, conversions and their caches, the
// improvement and its run-due test, geometry and payload bounds.
#include "ImageData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "../imagetools/RecordingLumexa.h"
#include "FrameMemoryPool.h"
#include "ImageProcessConfig.h"
#include "NimbraException.h"
#include "PublicCode.h"
#include "QnException.h"

namespace {

using lmtest::RecordingLumexa;


// A record of the given kind showing pixels (kept by the caller for kinds 3 and 4).
void Fill(CImageData& r, uint32_t format, uint64_t w, uint64_t h, std::vector<uint8_t>& pixels,
          uint64_t payload = 0) {
  r.SetStatus(0);
  r.SetFrameID(7);
  r.SetHeight(h);
  // A payload of 0 stands for the size of the vector; another value declares a size that differs
  // from the bytes present, such as 7 for an 8-byte image.
  r.SetPayloadSize(payload != 0 ? payload : pixels.size());
  r.SetPixelFormat(format);
  r.SetTimeStamp(9);
  r.SetWidth(w);
  // The buffer goes in last: a record that copies can only know how many bytes to take from the
  // payload size set before.
  r.SetBuffer(pixels.data());
}

TEST(ImageData, NewRecordAndTheSettersRefusals) {
  CImageData r(CImageData::TYPE_GETIMAGE);
  EXPECT_EQ(r.GetStatus(), -1);
  EXPECT_EQ(r.GetPayloadSize(), 0u);
  EXPECT_EQ(r.GetBuffer(), nullptr);
  EXPECT_EQ(r.GetUserPointer(), nullptr);
  r.SetPayloadSize(5);
  // A refused setter must leave the record as it was, so the 5 set before is read back after the 0
  // is rejected.
  EXPECT_THROW(r.SetPayloadSize(0), CUnexpectedError);
  EXPECT_EQ(r.GetPayloadSize(), 5u);
  EXPECT_THROW(r.SetBuffer(nullptr), CUnexpectedError);
  // The constructor accepts the unknown kind 7 and the error comes only from SetBuffer. The
  // payload size is set first, and the description is compared, so that no other CUnexpectedError
  // can pass for this one.
  CImageData bad(7);
  uint8_t px[5] = {};
  bad.SetPayloadSize(5);
  try {
    bad.SetBuffer(px);
    ADD_FAILURE();
  } catch (const CUnexpectedError& e) {
    EXPECT_EQ(e.GetDescription(), "ImageData type is error");
  }
}

TEST(ImageData, KindTwoCopiesKindsThreeAndFourShowTheProducersMemory) {
  std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6};
  CImageData copy(CImageData::TYPE_GETIMAGE), shown(CImageData::TYPE_POOL);
  Fill(copy, QN_PIXEL_FORMAT_MONO8, 3, 2, px);
  Fill(shown, QN_PIXEL_FORMAT_MONO8, 3, 2, px);
  // Changing the source after both fills tells the kinds apart: the copy still reads 1, while the
  // other record returns the address of the vector itself.
  px[0] = 99;
  EXPECT_EQ(static_cast<uint8_t*>(copy.GetBuffer())[0], 1);
  EXPECT_EQ(shown.GetBuffer(), px.data());
}

TEST(ImageData, Raw8IsCachedPerFrameAndValidBits) {
  // Mono12, 2 x 2, little-endian words.
  std::vector<uint8_t> px = {0x10, 0x00, 0x20, 0x01, 0xFF, 0x0F, 0x00, 0x08};
  CImageData r(CImageData::TYPE_CALLBACK);
  Fill(r, QN_PIXEL_FORMAT_MONO12, 2, 2, px);
  RecordingLumexa rec;
  // Bits 4 to 11 are the word shifted right by four: 0x0010 gives 0x01, 0x0120 gives 0x12, 0x0FFF
  // gives 0xFF and 0x0800 gives 0x80.
  auto* p = static_cast<uint8_t*>(r.ConvertToRaw8(QN_BIT_4_11));
  EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{0x01, 0x12, 0xFF, 0x80}));
  EXPECT_EQ(r.ConvertToRaw8(QN_BIT_4_11), p);
  EXPECT_EQ(rec.Count("LmConvert"), 1u) << "the second request is the cache";
  // Same frame, other bits: the cached bytes were made for bits 4 to 11 and cannot answer this
  // request, so the count rises to two.
  r.ConvertToRaw8(QN_BIT_2_9);
  EXPECT_EQ(rec.Count("LmConvert"), 2u);
  Fill(r, QN_PIXEL_FORMAT_MONO12, 2, 2, px);  // a new frame of the same size
  EXPECT_EQ(r.ConvertToRaw8(QN_BIT_2_9), p) << "buffers kept";
  EXPECT_EQ(rec.Count("LmConvert"), 3u) << "but converted again";
  std::string text;
  EXPECT_EQ(CodeOf([&] { r.ConvertToRaw8(QN_BIT_5_12); }, &text), -5);
  EXPECT_EQ(text.size(), 200u);  // the 198-character message in braces
}

TEST(ImageData, Raw8RefusalsByFormatAndGeometry) {
  struct Case {
    uint32_t format;
    uint64_t w, h, payload;
    int code;
    const char* text;
  };
  const uint64_t kUnreported = std::numeric_limits<uint64_t>::max();
  // The geometry rows differ in one step each. 4 x 2 at one byte a pixel needs 8 bytes against a
  // payload of 7. 70000 x 70000 is 4,900,000,000, more than 32 bits can hold, and must still be
  // refused; its null text leaves the wording of that message unchecked.
  const Case cases[] = {
      {QN_PIXEL_FORMAT_RGB8, 2, 2, 12, -1, "{The current format conversion is not supported}"},
      {0x02300000, 2, 2, 12, -1, "{Unexpected QN_PIXEL_FORMAT_ENTRY item}"},
      {QN_PIXEL_FORMAT_MONO8, 0, 2, 4, -1, "{Buffer length should not be zero}"},
      {QN_PIXEL_FORMAT_MONO8, kUnreported, 2, 4, -11, "{The frame's width or height was not reported}"},
      {QN_PIXEL_FORMAT_MONO8, 4, 2, 7, -11, "{Image size 8 bytes exceeds the payload size 7}"},
      {QN_PIXEL_FORMAT_MONO8, 70000, 70000, 8, -11, nullptr},
  };
  for (const Case& t : cases) {
    // Sixteen bytes cover the largest payload in the table, 12, so a refusal comes from the
    // declared values and not from the memory behind them.
    std::vector<uint8_t> px(16);
    CImageData r(CImageData::TYPE_POOL);
    Fill(r, t.format, t.w, t.h, px, t.payload);
    std::string text;
    EXPECT_EQ(CodeOf([&] { r.ConvertToRaw8(QN_BIT_0_7); }, &text), t.code) << t.format << " " << t.w;
    if (t.text != nullptr) {
      EXPECT_EQ(text, t.text);
    }
  }
}

TEST(ImageData, AShortDeepFrameIsBoundedByItsPayload) {
  std::vector<uint8_t> px(8);
  CImageData r(CImageData::TYPE_POOL);
  // Four Mono12 pixels take two bytes each, 8 in all, but only 7 are declared. Unlike the short
  // Mono8 frame above, this one gets as far as the library, which refuses it.
  Fill(r, QN_PIXEL_FORMAT_MONO12, 2, 2, px, 7);
  RecordingLumexa rec;
  std::string text;
  EXPECT_EQ(CodeOf([&] { r.ConvertToRaw8(QN_BIT_0_7); }, &text), -1);
  EXPECT_EQ(text, "{LM_PARAMETER_OUT_OF_BOUND}");
  // The third argument of the last call shows that the library was given the declared 7 and not
  // the 8 computed from the geometry; with 8 it could not have noticed the short frame.
  EXPECT_EQ(rec.Calls().back().args[2], "7");
}

TEST(ImageData, Rgb24OfRgb8IsACopyOrTheLinesReversed) {
  std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6};  // 1 x 2
  CImageData r(CImageData::TYPE_POOL);
  Fill(r, QN_PIXEL_FORMAT_RGB8, 1, 2, px);
  RecordingLumexa rec;
  // The pixels already have the target layout, so no library call is expected. With a width of 1 a
  // line is one 3-byte pixel: the flip swaps the two triples and keeps the byte order inside them.
  auto* p = static_cast<uint8_t*>(r.ConvertToRGB24(QN_BIT_0_7, 0, false));
  EXPECT_EQ(std::vector<uint8_t>(p, p + 6), px);
  p = static_cast<uint8_t*>(r.ConvertToRGB24(QN_BIT_0_7, 0, true));
  EXPECT_EQ(std::vector<uint8_t>(p, p + 6), (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
  EXPECT_TRUE(rec.Calls().empty());
  // An 8-bit channel ends at bit 7, so a request for bits 1 to 8 is refused even though this path
  // converts nothing.
  EXPECT_EQ(CodeOf([&] { r.ConvertToRGB24(QN_BIT_1_8, 0, true); }), -5);
}

TEST(ImageData, Rgb24CacheKeysAreValidBitsInterpolationAndFlip) {
  std::vector<uint8_t> px(4 * 4);
  CImageData r(CImageData::TYPE_POOL);
  Fill(r, QN_PIXEL_FORMAT_BAYER_RG8, 4, 4, px);
  RecordingLumexa rec;
  r.ConvertToRGB24(QN_BIT_0_7, 0, false);
  r.ConvertToRGB24(QN_BIT_0_7, 0, false);
  r.ConvertToRGB24(QN_BIT_0_7, 1, false);
  r.ConvertToRGB24(QN_BIT_0_7, 1, true);
  // Four requests, three conversions: the second repeats the first, the third changes the
  // interpolation and the fourth only the flip.
  EXPECT_EQ(rec.Count("LmConvert"), 3u);
  const std::vector<std::string> order = {"LmGetBufferSizeForConversion", "LmGetBufferSizeForConversion",
                                          "LmSetValidBits", "LmSetInterpolationType", "LmSetDstFormat", "LmConvert"};
  const std::vector<std::string> names = rec.Names();
  // Only the first six calls are compared, those of the first conversion. The settings have to
  // reach the converter before LmConvert, which works with whatever is set at that moment.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 6), order);
}

TEST(ImageData, AFailedConversionNeverLeavesACurrentLookingResult) {
  std::vector<uint8_t> px(4 * 4);
  CImageData r(CImageData::TYPE_GETIMAGE);
  Fill(r, QN_PIXEL_FORMAT_BAYER_RG8, 4, 4, px);
  RecordingLumexa rec;
  r.ConvertToRGB24(QN_BIT_0_7, 0, false);
  rec.Fail("LmConvert", -103);
  // Interpolation 2 misses the cache, so this request reaches the failing library call. The buffer
  // it was to fill is the one that held the first result, which is why the first request is
  // repeated below.
  EXPECT_EQ(CodeOf([&] { r.ConvertToRGB24(QN_BIT_0_7, 2, false); }), -1);
  rec.Heal("LmConvert");
  // Emptying the log restarts the count, so the one LmConvert expected next can only come from the
  // repeated request.
  rec.Clear();
  r.ConvertToRGB24(QN_BIT_0_7, 0, false);
  EXPECT_EQ(rec.Count("LmConvert"), 1u) << "the old keys match, but the buffer was overwritten";
}

class Improvement : public ::testing::Test {
 protected:
  // The test framework builds a new fixture object for each test, so a switch changed on this set
  // in one test does not carry over to the next. Its colour-correction value is 0.
  QNSmartPtr<IImageProcessConfig> cfg{new CImageProcessConfig(0)};
};

TEST_F(Improvement, ARepeatedRunOnTheSameFrameCostsNothingUntilAComparedValueChanges) {
  std::vector<uint8_t> px(8 * 4);
  // The values run from 0 to 217 without wrapping, so the four lines all differ and a flipped
  // image cannot look like a straight one.
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7);
  CImageData r(CImageData::TYPE_CALLBACK);
  Fill(r, QN_PIXEL_FORMAT_MONO8, 8, 4, px);
  RecordingLumexa rec;
  void* first = r.ImageProcess(cfg);
  EXPECT_EQ(rec.Count("LmMonoImgProcess"), 1u);
  rec.Clear();
  EXPECT_EQ(r.ImageProcess(cfg), first);
  EXPECT_TRUE(rec.Calls().empty()) << "nothing runs";
  cfg->EnableAccelerate(false);
  EXPECT_EQ(r.ImageProcess(cfg), first);
  EXPECT_TRUE(rec.Calls().empty()) << "acceleration is not compared";
  // The flip default is on: the last line first; switched off, the other way round.
  std::vector<uint8_t> flipped(static_cast<uint8_t*>(first), static_cast<uint8_t*>(first) + 32);
  cfg->EnableFlip(false);
  rec.Clear();
  auto* straight = static_cast<uint8_t*>(r.ImageProcess(cfg));
  EXPECT_EQ(rec.Count("LmMonoImgProcess"), 1u);
  // A line is 8 bytes, so byte 24 begins the last of the four flipped lines. That line must equal
  // the first line of the straight image. The flipped image was copied beforehand because the new
  // run may write to the same buffer.
  EXPECT_EQ(std::memcmp(straight, &flipped[24], 8), 0);
  Fill(r, QN_PIXEL_FORMAT_MONO8, 8, 4, px);  // new frame
  rec.Clear();
  r.ImageProcess(cfg);
  EXPECT_EQ(rec.Count("LmMonoImgProcess"), 1u) << "a new frame always runs";
}

TEST_F(Improvement, ChangedColoursNeverReturnTheOldBayerImage) {
  std::vector<uint8_t> px(8 * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(40 + i * 5);
  CImageData r(CImageData::TYPE_GETIMAGE);
  Fill(r, QN_PIXEL_FORMAT_BAYER_RG8, 8, 4, px);
  RecordingLumexa rec;
  r.ImageProcess(cfg);
  EXPECT_GE(rec.Count("LmCalcCCParam"), 1u) << "the record's own coefficients";
  rec.Clear();
  r.ImageProcess(cfg);
  EXPECT_TRUE(rec.Calls().empty());
  // Another correction value: a parameter set of another device.
  QNSmartPtr<IImageProcessConfig> other(new CImageProcessConfig(int64_t(0x10) << 14));
  // The frame is not refilled from here on, so each further run in this test is due to a changed
  // parameter alone.
  rec.Clear();
  r.ImageProcess(other);
  EXPECT_EQ(rec.Count("LmColorImgProcess"), 1u);
  // The user matrix and its switch.
  QN_COLOR_MATRIX m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 2}}};
  // The matrix is the identity except for a 2 in its last place. Both it and its switch are set
  // before the next run, which therefore has to pick up the two changes together.
  other->SetUserCCParam(m);
  other->EnableUserCCParam(true);
  rec.Clear();
  r.ImageProcess(other);
  EXPECT_EQ(rec.Count("LmColorImgProcess"), 1u);
  EXPECT_EQ(rec.Count("LmCalcUserCCParam"), 2u) << "the record's new coefficients and its private set's";
  rec.Clear();
  r.ImageProcess(other);
  EXPECT_TRUE(rec.Calls().empty());
  // Only the sharpening changed: the length and coefficient caches stay.
  other->SetSharpenParam(1.0);
  rec.Clear();
  r.ImageProcess(other);
  EXPECT_EQ(rec.Count("LmColorImgProcess"), 1u);
  // A run caused by sharpening alone does not need new coefficients, but the record passed to the
  // library must still point to the cached ones.
  EXPECT_EQ(rec.LastColor().pCCParamBuffer != nullptr, true);
}

TEST_F(Improvement, ForeignEmptyAndRefusedParameterSets) {
  std::vector<uint8_t> px(16);
  CImageData r(CImageData::TYPE_GETIMAGE);
  Fill(r, QN_PIXEL_FORMAT_MONO8, 4, 4, px);
  QNSmartPtr<IImageProcessConfig> empty;
  std::string text;
  EXPECT_EQ(CodeOf([&] { r.ImageProcess(empty); }, &text), -5);
  EXPECT_EQ(text, "{NULL pointer dereferenced}");
  // Bits 1 to 8 do not exist in a Mono8 frame. The set accepts the value, since it does not know
  // the format, and the refusal comes when the two meet in ImageProcess.
  cfg->SetValidBits(QN_BIT_1_8);
  EXPECT_EQ(CodeOf([&] { r.ImageProcess(cfg); }), -5);
}

TEST_F(Improvement, AnRgb8FrameAndItsBgr8TwinGiveOneResult) {
  // This correction adds half of blue to red, so it treats the two channels differently. If red
  // and blue were mistaken for each other in one of the formats, the results would no longer
  // match.
  QNSmartPtr<IImageProcessConfig> asym(new CImageProcessConfig(int64_t(0x10) << 14));
  const uint64_t w = 4, h = 3;
  std::vector<uint8_t> rgb(3 * w * h), bgr(rgb.size());
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(17 + i * 11);
  // The outer bytes of each pixel change places: the first pixel 17, 28, 39 becomes 39, 28, 17.
  for (size_t i = 0; i < rgb.size(); i += 3) {
    bgr[i] = rgb[i + 2];
    bgr[i + 1] = rgb[i + 1];
    bgr[i + 2] = rgb[i];
  }
  for (bool flip : {true, false}) {
    asym->EnableFlip(flip);
    // New records for each flip setting, so neither result can come from the pass before.
    CImageData a(CImageData::TYPE_GETIMAGE), b(CImageData::TYPE_GETIMAGE);
    Fill(a, QN_PIXEL_FORMAT_RGB8, w, h, rgb);
    Fill(b, QN_PIXEL_FORMAT_BGR8, w, h, bgr);
    auto* pa = static_cast<uint8_t*>(a.ImageProcess(asym));
    auto* pb = static_cast<uint8_t*>(b.ImageProcess(asym));
    EXPECT_EQ(std::memcmp(pa, pb, rgb.size()), 0) << "flip " << flip;
  }
}

TEST_F(Improvement, ImprovementMarksTheConversionsItOverwritesStale) {
  std::vector<uint8_t> px(2 * 8 * 4);
  CImageData r(CImageData::TYPE_GETIMAGE);
  Fill(r, QN_PIXEL_FORMAT_MONO12, 8, 4, px);
  RecordingLumexa rec;
  r.ConvertToRaw8(QN_BIT_0_7);
  // The improvement reuses the buffer that ConvertToRaw8 filled. Frame and valid bits still match
  // afterwards, so without a stale mark the next request would hand out the improvement's bytes as
  // a conversion.
  r.ImageProcess(cfg);
  rec.Clear();
  r.ConvertToRaw8(QN_BIT_0_7);
  EXPECT_EQ(rec.Count("LmConvert"), 1u) << "converted again, not the improvement's data";
}

// A copied record's handle serves the next record of its stream: reset to a new handle's
// settings after a conversion, given back without a library call when it converted nothing.
TEST(ImageData, ARecordsHandleGoesBackToItsPoolResetOnlyWhenItConverted) {
  auto pool = std::make_shared<CFrameMemoryPool>();
  std::vector<uint8_t> px(4 * 4 * 2, 0xFF);  // Mono10
  RecordingLumexa rec;
  size_t nBefore = 0;
  {
    CImageData r(CImageData::TYPE_GETIMAGE, pool);
    Fill(r, QN_PIXEL_FORMAT_MONO10, 4, 4, px);
    ASSERT_NE(r.ConvertToRaw8(QN_BIT_2_9), nullptr);
    // Taken while the record is still alive, so the calls logged after this index are those its
    // destruction makes.
    nBefore = rec.Calls().size();
  }
  const std::vector<lmtest::LmCall> calls = rec.Calls();
  std::vector<std::string> reset;
  // The last argument is the value being set; the handle argument before it is left out of the
  // comparison.
  for (size_t n = nBefore; n < calls.size(); ++n) reset.push_back(calls[n].name + " " + calls[n].args.back());
  EXPECT_EQ(reset, (std::vector<std::string>{"LmSetInterpolationType 0", "LmSetValidBits 0"}));
  {
    CImageData r(CImageData::TYPE_GETIMAGE, pool);
    EXPECT_EQ(rec.Count("LmCreateConverter"), 1u) << "the first record's handle serves the next";
    nBefore = rec.Calls().size();
  }
  EXPECT_EQ(rec.Calls().size(), nBefore) << "a handle that converted nothing goes back as it is";
}

// A handle whose reset fails is destroyed, not kept: the next record gets a new one.
TEST(ImageData, ARecordsHandleThatDoesNotResetIsDestroyed) {
  auto pool = std::make_shared<CFrameMemoryPool>();
  std::vector<uint8_t> px(4 * 4 * 2, 0xFF);  // Mono10
  RecordingLumexa rec;
  {
    CImageData r(CImageData::TYPE_GETIMAGE, pool);
    Fill(r, QN_PIXEL_FORMAT_MONO10, 4, 4, px);
    ASSERT_NE(r.ConvertToRaw8(QN_BIT_2_9), nullptr);
    // Set after the conversion, which needs LmSetValidBits itself. The failure then first strikes
    // when the record is destroyed at the end of this block and its handle is reset.
    rec.Fail("LmSetValidBits", -1);
  }
  EXPECT_EQ(rec.Count("LmDestroyConverter"), 1u);
  CImageData r(CImageData::TYPE_GETIMAGE, pool);
  EXPECT_EQ(rec.Count("LmCreateConverter"), 2u) << "the failed handle did not serve the next record";
}

// A dropped record's pixel memory serves the next record of its stream when the frame size is
// the same, and a record of another size gets memory of its own: every copy holds its frame.
TEST(ImageData, ARecordsPixelMemoryGoesBackToItsPoolForFramesOfItsSize) {
  auto pool = std::make_shared<CFrameMemoryPool>();
  struct Step {
    uint64_t nHeight;
    bool bSameMemory;  // as the record dropped just before
  };
  // Heights 4 and 16 at width 8 make frames of 32 and 128 bytes. The second and fourth steps
  // repeat the size before them and get its memory; the third and fifth change it and must not.
  const Step steps[] = {{4, false}, {4, true}, {16, false}, {16, true}, {4, false}};
  const void* pLast = nullptr;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.nHeight);
    std::vector<uint8_t> px(8 * step.nHeight);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7 + step.nHeight);
    // Declared inside the loop, the record is destroyed at the end of each pass, which gives its
    // memory back before the next record asks for some.
    CImageData r(CImageData::TYPE_GETIMAGE, pool);
    Fill(r, QN_PIXEL_FORMAT_MONO8, 8, step.nHeight, px);
    // the page offset of the copy follows the source's, so compare the pages
    const auto page = [](const void* p) { return reinterpret_cast<uintptr_t>(p) / kFramePage; };
    // The first pass has no predecessor to compare with. Later, pLast refers to memory already
    // given back, so only its address is used and it is not read.
    if (pLast != nullptr) {
      EXPECT_EQ(page(r.GetBuffer()) == page(pLast), step.bSameMemory);
    }
    ASSERT_EQ(std::memcmp(r.GetBuffer(), px.data(), px.size()), 0);
    pLast = r.GetBuffer();
  }
}

TEST(ImageDataLayout, BayerCodesOfTheRecordsFormat) {
  const std::pair<uint32_t, uint32_t> cases[] = {{QN_PIXEL_FORMAT_BAYER_RG10P, 1},
                                                 {QN_PIXEL_FORMAT_BAYER_GB16, 2},
                                                 {QN_PIXEL_FORMAT_BAYER_GR8, 3},
                                                 {QN_PIXEL_FORMAT_BAYER_BG14P, 4},
                                                 {QN_PIXEL_FORMAT_MONO8, 0}};
  for (const auto& c : cases) {
    CImageData r(CImageData::TYPE_POOL);
    // The format is all that is set, since the code depends on nothing else: RG, GB, GR and BG
    // give 1 to 4 whatever the depth or packing, and a format without a Bayer pattern gives 0.
    r.SetPixelFormat(c.first);
    EXPECT_EQ(r.__GetBayerLayout(), c.second);
  }
}

}  // namespace
