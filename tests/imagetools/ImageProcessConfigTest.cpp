// The parameter set: defaults, ranges, what each setter rebuilds, acceleration, coefficients.
#include "ImageProcessConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "NimbraException.h"
#include "QnException.h"
#include "RecordingLumexa.h"
#include "platform/CpuFeatures.h"

namespace {

using lmtest::RecordingLumexa;

struct Buffers {
  const void* gamma;
  const void* contrast;
  const void* lut;
  const void* cc;
};

// Reading the set can itself build a missing combined table, so tests take the first snapshot
// before they start recording and the second only after they have checked the recorded calls. Only
// addresses are kept; the struct owns nothing.
Buffers Of(CImageProcessConfig& c) {
  // The coefficient buffer is only visible while colour correction is on.
  return {c.GetGammaLut(), c.GetContrastLut(), c.GetLutBufferMonoBayer(), c.GetCCParamBuffer()};
}

// Fixes the starting state that the other tests rely on, such as saturation 64, flip on and a
// combined table of 256 entries. The user matrix starts as the identity, so its comparison with
// exact floats is sound.
TEST(ImageProcessConfig, NewSetHasTheDefaultsAndAllFourBuffers) {
  CImageProcessConfig c(0);
  EXPECT_DOUBLE_EQ(c.GetSharpenParam(), 0.1);
  EXPECT_EQ(c.GetContrastParam(), 0);
  EXPECT_DOUBLE_EQ(c.GetGammaParam(), 1.0);
  EXPECT_EQ(c.GetLightnessParam(), 0);
  EXPECT_EQ(c.GetSaturationParam(), 64);
  EXPECT_EQ(c.GetInterpolationType(), 0u);
  EXPECT_EQ(c.GetValidBits(), QN_BIT_0_7);
  EXPECT_TRUE(c.IsFlip());
  EXPECT_TRUE(c.IsColorCorrection());
  EXPECT_FALSE(c.IsAccelerate());
  EXPECT_FALSE(c.IsUserCCParam());
  EXPECT_FALSE(c.GetImproveFlag1());
  EXPECT_FALSE(c.GetImproveFlag2());
  EXPECT_FALSE(c.GetColorImproveFlag());
  const QN_COLOR_MATRIX m = c.GetUserCCParam();
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(m.fMatrix[r][k], r == k ? 1.0f : 0.0f);
  }
  const Buffers b = Of(c);
  EXPECT_NE(b.gamma, nullptr);
  EXPECT_NE(b.contrast, nullptr);
  EXPECT_NE(b.lut, nullptr);
  EXPECT_NE(b.cc, nullptr);
  EXPECT_EQ(c.GetLutLength(), 256);
}

// The recorder has to exist before the set, because the calls of interest happen inside the
// constructor. The combined table comes after gamma and contrast, matching the setters of those
// two, which also refresh their own table first and the combined one afterwards.
TEST(ImageProcessConfig, ConstructionRunsTheBuildersInOrder) {
  RecordingLumexa rec;
  CImageProcessConfig c(0);
  const std::vector<std::string> expected = {"LmGetGammaLut",    "LmGetGammaLut", "LmGetContrastLut",
                                             "LmGetContrastLut", "LmGetLut",      "LmGetLut",
                                             "LmCalcCCParam"};
  EXPECT_EQ(rec.Names(), expected);
  // The coefficient calculation is the last construction step, so back() is that call. Arguments
  // are recorded as text, hence the string comparisons.
  const lmtest::LmCall cc = rec.Calls().back();
  EXPECT_EQ(cc.args[0], "0");    // no device value
  EXPECT_EQ(cc.args[1], "64");   // saturation
  EXPECT_EQ(cc.args[3], "18");
}

// Integer and floating-point parameters share one table by passing everything as double. The step
// is the distance used to leave the range, and a step of 1 also marks an integer parameter.
struct RangeCase {
  const char* name;
  std::function<void(CImageProcessConfig&, double)> set;
  std::function<double(CImageProcessConfig&)> get;
  double lo, hi, step;
  const char* text;
};

