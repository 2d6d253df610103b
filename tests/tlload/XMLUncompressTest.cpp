// Unpacking zipped description data, including broken and hostile images.
#include <gtest/gtest.h>

#include "XMLUncompress.h"
#include "ZipImage.h"

namespace {

std::string Unpack(std::string data) {
  testing::internal::CaptureStdout();
  UncompressXML(data);
  std::string out = testing::internal::GetCapturedStdout();
  return out.empty() ? data : out + data;
}

TEST(XMLUncompress, ZipImageGivesItsFirstEntry) {
  std::string text = zipimage::Description(200000);
  EXPECT_EQ(Unpack(zipimage::Zip(text)), text);
  zipimage::Header h{0, static_cast<uint32_t>(text.size()), "a-longer-name.xml", std::string(40, 'e')};
  h.compressed = static_cast<uint32_t>(zipimage::Deflate(text, true).size());
  EXPECT_EQ(Unpack(zipimage::Zip(text, h)), text);
}

TEST(XMLUncompress, ZlibStreamIsInflatedAndCutAtNul) {
  std::string text = zipimage::Description(50000);
  EXPECT_EQ(Unpack(zipimage::Deflate(text, false)), text);
  EXPECT_EQ(Unpack(zipimage::Deflate(text + std::string("\0tail", 5), false)), text);
}

TEST(XMLUncompress, ZlibStreamMayGrowAHundredfoldOnly) {
  std::string zeros(2'000'000, 'a');
  std::string packed = zipimage::Deflate(zeros, false);
  ASSERT_GT(zeros.size(), packed.size() * 100);
  EXPECT_EQ(Unpack(packed), "Unable to uncompress XML data\n" + packed);
}

TEST(XMLUncompress, BrokenZipImagesStayAsTheyAre) {
  std::string text = zipimage::Description(20000);
  std::string good = zipimage::Zip(text);
  uint32_t deflated = static_cast<uint32_t>(zipimage::Deflate(text, true).size());
  uint32_t size = static_cast<uint32_t>(text.size());
  struct Case {
    const char* what;
    std::string image;
  } cases[] = {
      {"header only", good.substr(0, 29)},
      {"signature only", good.substr(0, 4)},
      {"data cut short", good.substr(0, 30 + 7 + deflated / 2)},
      {"zero sizes (data descriptor)", zipimage::Zip(text, zipimage::Header{0, 0})},
      {"compressed size beyond the image", zipimage::Zip(text, zipimage::Header{0xFFFFFFF0u, size})},
      {"uncompressed size too small", zipimage::Zip(text, zipimage::Header{deflated, size / 2})},
      {"uncompressed size absurd", zipimage::Zip(text, zipimage::Header{deflated, 0xFFFFFFFFu})},
      {"uncompressed size beyond what deflate can give", zipimage::Zip("<a/>", zipimage::Header{6, 60'000'000})},
      {"garbage data", std::string(good.substr(0, 37)) + std::string(deflated, '\xFF')},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_FALSE(UnzipSingleEntry(c.image, out));
    EXPECT_EQ(Unpack(c.image), "Unable to uncompress ZIP file\n" + c.image);
  }
}

TEST(XMLUncompress, NameLengthThatPointsIntoTheData) {
  // A header whose name length covers the data: the entry starts past the end of the image.
  std::string text = "<a/>";
  zipimage::Header h{6, 4, "dev.xml"};
  std::string image = zipimage::Zip(text, h);
  zipimage::PutLE(image, 26, 0xFFFF, 2);
  std::string out;
  EXPECT_FALSE(UnzipSingleEntry(image, out));
}

TEST(XMLUncompress, ShortOrEmptyData) {
  for (std::string data : {std::string(), std::string("PK"), std::string("PK\x03", 3), std::string("\x78\x9c", 2)}) {
    std::string out = Unpack(data);
    EXPECT_EQ(out, "Unable to uncompress XML data\n" + data);
  }
}

TEST(XMLUncompress, BufferFormCopiesEveryByte) {
  std::string text = zipimage::Description(1000);
  std::string packed = zipimage::Zip(text + std::string("\0x", 2));
  std::vector<std::uint8_t> in(packed.begin(), packed.end()), out{1, 2, 3};
  EXPECT_TRUE(UncompressXMLBuffer(in, out));
  EXPECT_EQ(std::string(out.begin(), out.end()), text + std::string("\0x", 2));
}

}  // namespace
