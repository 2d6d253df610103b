// The pixel-format converter: lazy handle, settings kept only once accepted, size queries,
// conversions of raw buffers and records, bounds, and one handle for many threads.
#include "QNImageFormatConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "FakeImage.h"
#include "NimbraException.h"
#include "PublicCode.h"
#include "RecordingLumexa.h"
#include "TraceCapture.h"

namespace {

using lmtest::RecordingLumexa;


TEST(FormatConvert, NewConverterReportsItsDefaultsAndCreatesTheHandleOnlyWhenAsked) {
  RecordingLumexa rec;
  {
    CQNImageFormatConvert c;
    EXPECT_EQ(c.GetYStep(), 0.0);
    EXPECT_EQ(c.Get3DCalibParam(), nullptr);
    EXPECT_TRUE(rec.Calls().empty());
  }
  EXPECT_TRUE(rec.Calls().empty()) << "nothing to destroy";
  {
    CQNImageFormatConvert c;
    EXPECT_EQ(c.GetAlphaValue(), 255);
    EXPECT_EQ(c.GetInterpolationType(), 0);
    EXPECT_EQ(c.GetValidBits(), QN_BIT_0_7);
    EXPECT_EQ(rec.Names(), std::vector<std::string>{"LmCreateConverter"});
  }
  EXPECT_EQ(rec.Count("LmDestroyConverter"), 1u);
}

TEST(FormatConvert, SettersRefuseOutOfRangeWithoutTheLibraryAndKeepTheOldValue) {
  CQNImageFormatConvert c;
  c.SetAlphaValue(255);
  c.SetAlphaValue(0);
  c.SetValidBits(QN_BIT_8_15);
  RecordingLumexa rec;
  struct Case {
    const char* name;
    std::function<void()> fn;
  };
  int dummy = 0;
  const Case cases[] = {
      {"alpha 256", [&] { c.SetAlphaValue(256); }},
      {"alpha -1", [&] { c.SetAlphaValue(-1); }},
      {"valid bits 9", [&] { c.SetValidBits(static_cast<QN_VALID_BIT_LIST>(9)); }},
      {"valid bits -1", [&] { c.SetValidBits(static_cast<QN_VALID_BIT_LIST>(-1)); }},
      {"null 3D block", [&] { c.Set3DCalibParam(nullptr, 4); }},
      {"3D count above 32 bits", [&] { c.Set3DCalibParam(&dummy, uint64_t{1} << 32); }},
  };
  for (const Case& t : cases) {
    std::string text;
    EXPECT_EQ(CodeOf(t.fn, &text), -5) << t.name;
    EXPECT_EQ(text, "{LM_PARAMETER_OUT_OF_BOUND}") << t.name;
  }
  EXPECT_TRUE(rec.Calls().empty());
  EXPECT_EQ(c.GetAlphaValue(), 0);
  EXPECT_EQ(c.GetValidBits(), QN_BIT_8_15);
  EXPECT_EQ(c.Get3DCalibParam(), nullptr);
}

TEST(FormatConvert, ALibraryRefusalKeepsTheSettingAndItsName) {
  CQNImageFormatConvert c;
  c.SetDstFormat(QN_PIXEL_FORMAT_BGR8);
  std::string text;
  EXPECT_EQ(CodeOf([&] { c.SetDstFormat(QN_PIXEL_FORMAT_MONO12); }, &text), -1);
  EXPECT_EQ(text, "{LM_STATUS_NOT_SUPPORTED}");
  EXPECT_EQ(c.GetBufferSizeForConversion(4, 2), 24) << "BGR8 still in use";
  EXPECT_EQ(CodeOf([&] { c.SetYStep(std::numeric_limits<double>::quiet_NaN()); }), -1);
  EXPECT_EQ(c.GetYStep(), 0.0);
  c.SetYStep(-2.5);
  EXPECT_EQ(c.GetYStep(), -2.5);
  float block[4] = {1, 2, 3, 4};
  c.Set3DCalibParam(block, 4);
  EXPECT_EQ(c.Get3DCalibParam(), block);
}

TEST(FormatConvert, SizeQueryHandsTheDestinationFormatKnownToTheConverter) {
  RecordingLumexa rec;
  CQNImageFormatConvert c;
  EXPECT_EQ(CodeOf([&] { c.GetBufferSizeForConversion(4, 2); }), -1) << "format 0 is the library's to refuse";
  c.SetDstFormat(QN_PIXEL_FORMAT_RGB8);
  EXPECT_EQ(c.GetBufferSizeForConversion(4, 2), 24);
  QNSmartPtr<IImageData> bayer(new FakeImage(QN_PIXEL_FORMAT_BAYER_RG8, 4, 2, std::vector<uint8_t>(8)));
  EXPECT_EQ(c.GetBufferSizeForConversion(bayer), 24) << "the colour size, not the payload";
  const std::vector<lmtest::LmCall> calls = rec.Calls();
  std::vector<std::string> formats;
  for (const auto& call : calls) {
    if (call.name == "LmGetBufferSizeForConversion") formats.push_back(call.args[1]);
  }
  EXPECT_EQ(formats, (std::vector<std::string>{"0", "35127316", "35127316"}));
}

TEST(FormatConvert, EmptyRecordIsRefusedAndTheReferenceCountRestored) {
  CQNImageFormatConvert c;
  QNSmartPtr<IImageData> empty;
  std::string text;
  uint8_t out[8];
  EXPECT_EQ(CodeOf([&] { c.Convert(empty, out, sizeof out, false); }, &text), -5);
  EXPECT_EQ(text, "{NULL pointer dereferenced}");
  EXPECT_EQ(CodeOf([&] { c.GetBufferSizeForConversion(empty); }), -5);
  EXPECT_EQ(*empty.getUse(), 1);
}

TEST(FormatConvert, ConvertsARecordAndRefusesOneShorterThanItsImage) {
  CQNImageFormatConvert c;
  c.SetDstFormat(QN_PIXEL_FORMAT_BGR8);
  // RGB8 2x1: R,G,B of two pixels.
  auto* image = new FakeImage(QN_PIXEL_FORMAT_RGB8, 2, 1, {1, 2, 3, 4, 5, 6});
  QNSmartPtr<IImageData> rgb(image);
  uint8_t out[6] = {};
  c.Convert(rgb, out, sizeof out, false);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
  image->SetPayload(5);
  RecordingLumexa rec;
  std::string text;
  EXPECT_EQ(CodeOf([&] { c.Convert(rgb, out, sizeof out, false); }, &text), -1);
  EXPECT_EQ(text, "{LM_PARAMETER_OUT_OF_BOUND}");
  ASSERT_EQ(rec.Count("LmConvert"), 1u);
  EXPECT_EQ(rec.Calls().back().args[2], "5") << "the payload bounds the source";
}

TEST(FormatConvert, SizesBeyondTheLibrarysArgumentsAreRefusedOrBounded) {
  CQNImageFormatConvert c;
  c.SetDstFormat(QN_PIXEL_FORMAT_MONO8);
  uint8_t src[4] = {}, dst[4] = {};
  const uint64_t big = uint64_t{1} << 32;
  RecordingLumexa rec;
  EXPECT_EQ(CodeOf([&] { c.GetBufferSizeForConversion(big + 2, 2); }), -5);
  EXPECT_EQ(CodeOf([&] { c.Convert(src, 2, big + 2, QN_PIXEL_FORMAT_MONO8, dst, 4, false); }), -5);
  EXPECT_TRUE(rec.Calls().empty()) << "never cut to another size";
  c.Convert(src, 2, 2, QN_PIXEL_FORMAT_MONO8, dst, uint64_t{1} << 40, false);
  EXPECT_EQ(rec.Calls().back().args[4], std::to_string(std::numeric_limits<int32_t>::max()));
}

TEST(FormatConvert, AFailingCreationCachesNothingAndTheNextOperationRetries) {
  RecordingLumexa rec;
  rec.Fail("LmCreateConverter", -103);
  CQNImageFormatConvert c;
  std::string text;
  EXPECT_EQ(CodeOf([&] { c.SetAlphaValue(5); }, &text), -1);
  EXPECT_EQ(text, "{LM_NOT_ENOUGH_SYSTEM_MEMORY}");
  EXPECT_EQ(CodeOf([&] { c.GetValidBits(); }), -1);
  EXPECT_EQ(CodeOf([&] { c.SetAlphaValue(300); }), -1) << "the handle's failure comes first";
  rec.Heal("LmCreateConverter");
  EXPECT_EQ(c.GetAlphaValue(), 255);
  c.SetAlphaValue(5);
  EXPECT_EQ(c.GetAlphaValue(), 5);
}

TEST(FormatConvert, ManyThreadsAtFirstUseCreateOneHandle) {
  RecordingLumexa rec;
  CQNImageFormatConvert c;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      try {
        c.SetDstFormat(i % 2 == 0 ? QN_PIXEL_FORMAT_RGB8 : QN_PIXEL_FORMAT_MONO8);
        c.GetBufferSizeForConversion(16, 16);
        c.SetYStep(i);
        c.GetDstFormat();
      } catch (...) {
        ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(rec.Count("LmCreateConverter"), 1u);
}

TEST(FormatConvert, AFailingDestructionIsTracedNotThrown) {
  TraceCapture trace;
  RecordingLumexa rec;
  rec.FailAfterRunning("LmDestroyConverter", -101);
  {
    CQNImageFormatConvert c;
    c.GetAlphaValue();
  }
  EXPECT_EQ(rec.Count("LmDestroyConverter"), 1u);
  const std::vector<std::string> lines = trace.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("CQNImageFormatConvert::~CQNImageFormatConvert"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("LM_PARAMETER_INVALID"), std::string::npos) << lines[0];
}

// A flip writes the straight result's lines bottom up, in both forms of the conversion.
TEST(FormatConvert, FlipGivesTheStraightResultUpsideDown) {
  const uint64_t w = 4, h = 3;
  struct Case {
    QN_PIXEL_FORMAT_ENTRY src, dst;
    uint64_t srcBytes, dstBytes;
  };
  const Case cases[] = {{QN_PIXEL_FORMAT_RGB8, QN_PIXEL_FORMAT_BGR8, 3, 3},
                        {QN_PIXEL_FORMAT_MONO8, QN_PIXEL_FORMAT_MONO8, 1, 1},
                        {QN_PIXEL_FORMAT_MONO8, QN_PIXEL_FORMAT_RGB8, 1, 3},
                        {QN_PIXEL_FORMAT_BAYER_RG8, QN_PIXEL_FORMAT_BGR8, 1, 3}};
  for (const Case& t : cases) {
    CQNImageFormatConvert c;
    c.SetDstFormat(t.dst);
    std::vector<uint8_t> px(w * h * t.srcBytes);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(11 * i + 5);
    const size_t nLine = size_t(w * t.dstBytes);
    for (bool bRecord : {false, true}) {
      std::vector<uint8_t> straight(nLine * h), flipped(nLine * h);
      if (bRecord) {
        QNSmartPtr<IImageData> image(new FakeImage(t.src, w, h, px));
        c.Convert(image, straight.data(), straight.size(), false);
        c.Convert(image, flipped.data(), flipped.size(), true);
      } else {
        c.Convert(px.data(), w, h, t.src, straight.data(), straight.size(), false);
        c.Convert(px.data(), w, h, t.src, flipped.data(), flipped.size(), true);
      }
      // The straight result keeps the source's orientation: its first line is the source's.
      if (t.src == QN_PIXEL_FORMAT_MONO8 && t.dst == QN_PIXEL_FORMAT_MONO8) {
        EXPECT_EQ(straight, px);
      } else if (t.src == QN_PIXEL_FORMAT_RGB8) {
        for (size_t i = 0; i < px.size(); ++i) EXPECT_EQ(straight[i], px[i - i % 3 + 2 - i % 3]) << i;
      }
      EXPECT_NE(std::vector<uint8_t>(straight.begin(), straight.begin() + nLine),
                std::vector<uint8_t>(straight.end() - nLine, straight.end()))
          << "first and last lines differ";
      for (uint64_t y = 0; y < h; ++y) {
        EXPECT_TRUE(std::equal(flipped.begin() + y * nLine, flipped.begin() + (y + 1) * nLine,
                               straight.begin() + (h - 1 - y) * nLine))
            << t.src << " to " << t.dst << (bRecord ? " record" : " buffer") << " line " << y;
      }
    }
  }
}

}  // namespace