TEST(ImageProcessConfig, RangesAcceptBothEndsAndRefuseOneStepOutAndNaN) {
  const RangeCase cases[] = {
      {"sharpen", [](CImageProcessConfig& c, double v) { c.SetSharpenParam(v); },
       [](CImageProcessConfig& c) { return c.GetSharpenParam(); }, 0.1, 5.0, 0.01,
       "{{SharpFactor Range is 0.100000~5.000000}}"},
      {"contrast", [](CImageProcessConfig& c, double v) { c.SetContrastParam(int32_t(v)); },
       [](CImageProcessConfig& c) { return double(c.GetContrastParam()); }, -50, 100, 1,
       "{{ContrastFactor Range is -50~100}}"},
      {"gamma", [](CImageProcessConfig& c, double v) { c.SetGammaParam(v); },
       [](CImageProcessConfig& c) { return c.GetGammaParam(); }, 0.1, 10.0, 0.01,
       "{{GammaFactor Range is 0.100000~10.000000}}"},
      {"lightness", [](CImageProcessConfig& c, double v) { c.SetLightnessParam(int32_t(v)); },
       [](CImageProcessConfig& c) { return double(c.GetLightnessParam()); }, -150, 150, 1,
       "{{LightnessFactor Range is -150~150}}"},
      {"saturation", [](CImageProcessConfig& c, double v) { c.SetSaturationParam(int32_t(v)); },
       [](CImageProcessConfig& c) { return double(c.GetSaturationParam()); }, 0, 128, 1,
       "{{SaturationFactor Range is 0~128}}"},
  };
  for (const RangeCase& t : cases) {
    SCOPED_TRACE(t.name);
    CImageProcessConfig c(0);
    t.set(c, t.lo);
    EXPECT_EQ(t.get(c), t.lo);
    t.set(c, t.hi);
    EXPECT_EQ(t.get(c), t.hi);
    // Casting NaN to int32_t is undefined behaviour, so only the floating-point parameters are
    // tried with it. Sharpen, for example, is refused at 0.09, 5.01 and NaN, while contrast is
    // refused at -51 and 101.
    const bool integral = t.step == 1;
    std::vector<double> refused = {t.lo - t.step, t.hi + t.step};
    if (!integral) refused.push_back(std::numeric_limits<double>::quiet_NaN());
    for (double v : refused) {
      // The upper end was the last value accepted, so it is the one each refusal must leave in
      // place. The snapshot comes before the recorder so that its getters add nothing to the calls
      // checked below.
      const Buffers before = Of(c);
      RecordingLumexa rec;
      try {
        t.set(c, v);
        // ADD_FAILURE does not end the test, so the checks for an unchanged value and unchanged
        // buffers still run after a wrongly accepted value.
        ADD_FAILURE() << "accepted " << v;
      } catch (const CNimbraException& e) {
        EXPECT_EQ(e.GetErrorCode(), -11);
        EXPECT_STREQ(e.what(), t.text);
      }
      EXPECT_EQ(t.get(c), t.hi) << "kept";
      EXPECT_TRUE(rec.Calls().empty()) << "nothing rebuilt";
      const Buffers after = Of(c);
      EXPECT_EQ(before.gamma, after.gamma);
      EXPECT_EQ(before.contrast, after.contrast);
      EXPECT_EQ(before.lut, after.lut);
      EXPECT_EQ(before.cc, after.cc);
    }
  }
}

// Tries the two ends of the negative range: the value next to the limit and the smallest int32_t.
TEST(ImageProcessConfig, SaturationRefusesEveryNegativeValue) {
  CImageProcessConfig c(0);
  for (int32_t v : {-1, std::numeric_limits<int32_t>::min()}) {
    EXPECT_THROW(c.SetSaturationParam(v), CNimbraException) << v;
  }
}

// The call list is compared exactly, order included. The four flags work one way only: false
// demands an unchanged address, while true allows a change without demanding it.
struct RebuildCase {
  const char* name;
  std::function<void(CImageProcessConfig&)> op;
  std::vector<std::string> calls;
  bool gamma, contrast, lut, cc;  // rebuilt
};

