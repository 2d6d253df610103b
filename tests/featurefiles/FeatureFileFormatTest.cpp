// Banners, the section split and header values, on plain text.
#include "FeatureFileFormat.h"

#include <gtest/gtest.h>

#include "ErrorText.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::string kHyphens(51, '-');

std::string Banner(const std::string& strTitle) { return "\n</" + kHyphens + strTitle + kHyphens + ">\n"; }

TEST(FeatureFileFormat, BannerHasNoSpaceAroundTheTitle) {
    EXPECT_EQ(MakeSectionBanner("Stream features are as follows:"), Banner("Stream features are as follows:"));
    EXPECT_EQ(MakeSectionBanner("T").size(), 1 + 2 + 51 + 1 + 51 + 1 + 1u);
    EXPECT_EQ(MakeFeatureFileHeaderLine(kFeatureFileVersionKey, GetFeatureFileVersion()), "FileVersion: 1.0\n");
}

struct SplitCase {
    const char* szName;
    std::string strText;
    std::vector<std::string> vecParts;
};

TEST(FeatureFileFormat, SplitDropsBannersAndKeepsTrailingWhiteSpace) {
    const std::vector<SplitCase> vecCases = {
        {"header and two sections", "H: 1\n" + Banner("A") + "a\tb\n" + Banner("B") + "c\td\n",
         {"H: 1\n\n", "a\tb\n\n", "c\td\n"}},
        {"leading white space skipped", " \r\n" + Banner("A") + "x\n", {"x\n"}},
        {"only white space", " \r\n\n ", {}},
        {"empty", "", {}},
        {"no banner", "just text", {"just text"}},
        {"banners back to back", Banner("A") + Banner("B") + "x", {"x"}},
        {"value holding a banner start", "H\n" + Banner("A") + "Label\ta</b>\n" + Banner("B") + "y\n",
         {"H\n\n", "Label\ta</b>\n\n", "y\n"}},
        {"value holding an unclosed banner start", "H\n" + Banner("A") + "Label\tx</y\n",
         {"H\n\n", "Label\tx</y\n"}},
        {"indented banner", "H\n  \t</--A-->\nx\n", {"H\n  \t", "x\n"}},
        {"CRLF banners", "H\r\n\r\n</--A-->\r\nx\r\n", {"H\r\n\r\n", "x\r\n"}},
    };
    for (const SplitCase& c : vecCases) EXPECT_EQ(SplitFeatureFileSections(c.strText), c.vecParts) << c.szName;
}

TEST(FeatureFileFormat, UnclosedBannerNamesItsLine) {
    std::string strText = "FileVersion: 1.0\nDeviceModelName: M\n";
    for (int i = 0; i < 3; ++i) strText += Banner("S") + "a\t1\n";
    while (std::count(strText.begin(), strText.end(), '\n') < 55) strText += "b\t2\n";
    strText += "\n</-------- cut";  // the banner's "</" is on line 57
    EXPECT_EQ(ErrorText([&] { SplitFeatureFileSections(strText); }), "Failed to parse the 57th line");
    EXPECT_EQ(ErrorText([] { SplitFeatureFileSections("</"); }), "Failed to parse the 1th line");
}

struct KeyCase {
    const char* szHeader;
    const char* szValue;  // null: refused
};

TEST(FeatureFileFormat, HeaderValues) {
    const std::vector<KeyCase> vecCases = {
        {"FileVersion: 1.0\nDeviceModelName: M\n", "1.0"},
        {"FileVersion:1.0\n", "1.0"},
        {"FileVersion\t1.0\tcomment\n", "1.0"},
        {"FileVersion : : 1.0", "1.0"},
        {"FileVersion: 1.0\r\n", "1.0"},     // written on Windows
        {"FileVersion: 1.0 \n", "1.0 "},     // other white space stays
        {"FileVersion: 1.0\r \n", "1.0\r "},  // a CR only counts right before the line end
        {"FileVersion: 1.0\r", "1.0"},
        {"FileVersions: 1.0\nFileVersion: 1.0\n", nullptr},  // the first occurrence decides
        {"FileVersion", nullptr},
        {"FileVersion: ", nullptr},
        {"FileVersion:\nDeviceModelName: M\n", nullptr},
        {"FileVersion:\r\nDeviceModelName: M\r\n", nullptr},
        {"DeviceModelName: M\n", nullptr},
    };
    for (const KeyCase& c : vecCases) {
        if (c.szValue != nullptr)
            EXPECT_EQ(FindFeatureFileKey(c.szHeader, kFeatureFileVersionKey), c.szValue) << c.szHeader;
        else
            EXPECT_EQ(ErrorText([&] { FindFeatureFileKey(c.szHeader, kFeatureFileVersionKey); }),
                      "Can not find FileVersion")
                << c.szHeader;
    }
}

TEST(FeatureFileFormat, HeaderChecks) {
    EXPECT_NO_THROW(CheckFeatureFileVersion("FileVersion: 1.0\r\n"));
    for (const char* szHeader : {"FileVersion: 2.0\n", "FileVersion: 1.0 \n", "FileVersion: 1.00\n"}) {
        const std::string strVersion = FindFeatureFileKey(szHeader, kFeatureFileVersionKey);
        EXPECT_EQ(ErrorText([&] { CheckFeatureFileVersion(szHeader); }),
                  "The file with version " + strVersion +
                      " is not supported. Please select a file with version smaller than or equal to 1.0");
    }
    EXPECT_NO_THROW(CheckFeatureFileModel("DeviceModelName: VX-100\r\n", "VX-100"));
    EXPECT_EQ(ErrorText([] { CheckFeatureFileModel("DeviceModelName: VX-200\n", "VX-100"); }),
              "The device model(VX-200) in file is not the same as that in the device(VX-100)");
    EXPECT_EQ(ErrorText([] { CheckFeatureFileType("DeviceFeatureType: Device remote features\n", "Device stream features"); }),
              "The device model handle(Device remote features) in file is not the same as that in the device "
              "handle(Device stream features)");
}

TEST(FeatureFileFormat, LongValuesAreCutInMessages) {
    const std::string strHeader = "DeviceModelName: " + std::string(5000, 'M') + "\n";
    EXPECT_EQ(ErrorText([&] { CheckFeatureFileModel(strHeader, "VX-100"); }).size(), 1023u);
}

}  // namespace
