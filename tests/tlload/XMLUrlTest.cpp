// Parsing the description-file URLs a port hands out.
#include <gtest/gtest.h>

#include <cstring>

#include "QnException.h"
#include "XMLLoader.h"
#include "XMLUncompress.h"
#include "ZipImage.h"

namespace {

struct UrlCase {
  const char* url;
  uint32_t kind;
  const char* name;  // file name (local) or path (file)
  uint64_t address;
  uint64_t length;
};

const UrlCase kGood[] = {
    {"local:///dev.xml;8000;2A3?SchemaVersion=1.0.0", 1, "dev.xml", 0x8000, 0x2A3},
    {"Local:dev.zip;0x10000;0x400", 1, "dev.zip", 0x10000, 0x400},
    {"LOCAL:Dev.Xml;;0;10", 1, "Dev.Xml", 0, 0x10},
    {"local:a.xml;FFFFFFFFFFFFFFF0;10", 1, "a.xml", 0xFFFFFFFFFFFFFFF0ull, 0x10},
    {"local:a.xml;8000h;0010", 1, "a.xml", 0x8000, 0x10},
    {"local:a.xml;0000000000000000000000001;10", 1, "a.xml", 1, 0x10},
    {"local:a.xml;0;4000000", 1, "a.xml", 0, kMaxDescriptionSize},
    {"file:///home/Cam/Desc/dev.zip?SchemaVersion=1.1.0", 2, "/home/Cam/Desc/dev.zip", 0, 0},
    {"FILE:relative/Dev.XML", 2, "relative/Dev.XML", 0, 0},
    {"File:/abs/dev.xml", 2, "/abs/dev.xml", 0, 0},
    {"file:C:/desc/dev.xml", 2, "C:/desc/dev.xml", 0, 0},
};

TEST(XMLUrl, SupportedForms) {
  for (const UrlCase& c : kGood) {
    SCOPED_TRACE(c.url);
    EXPECT_TRUE(CXMLLoader::__IsSupportedUrl(c.url));
    XML_URL_INFO info = CXMLLoader::__AnalyzeUrl(c.url);
    EXPECT_EQ(info.nKind, c.kind);
    EXPECT_EQ(c.kind == 1 ? info.strFileName : info.strPath, c.name);
    EXPECT_EQ(info.nAddress, c.address);
    EXPECT_EQ(info.nLength, c.length);
  }
}

const char* const kBad[] = {
    "LOCAL:dev.txt;0;10",
    "LOCAL:dev.xml;10",
    "DATA:dev.xml;0;10",
    "LOCAL:xml;0;10",
    "LOCAL:dev.xml;0;10;20",
    "LOCAL:dev.xml;0;10?a;b",  // a query holding ";" makes a fourth piece
    "LOCAL:dev.xml?a;0;10",     // a query before the length
    "LOCAL:dev.xml;0?a;10",
    "FILE:///dev.txt",
    "FILE:",
    "",
    "http://host/dev.xml",
    // Register blocks that do not fit.
    "LOCAL:dev.xml;0;0",
    "LOCAL:dev.xml;0;zz",
    "LOCAL:dev.xml;0;FFFFFFFFFFFFFFFF",
    "LOCAL:dev.xml;0;4000001",
    "LOCAL:dev.xml;0;100000000",
    "LOCAL:dev.xml;FFFFFFFFFFFFFFF0;11",
    "LOCAL:dev.xml;FFFFFFFFFFFFFFFFF;10",
    "LOCAL:dev.xml;0;10000000000000010",
};

TEST(XMLUrl, RefusedWithTheUrlAsGiven) {
  for (const char* url : kBad) {
    SCOPED_TRACE(url);
    try {
      CXMLLoader::__AnalyzeUrl(url);
      ADD_FAILURE();
    } catch (const CUnexpectedError& e) {
      EXPECT_EQ(e.GetDescription(), std::string("XML format error: ") + url);
      EXPECT_EQ(e.GetErrorCode(), -1);
    }
  }
}

TEST(XMLUrl, OnlyTheNameDecidesOnUnpacking) {
  const char plain[] = "<RegisterDescription/>\0garbage";
  EXPECT_EQ(CXMLLoader::__GetXMLContent("dev.xml", plain, sizeof plain), "<RegisterDescription/>");
  // A name ending in zip, in any case, is unpacked; plain text survives the failed attempt.
  testing::internal::CaptureStdout();
  EXPECT_EQ(CXMLLoader::__GetXMLContent("DEV.Zip", plain, std::strlen(plain)), "<RegisterDescription/>");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to uncompress XML data\n");
  // Zipped bytes under a name ending in xml are taken as text, up to their first NUL.
  const std::string zipped = zipimage::Zip("<RegisterDescription/>");
  testing::internal::CaptureStdout();
  EXPECT_EQ(CXMLLoader::__GetXMLContent("dev.xml", zipped.data(), zipped.size()), std::string(zipped.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