// Contrast and gamma feed the combined table, so each refreshes its own table and then that one;
// lightness touches only the combined table. Saturation and the user matrix touch only the
// coefficients, and sharpen and the switches make no library call at all.
TEST(ImageProcessConfig, EachSetterRebuildsOnlyWhatDependsOnIt) {
  const std::vector<std::string> lut = {"LmGetLut", "LmGetLut"};
  const RebuildCase cases[] = {
      {"contrast", [](CImageProcessConfig& c) { c.SetContrastParam(10); },
       {"LmGetContrastLut", "LmGetContrastLut", "LmGetLut", "LmGetLut"}, false, true, true, false},
      {"gamma", [](CImageProcessConfig& c) { c.SetGammaParam(2.0); },
       {"LmGetGammaLut", "LmGetGammaLut", "LmGetLut", "LmGetLut"}, true, false, true, false},
      {"lightness", [](CImageProcessConfig& c) { c.SetLightnessParam(5); }, lut, false, false, true, false},
      {"saturation", [](CImageProcessConfig& c) { c.SetSaturationParam(70); }, {"LmCalcCCParam"}, false, false,
       false, true},
      {"user matrix", [](CImageProcessConfig& c) { c.SetUserCCParam(QN_COLOR_MATRIX{}); }, {"LmCalcCCParam"}, false,
       false, false, true},
      {"reset",
       [](CImageProcessConfig& c) { c.Reset(); },
       {"LmGetGammaLut", "LmGetGammaLut", "LmGetContrastLut", "LmGetContrastLut", "LmGetLut", "LmGetLut",
        "LmCalcCCParam"},
       true, true, true, true},
      {"sharpen", [](CImageProcessConfig& c) { c.SetSharpenParam(1.0); }, {}, false, false, false, false},
      {"switches",
       [](CImageProcessConfig& c) {
         c.SetValidBits(QN_BIT_2_9);
         c.SetImproveFlag1(true);
         c.SetImproveFlag2(true);
         c.SetColorImproveFlag(true);
         c.SetInterpolationType(7);
         c.EnableFlip(false);
         c.EnableUserCCParam(true);
         // Switching acceleration off does not depend on the processor, so this case gives the
         // same result on every machine.
         c.EnableAccelerate(false);
       },
       {}, false, false, false, false},
  };
  for (const RebuildCase& t : cases) {
    SCOPED_TRACE(t.name);
    CImageProcessConfig c(0);
    const Buffers before = Of(c);
    RecordingLumexa rec;
    t.op(c);
    // Must come before the second snapshot, whose getter may call the library if the combined
    // table is absent.
    EXPECT_EQ(rec.Names(), t.calls);
    // A rebuilt buffer may come back at the freed address; one not rebuilt must stay.
    const Buffers after = Of(c);
    if (!t.gamma) {
      EXPECT_EQ(before.gamma, after.gamma);
    }
    if (!t.contrast) {
      EXPECT_EQ(before.contrast, after.contrast);
    }
    if (!t.lut) {
      EXPECT_EQ(before.lut, after.lut);
    }
    if (!t.cc) {
      EXPECT_EQ(before.cc, after.cc);
    }
  }
}

