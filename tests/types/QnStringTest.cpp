#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

#include "qnstring.h"
#include "ThrownText.h"

using VexaCPP::qnstring;

namespace {

TEST(QnString, NullAndEmptyTextsAreTheEmptyString) {
  EXPECT_TRUE(qnstring(static_cast<const char*>(nullptr)).empty());
  EXPECT_EQ(qnstring(""), qnstring());
  EXPECT_STREQ(qnstring().c_str(), "");
  EXPECT_TRUE(qnstring("abc") == "abc");
  EXPECT_TRUE(qnstring() == static_cast<const char*>(nullptr));
  EXPECT_TRUE("abc" == qnstring("abc"));
}

TEST(QnString, ResizeKeepsNulsButCopiesStopAtTheFirst) {
  qnstring str("ab");
  str.resize(5);
  ASSERT_EQ(str.size(), 5u);
  EXPECT_EQ(std::memcmp(str.c_str(), "ab\0\0\0", 6), 0);
  const qnstring copy(str);
  EXPECT_EQ(copy.size(), 2u);
  EXPECT_FALSE(str == "ab");
  EXPECT_TRUE(copy == "ab");

  qnstring assigned("xyz");
  assigned = str;
  EXPECT_EQ(assigned.size(), 2u);
  str.resize(1);
  EXPECT_TRUE(str == "a");
}

TEST(QnString, FindFamilyFollowsTheStandardString) {
  const qnstring abc("abcabc");
  EXPECT_EQ(abc.find('x', 0), qnstring::npos);
  EXPECT_EQ(abc.find("bc", 0), 1u);
  EXPECT_EQ(abc.find("bc", 2), 4u);
  EXPECT_EQ(abc.find("bcz", 0, 2), 1u);
  EXPECT_EQ(abc.find(qnstring("ca"), 0), 2u);
  EXPECT_EQ(abc.find(qnstring("cax"), 0, 2), 2u);
  EXPECT_EQ(abc.find(qnstring("ca"), 0, 1000), 2u);  // a count beyond the other text stops at its end
  EXPECT_EQ(abc.find('c', 3), 5u);
  EXPECT_EQ(abc.find(static_cast<const char*>(nullptr), 1), 1u);
  EXPECT_EQ(qnstring("abc").find_first_not_of(qnstring("ab"), 0), 2u);
  EXPECT_EQ(qnstring("abc").find_first_of(qnstring("xc"), 0), 2u);
  EXPECT_EQ(qnstring("abc").find_first_of(qnstring("xy"), 0), qnstring::npos);
  EXPECT_EQ(qnstring::_npos(), qnstring::npos);
}

TEST(QnString, CompareIsBytewiseOnUnsignedCharacters) {
  EXPECT_LT(qnstring("ab").compare(qnstring("abc")), 0);
  EXPECT_GT(qnstring("b").compare(qnstring("abc")), 0);
  EXPECT_TRUE(qnstring("a") < qnstring("\xe4"));
  EXPECT_TRUE(qnstring("b") > qnstring("a"));
  EXPECT_TRUE(qnstring("a") != qnstring("b"));
}

TEST(QnString, WideTextRoundTripsThroughUtf8) {
  qnstring str;
  str.assign(L"a\u00e4b\u00f6c");  // two characters of the two-byte range
  EXPECT_EQ(str.size(), 7u);
  EXPECT_STREQ(str.c_str(), "a\xc3\xa4" "b\xc3\xb6" "c");
  const qnstring::qnwchar wide = str.w_str();
  const wchar_t* p = wide;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::wcslen(p), 5u);
  EXPECT_EQ(std::wstring(p), L"a\u00e4b\u00f6c");

  EXPECT_TRUE(qnstring(L"\U0001F600") == "\xf0\x9f\x98\x80");
  qnstring empty(L"");
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(std::wcslen(empty.w_str()), 0u);
}

