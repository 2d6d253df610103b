// Files of one node map, as the feature controls save and load them.
#include "FeatureFile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ErrorText.h"
#include "FeatureFileFormat.h"
#include "TestDevice.h"

namespace {

using Errors = std::vector<std::string>;

std::string SaveMap(GenApi::CNodeMapRef* pRef, const std::string& strType, const std::string& strModel = "VX-100") {
    std::ostringstream text;
    SaveFeatureFile(pRef, text, strModel, strType);
    return text.str();
}

Errors LoadMap(GenApi::CNodeMapRef* pRef, const std::string& strText, const std::string& strType,
               const std::string& strModel = "VX-100", bool bVerify = false) {
    std::istringstream text(strText);
    return LoadFeatureFile(pRef, text, strModel, strType, bVerify);
}

TEST(FeatureFileSingleMap, RoundTripForEveryKind) {
    CTestDevice d;
    struct Case {
        GenApi::CNodeMapRef* pRef;
        const char* szType;
        const char* szFeature;
        const char* szValue;
    };
    const Case arrCases[] = {
        {&d.remote.ref, "Device remote features", "Width", "1280"},
        {&d.local.ref, "Device local features", "DeviceLinkMode", "Manual"},
        {&d.stream.ref, "Device stream features", "StreamLabel", "a</b"},
        {&d.stream.ref, "Interface features", "StreamBufferCount", "5"},
    };
    for (const Case& c : arrCases) {
        const std::string strOld = GetValue(*c.pRef, c.szFeature);
        SetValue(*c.pRef, c.szFeature, c.szValue);
        const std::string strText = SaveMap(c.pRef, c.szType);
        const std::vector<std::string> vecParts = SplitFeatureFileSections(strText);
        ASSERT_EQ(vecParts.size(), 2u) << c.szType;
        EXPECT_EQ(vecParts[0], std::string("FileVersion: 1.0\nDeviceModelName: VX-100\nDeviceFeatureType: ") + c.szType +
                                   "\n\n");
        EXPECT_NE(strText.find(MakeSectionBanner(std::string(c.szType) + " are as follows:")), std::string::npos);

        SetValue(*c.pRef, c.szFeature, strOld);
        EXPECT_EQ(LoadMap(c.pRef, strText, c.szType, "VX-100", true), Errors{}) << c.szType;
        EXPECT_EQ(GetValue(*c.pRef, c.szFeature), c.szValue) << c.szType;
    }
}

TEST(FeatureFileSingleMap, FixtureLoadsWithCrlfLineEnds) {
    for (bool bCrlf : {false, true}) {
        CTestDevice d;
        std::string strText = ReadFixture("single_remote.txt");
        for (size_t i = 0; bCrlf && (i = strText.find('\n', i)) != std::string::npos; i += 2) strText.insert(i, "\r");
        EXPECT_EQ(LoadMap(&d.remote.ref, strText, "Device remote features"), Errors{});
        EXPECT_EQ(GetValue(d.remote.ref, "Width"), "1024");
        EXPECT_EQ(GetValue(d.remote.ref, "DeviceUserID"), "cam</1>");
    }
}

TEST(FeatureFileSingleMap, RefusalsChangeNothing) {
    CTestDevice d;
    const std::string strText = ReadFixture("single_remote.txt");
    const std::string strBefore = d.Snapshot();
    EXPECT_EQ(ErrorText([&] { LoadMap(&d.remote.ref, strText, "Device stream features"); }),
              "The device model handle(Device remote features) in file is not the same as that in the device "
              "handle(Device stream features)");
    EXPECT_EQ(ErrorText([&] { LoadMap(&d.remote.ref, strText, "Device remote features", "VX-200"); }),
              "The device model(VX-100) in file is not the same as that in the device(VX-200)");
    EXPECT_EQ(ErrorText([&] { LoadMap(&d.remote.ref, ReadFixture("device.txt"), "Device remote features"); }),
              "Invalid feature file format");
    std::string strNoType = strText;
    strNoType.erase(strNoType.find("DeviceFeatureType"), 2);
    EXPECT_EQ(ErrorText([&] { LoadMap(&d.remote.ref, strNoType, "Device remote features"); }),
              "Can not find DeviceFeatureType");
    EXPECT_EQ(d.Snapshot(), strBefore);
}

TEST(FeatureFileSingleMap, NeedsAReferenceHoldingAMap) {
    GenApi::CNodeMapRef empty("Device");
    std::ostringstream out;
    std::istringstream in(ReadFixture("single_remote.txt"));
    for (GenApi::CNodeMapRef* pRef : {static_cast<GenApi::CNodeMapRef*>(nullptr), &empty}) {
        EXPECT_EQ(ErrorText([&] { SaveFeatureFile(pRef, out, "VX-100", "Device remote features"); }),
                  "Invalid feature node map");
        EXPECT_EQ(ErrorText([&] { LoadFeatureFile(pRef, in, "VX-100", "Device remote features", false); }),
                  "Invalid feature node map");
    }
    EXPECT_TRUE(out.str().empty());
}

}  // namespace