// Turning a switch does not recalculate anything by itself; the next saturation or matrix change
// does, using the switches as they stand then. That is why seven setter calls here give only three
// library calls.
TEST(ImageProcessConfig, CoefficientsFollowBothSwitchesFromTheNextRebuild) {
  const int64_t value = 0x1234;
  CImageProcessConfig c(value);
  RecordingLumexa rec;
  c.EnableColorCorrection(false);
  EXPECT_EQ(c.GetColorCorrectionParam(), 0);
  EXPECT_EQ(c.GetCCParamBuffer(), nullptr);
  // 64 is already the stored saturation, yet a calculation is still expected: the setter does not
  // skip an equal value.
  c.SetSaturationParam(64);  // rebuilt from 0 while correction is off
  c.EnableColorCorrection(true);
  EXPECT_EQ(c.GetColorCorrectionParam(), value);
  QN_COLOR_MATRIX m = {{{1, 0, 0}, {0, 2, 0}, {0, 0, 1}}};
  c.SetUserCCParam(m);  // switch still off: the device value
  c.EnableUserCCParam(true);
  c.SetSaturationParam(10);
  const std::vector<lmtest::LmCall> calls = rec.Calls();
  // Fatal on purpose, since the lines below index the three calls. The first gets 0, the second
  // gets 4660 (0x1234) as decimal text, and the third uses the user matrix with saturation 10.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].name, "LmCalcCCParam");
  EXPECT_EQ(calls[0].args[0], "0");
  EXPECT_EQ(calls[1].name, "LmCalcCCParam");
  EXPECT_EQ(calls[1].args[0], std::to_string(value));
  EXPECT_EQ(calls[2].name, "LmCalcUserCCParam");
  EXPECT_EQ(calls[2].args[1], "10");
  EXPECT_EQ(c.GetUserCCParam().fMatrix[1][1], 2.0f);
}

// The combined table is built by a length query and a fill: a zero length, a failing query
// and a failing fill each leave the table absent, and every later access tries again.
TEST(ImageProcessConfig, ACombinedTableThatCannotBeBuiltStaysAbsentAndIsRetried) {
  struct Case {
    const char* szName;
    std::function<void(RecordingLumexa&)> fnBreak;
    const char* szText;
  };
  const Case cases[] = {
      {"zero length", [](RecordingLumexa& r) { r.ReportLutLength(0); },
       "{The length from LmGetLut should not be zero}"},
      {"length query fails", [](RecordingLumexa& r) { r.Fail("LmGetLut", -102); }, "{LM_PARAMETER_OUT_OF_BOUND}"},
      {"fill fails", [](RecordingLumexa& r) { r.Fail("LmGetLut", -102, 1); }, "{LM_PARAMETER_OUT_OF_BOUND}"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.szName);
    CImageProcessConfig c(0);
    RecordingLumexa rec;
    // The fault is set after construction, so the set starts with a complete table and loses it
    // only through the lightness change.
    t.fnBreak(rec);
    try {
      c.SetLightnessParam(3);
      ADD_FAILURE() << "no failure";
    } catch (const CNimbraException& e) {
      EXPECT_EQ(e.GetErrorCode(), -1);
      EXPECT_STREQ(e.what(), t.szText);
    }
    // The setter stores the new value before it builds the table and does not roll it back when
    // the build throws.
    EXPECT_EQ(c.GetLightnessParam(), 3) << "the value stays stored";
    // A zero length or a failed query stops after one call; a failed fill has already made the
    // query, giving two.
    EXPECT_EQ(rec.Count("LmGetLut"), t.szName == std::string("fill fails") ? 2u : 1u);
    // While the fault lasts the getter tries the build again and throws, rather than returning
    // null or the old table.
    EXPECT_THROW(c.GetLutBufferMonoBayer(), CUnexpectedError);
    rec.Heal("LmGetLut");
    // Dropping the earlier calls makes the count of 2 below belong to the getter alone: one length
    // query and one fill.
    rec.Clear();
    EXPECT_NE(c.GetLutBufferMonoBayer(), nullptr);
    EXPECT_EQ(rec.Count("LmGetLut"), 2u);
  }
}

// The length is not cached: each request costs one library call and does not fill a table. The
// same single call appears ahead of mono and Bayer processing.
TEST(ImageProcessConfig, EveryLengthQueryAsksTheLibrary) {
  CImageProcessConfig c(0);
  RecordingLumexa rec;
  c.GetLutLength();
  c.GetLutLength();
  EXPECT_EQ(rec.Count("LmGetLut"), 2u);
}

class AccelerationProbe : public ::testing::Test {
 protected:
  // The override outlives the test object, so it is removed here. TearDown also runs after a fatal
  // assertion, which keeps a faked processor from reaching later tests.
  void TearDown() override { vexa::platform::OverrideCpuIdFunction1Ecx(std::nullopt); }
};

