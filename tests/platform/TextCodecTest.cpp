#include "platform/TextCodec.h"

#include <gtest/gtest.h>

#include <string>

using vexa::platform::Utf8ToWide;
using vexa::platform::WideToUtf8;

namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
  std::wstring wide;
};

class Utf8ToWideTest : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToWideTest, DecodesOrRefuses) {
  const Utf8Case& c = GetParam();
  std::wstring out = L"old";
  EXPECT_EQ(Utf8ToWide(c.bytes.data(), c.bytes.size(), out), c.valid);
  if (c.valid) {
    EXPECT_EQ(out, c.wide);
    std::string back;
    ASSERT_TRUE(WideToUtf8(out.data(), out.size(), back));
    EXPECT_EQ(back, c.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToWideTest,
    ::testing::Values(
        Utf8Case{"Empty", "", true, L""}, Utf8Case{"Ascii", "abc", true, L"abc"},
        Utf8Case{"EmbeddedNul", std::string("a\0b", 3), true, std::wstring(L"a\0b", 3)},
        Utf8Case{"TwoBytes", "\xC3\xA9", true, L"\u00E9"},
        Utf8Case{"ThreeBytes", "\xE2\x82\xAC", true, L"\u20AC"},
        Utf8Case{"FourBytes", "\xF0\x9F\x98\x80", true, std::wstring(1, wchar_t(0x1F600))},
        Utf8Case{"LargestScalar", "\xF4\x8F\xBF\xBF", true, std::wstring(1, wchar_t(0x10FFFF))},
        Utf8Case{"LoneContinuation", "\x80", false, L""},
        Utf8Case{"TruncatedSequence", "\xE2\x82", false, L""},
        Utf8Case{"OverlongSlash", "\xC0\xAF", false, L""},
        Utf8Case{"OverlongThree", "\xE0\x80\xAF", false, L""},
        Utf8Case{"EncodedSurrogate", "\xED\xA0\x80", false, L""},
        Utf8Case{"AboveUnicode", "\xF4\x90\x80\x80", false, L""},
        Utf8Case{"InvalidLead", "\xFF", false, L""},
        Utf8Case{"BadContinuation", "\xC3\x28", false, L""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WideToUtf8Test, RefusesSurrogatesAndValuesAboveUnicode) {
  std::string out;
  const wchar_t surrogate[] = {L'a', wchar_t(0xD800)};
  EXPECT_FALSE(WideToUtf8(surrogate, 2, out));
  const wchar_t tooLarge[] = {wchar_t(0x110000)};
  EXPECT_FALSE(WideToUtf8(tooLarge, 1, out));
  const wchar_t negative[] = {wchar_t(-1)};
  EXPECT_FALSE(WideToUtf8(negative, 1, out));
}

TEST(TextCodecTest, NullInputIsEmptyOnlyWithZeroLength) {
  std::wstring wide;
  std::string narrow;
  EXPECT_TRUE(Utf8ToWide(nullptr, 0, wide));
  EXPECT_TRUE(WideToUtf8(nullptr, 0, narrow));
  EXPECT_FALSE(Utf8ToWide(nullptr, 3, wide));
  EXPECT_FALSE(WideToUtf8(nullptr, 3, narrow));
}

}  // namespace