TEST(QnString, InvalidConversionsThrowAndKeepTheText) {
  struct Case {
    const char* szName;
    const wchar_t* pWide;
    const char* szText;
  };
  static const wchar_t kSurrogate[] = {L'a', static_cast<wchar_t>(0xD800), L'\0'};
  static const wchar_t kTooLarge[] = {static_cast<wchar_t>(0x110000), L'\0'};
  const Case cases[] = {
      {"null", nullptr, "Unable to convert UTF16 string to UTF8. ErrorCode = 22"},
      {"surrogate", kSurrogate, "Unable to convert UTF16 string to UTF8. ErrorCode = 84"},
      {"above 0x10FFFF", kTooLarge, "Unable to convert UTF16 string to UTF8. ErrorCode = 84"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    qnstring str("keep");
    EXPECT_EQ(ThrownText<std::runtime_error>([&] { str.assign(c.pWide); }), c.szText);
    EXPECT_TRUE(str == "keep");
    EXPECT_EQ(ThrownText<std::runtime_error>([&] { str = c.pWide; }), c.szText);
    EXPECT_EQ(ThrownText<std::runtime_error>([&] { qnstring fromWide(c.pWide); }), c.szText);
  }
  for (const char* szBad : {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
    SCOPED_TRACE(szBad);
    const qnstring str(szBad);
    EXPECT_EQ(ThrownText<std::runtime_error>([&] { str.w_str(); }),
              "Unable to convert UTF16 string to UTF8. ErrorCode = 84");
  }
}

TEST(QnString, SizeLimitsGiveLengthErrors) {
  EXPECT_EQ(qnstring().max_size(), static_cast<std::size_t>(-2));
  qnstring str("ab");
  EXPECT_EQ(ThrownText<std::length_error>([&] { qnstring big(qnstring::npos, 'x'); }),
            "string too long");
  EXPECT_EQ(ThrownText<std::length_error>([&] { str.resize(str.max_size()); }), "string too long");
  EXPECT_EQ(ThrownText<std::length_error>([&] { str.append(str.max_size(), 'x'); }),
            "string too long");
  EXPECT_EQ(ThrownText<std::length_error>([&] { str.assign(qnstring::npos, 'x'); }),
            "string too long");
  EXPECT_TRUE(str == "ab");
}

TEST(QnString, SubstrOutsideTheTextIsAnError) {
  const qnstring str("hello");
  EXPECT_TRUE(str.substr(1, 3) == "ell");
  EXPECT_TRUE(str.substr(5).empty());
  EXPECT_TRUE(str.substr(2) == "llo");
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { str.substr(6); }), "invalid string position");
}

TEST(QnString, SwapRefreshesBothCachedPointers) {
  qnstring shortText("a");
  qnstring longText("a text much longer than any short-string buffer");
  shortText.swap(longText);
  EXPECT_STREQ(shortText.c_str(), "a text much longer than any short-string buffer");
  EXPECT_STREQ(longText.c_str(), "a");
  EXPECT_EQ(static_cast<const char*>(shortText), shortText.c_str());
  EXPECT_EQ(static_cast<const char*>(longText), longText.c_str());
}

TEST(QnString, AppendAssignAndConcatenation) {
  EXPECT_TRUE("a" + qnstring("b") + "c" == "abc");
  EXPECT_TRUE(qnstring("x") + static_cast<const char*>(nullptr) == "x");
  qnstring str("ab");
  str += str;  // appending itself
  EXPECT_TRUE(str == "abab");
  str += 'c';
  str.append(2, 'd');
  EXPECT_TRUE(str == "ababcdd");
  str = str;
  EXPECT_TRUE(str == "ababcdd");
  str.assign(3, 'z');
  EXPECT_TRUE(str == "zzz");
  EXPECT_EQ(str.length(), 3u);
}

TEST(QnString, GetlineStoresTheLineUpToItsFirstNul) {
  std::istringstream in(std::string("one\ntwo;three\nfo\0ur", 19));
  qnstring line;
  VexaCPP::getline(in, line);
  EXPECT_TRUE(line == "one");
  VexaCPP::getline(in, line, ';');
  EXPECT_TRUE(line == "two");
  VexaCPP::getline(in, line);
  EXPECT_TRUE(line == "three");
  VexaCPP::getline(in, line);
  EXPECT_TRUE(line == "fo");
}

TEST(QnString, HeapObjectsUseTheClassAllocation) {
  qnstring* pStr = new qnstring("heap");
  EXPECT_TRUE(*pStr == "heap");
  delete pStr;
  qnstring* pArray = new qnstring[3];
  pArray[1] = qnstring("b");
  EXPECT_TRUE(pArray[1] == "b");
  delete[] pArray;
  alignas(qnstring) unsigned char storage[sizeof(qnstring)];
  qnstring* pPlaced = new (storage) qnstring("placed");
  EXPECT_TRUE(*pPlaced == "placed");
  pPlaced->~qnstring();
}

TEST(QnString, WideOwnerMovesItsArray) {
  qnstring::qnwchar first = qnstring("abc").w_str();
  qnstring::qnwchar second(first);
  EXPECT_EQ(static_cast<const wchar_t*>(first), nullptr);
  EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(second)), L"abc");
}

}  // namespace