TEST_F(AccelerationProbe, NeedsSsse3AndSse41NotTheThermalBit) {
  struct Case {
    uint32_t ecx;
    bool accepted;
  };
  // In ECX of CPUID function 1, SSSE3 is bit 9 (0x200) and SSE4.1 is bit 19 (0x80000), so 0x80200
  // is the smallest value that has both.
  const Case cases[] = {
      {0x80200, true},   // SSSE3 and SSE4.1
      {0xFFFFFFFF, true},
      {0x00100, false},  // bit 8 alone (thermal monitor 2)
      {0x00200, false},  // SSSE3 alone
      {0x80000, false},  // SSE4.1 alone
      {0, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.ecx);
    vexa::platform::OverrideCpuIdFunction1Ecx(t.ecx);
    CImageProcessConfig c(0);
    if (t.accepted) {
      c.EnableAccelerate(true);
      EXPECT_TRUE(c.IsAccelerate());
      c.Reset();
      EXPECT_TRUE(c.IsAccelerate()) << "Reset keeps the switch";
    } else {
      try {
        c.EnableAccelerate(true);
        ADD_FAILURE();
      } catch (const CNimbraException& e) {
        EXPECT_EQ(e.GetErrorCode(), -7);
        EXPECT_STREQ(e.what(), "{The PC's CPU does not support accelerating}");
      }
      EXPECT_FALSE(c.IsAccelerate());
    }
    // Switching off is accepted for every faked processor, including those that refused to switch
    // on.
    c.EnableAccelerate(false);
    EXPECT_FALSE(c.IsAccelerate());
  }
}

TEST(ImageProcessConfig, ResetRestoresEveryDefaultAndTheTablesOfANewSet) {
  CImageProcessConfig c(0x55);
  c.SetContrastParam(40);
  c.SetGammaParam(2.5);
  c.SetLightnessParam(-20);
  c.SetSaturationParam(100);
  c.SetSharpenParam(3);
  c.EnableFlip(false);
  c.EnableUserCCParam(true);
  c.Reset();
  // Built with the same device value as the set under test, because the coefficients depend on it.
  // The tables of two sets have different addresses, so their bytes are compared.
  CImageProcessConfig fresh(0x55);
  EXPECT_EQ(c.GetContrastParam(), 0);
  EXPECT_EQ(c.GetSaturationParam(), 64);
  EXPECT_TRUE(c.IsFlip());
  EXPECT_FALSE(c.IsUserCCParam());
  EXPECT_EQ(std::memcmp(c.GetLutBufferMonoBayer(), fresh.GetLutBufferMonoBayer(), 256), 0);
  EXPECT_EQ(std::memcmp(c.GetContrastLut(), fresh.GetContrastLut(), 256), 0);
  EXPECT_EQ(std::memcmp(c.GetGammaLut(), fresh.GetGammaLut(), 256), 0);
  EXPECT_EQ(std::memcmp(c.GetCCParamBuffer(), fresh.GetCCParamBuffer(), 36), 0);
}

// The failing call is the last construction step, so the gamma, contrast and combined tables have
// already been built when the exception leaves the constructor.
TEST(ImageProcessConfig, ALibraryFailureDuringConstructionLeavesIt) {
  RecordingLumexa rec;
  rec.Fail("LmCalcCCParam", -102);
  EXPECT_THROW(CImageProcessConfig(1), CUnexpectedError);
}

// AsOwnConfig returns the concrete object behind the interface pointer, and null for an empty
// pointer instead of throwing.
TEST(ImageProcessConfig, OnlyTheLibrarysOwnSetIsRecognised) {
  QNSmartPtr<IImageProcessConfig> own(new CImageProcessConfig(0));
  QNSmartPtr<IImageProcessConfig> empty;
  EXPECT_EQ(AsOwnConfig(own), own.getPtr());
  EXPECT_EQ(AsOwnConfig(empty), nullptr);
}

}  // namespace
