// The lookup-table tools and the static defect correction, through both interfaces.
#include "QNImageSpecialFunction.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "NimbraException.h"
#include "PublicCode.h"
#include "QNImageProcess.h"
#include "RecordingLumexa.h"

namespace {

using lmtest::RecordingLumexa;


// A file of the test's own, removed at the end.
class TempFile {
 public:
  explicit TempFile(const std::string& strContent) {
    char name[] = "/tmp/vexa-lut-XXXXXX";
    const int fd = mkstemp(name);
    m_strPath = name;
    FILE* f = fdopen(fd, "wb");
    fwrite(strContent.data(), 1, strContent.size(), f);
    fclose(f);
  }
  ~TempFile() { std::remove(m_strPath.c_str()); }
  const std::string& Path() const { return m_strPath; }

 private:
  std::string m_strPath;
};

class LutTools : public ::testing::TestWithParam<int> {
 protected:
  CQNImageSpecialFunction special;
  CQNImageProcess processor;
  IQNImageSpecialFunction& Tool() {
    return GetParam() == 0 ? static_cast<IQNImageSpecialFunction&>(special) : processor;
  }
};

TEST_P(LutTools, ReadLutFileOfRawTextMissingAndMalformedFiles) {
  std::string raw(256, '\0');
  for (int i = 0; i < 256; ++i) raw[i] = char(255 - i);
  std::string text = "# inverted\n";
  for (int i = 0; i < 256; ++i) text += std::to_string(255 - i) + (i % 16 == 15 ? "\n" : ", ");
  const TempFile rawFile(raw), textFile(text), shortFile(std::string(100, ' ') + "1 2 3"),
      badFile(text + " 999");
  for (const TempFile* f : {&rawFile, &textFile}) {
    std::vector<uint8_t> lut(256);
    uint16_t n = 256;
    Tool().ReadLutFile(VexaCPP::qnstring(f->Path().c_str()), lut.data(), &n);
    EXPECT_EQ(n, 256);
    EXPECT_EQ(lut[0], 255);
    EXPECT_EQ(lut[255], 0);
  }
  struct Case {
    std::string path;
    const char* text;
  };
  const Case cases[] = {{"/nonexistent/vexa.lut", "{LM_FILE_OPEN_FAIL}"},
                        {"", "{LM_FILE_OPEN_FAIL}"},
                        {shortFile.Path(), "{LM_FILE_READ_FAIL}"},
                        {badFile.Path(), "{LM_FILE_READ_FAIL}"}};
  for (const Case& t : cases) {
    std::vector<uint8_t> lut(256);
    uint16_t n = 256;
    std::string what;
    EXPECT_EQ(CodeOf([&] { Tool().ReadLutFile(VexaCPP::qnstring(t.path.c_str()), lut.data(), &n); }, &what), -1)
        << t.path;
    EXPECT_EQ(what, t.text) << t.path;
  }
}

TEST_P(LutTools, ArgumentsGoToTheLibraryUnchecked) {
  RecordingLumexa rec;
  EXPECT_EQ(CodeOf([&] { Tool().CalculaLut(500, 1.0, 0, nullptr, nullptr); }), -1) << "the library decides";
  VexaCPP::qnstring empty("");
  CodeOf([&] { Tool().ReadLutFile(empty, nullptr, nullptr); });
  const std::vector<lmtest::LmCall> calls = rec.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "LmCalculaLut");
  EXPECT_EQ(calls[0].args[0], "500");
  EXPECT_EQ(calls[1].name, "LmReadLutFile");
  EXPECT_EQ(calls[1].args[0], "\"\"") << "an empty text, never null";
  uint8_t lut[256];
  uint16_t n = sizeof lut;
  Tool().CalculaLut(0, 1.0, 0, lut, &n);
  EXPECT_EQ(lut[77], 77);
}

TEST_P(LutTools, UnknownStatusesHaveTheUndefinedName) {
  RecordingLumexa rec;
  for (int32_t status : {1, -100, -110}) {
    rec.Fail("LmCalculaLut", status);
    std::string text;
    EXPECT_EQ(CodeOf([&] { Tool().CalculaLut(0, 1.0, 0, nullptr, nullptr); }, &text), -1);
    EXPECT_EQ(text, "{tagLM_STATUS Undefined}");
  }
}

INSTANTIATE_TEST_SUITE_P(BothInterfaces, LutTools, ::testing::Values(0, 1));

TEST(StaticDefectCorrection, RefusesNullBuffersAndSizesBelowOneWithoutTheLibrary) {
  CQNImageProcess proc;
  uint8_t in[16] = {}, out[16] = {};
  const uint32_t defect[2] = {1, 1};
  const QN_DEFECT_CORRECTION_PARAM p{4, 4, QN_PIXEL_FORMAT_MONO8, 16, 16, 0, 0};
  RecordingLumexa rec;
  struct Case {
    const void* in;
    void* out;
    const void* data;
    int32_t size;
  };
  const Case cases[] = {{nullptr, out, defect, 8}, {in, nullptr, defect, 8}, {in, out, nullptr, 8},
                        {in, out, defect, 0},      {in, out, defect, -1}};
  for (const Case& t : cases) {
    std::string text;
    EXPECT_EQ(CodeOf([&] { proc.StaticDefectCorrection(t.in, t.out, p, t.data, t.size); }, &text), -5);
    EXPECT_EQ(text, "{Invalid Parameter}");
  }
  EXPECT_TRUE(rec.Calls().empty());
}

TEST(StaticDefectCorrection, CopiesTheRecordFieldByFieldAndCorrectsThePixel) {
  CQNImageProcess proc;
  uint8_t in[16], out[16] = {};
  for (int i = 0; i < 16; ++i) in[i] = 10;
  in[5] = 200;  // (1, 1)
  const uint32_t defect[2] = {1, 1};
  RecordingLumexa rec;
  const QN_DEFECT_CORRECTION_PARAM p{4, 4, QN_PIXEL_FORMAT_MONO8, 16, 16, 0, 77};
  proc.StaticDefectCorrection(in, out, p, defect, 8);
  ASSERT_EQ(rec.Count("LmStaticDefectCorrection"), 1u);
  EXPECT_EQ(rec.Calls()[0].args[2], "4,4,17301505,16,16,0,77");
  EXPECT_EQ(out[5], 10);
  // A record of zeros is handed over as it is; the library refuses it.
  const QN_DEFECT_CORRECTION_PARAM zero{};
  EXPECT_EQ(CodeOf([&] { proc.StaticDefectCorrection(in, out, zero, defect, 1); }), -1);
  EXPECT_EQ(rec.Calls()[1].args[2], "0,0,0,0,0,0,0");
  EXPECT_EQ(rec.Calls()[1].args[4], "1");
}

}  // namespace
