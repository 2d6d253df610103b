// Device files written from three node maps and read back, and the files of data/ that must
// load, be refused or be reported feature by feature.
#include "FeatureFile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ErrorText.h"
#include "FeatureFileFormat.h"
#include "QnException.h"
#include "TestDevice.h"

namespace {

using Errors = std::vector<std::string>;

void ChangeEverything(CTestDevice& d) {
    SetValue(d.remote.ref, "Width", "320");
    SetValue(d.remote.ref, "PixelFormat", "Mono16");
    SetValue(d.remote.ref, "ReverseX", "1");
    SetValue(d.remote.ref, "Gain", "7.25");
    SetValue(d.remote.ref, "DeviceUserID", "left");
    SetValue(d.local.ref, "DeviceHeartbeatTimeout", "1000");
    SetValue(d.local.ref, "DeviceLinkMode", "Manual");
    SetValue(d.stream.ref, "StreamBufferCount", "3");
    SetValue(d.stream.ref, "StreamLabel", "other");
}

// The values of data/device.txt.
const char kDeviceFileSnapshot[] = "1024;Mono16;1;3.5;cam</1>;5000;Manual;16;x</y;";

TEST(FeatureFile, DeviceFileRoundTrip) {
    CTestDevice d;
    const std::string strSaved = d.Snapshot();
    const std::string strText = d.Save();
    const std::vector<std::string> vecParts = SplitFeatureFileSections(strText);
    ASSERT_EQ(vecParts.size(), 4u);
    EXPECT_EQ(vecParts[0], "FileVersion: 1.0\nDeviceModelName: VX-100\n\n");
    EXPECT_EQ(FindFeatureFileKey(vecParts[0], kFeatureFileModelKey), "VX-100");
    EXPECT_NE(strText.find(MakeSectionBanner("Local device features are as follows:")), std::string::npos);
    EXPECT_EQ(vecParts[3].rfind("# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n", 0), 0u);

    ChangeEverything(d);
    ASSERT_NE(d.Snapshot(), strSaved);
    EXPECT_EQ(d.Load(strText), Errors{});
    EXPECT_EQ(d.Snapshot(), strSaved);
}

// A value holding "</" must not be taken for a banner, closed by a later ">" or not.
TEST(FeatureFile, ValuesHoldingBannerStartsRoundTrip) {
    CTestDevice d;
    SetValue(d.remote.ref, "DeviceUserID", "a</b> c</d");
    SetValue(d.stream.ref, "StreamLabel", "x</y");
    const std::string strSaved = d.Snapshot();
    const std::string strText = d.Save();
    EXPECT_EQ(SplitFeatureFileSections(strText).size(), 4u);

    CTestDevice other;
    EXPECT_EQ(other.Load(strText), Errors{});
    EXPECT_EQ(other.Snapshot(), strSaved);
}

TEST(FeatureFile, FixtureFilesLoad) {
    for (const char* szFile : {"device.txt", "device_crlf.txt"}) {
        CTestDevice d;
        EXPECT_EQ(d.Load(ReadFixture(szFile)), Errors{}) << szFile;
        EXPECT_EQ(d.Snapshot(), kDeviceFileSnapshot) << szFile;
    }
}

struct RefusedCase {
    const char* szFile;
    const char* szText;  // null: any refusal
};

// Nothing is written to any map before the whole file has been read and checked.
TEST(FeatureFile, RefusedFilesChangeNothing) {
    const std::vector<RefusedCase> vecCases = {
        {"wrong_version.txt",
         "The file with version 2.0 is not supported. Please select a file with version smaller than or equal to 1.0"},
        {"version_trailing_space.txt",
         "The file with version 1.0  is not supported. Please select a file with version smaller than or equal to 1.0"},
        {"wrong_model.txt", "The device model(VX-200) in file is not the same as that in the device(VX-100)"},
        {"missing_section.txt", "Invalid feature file format"},
        {"extra_section.txt", "Invalid feature file format"},
        {"truncated_section.txt", "Invalid feature file format"},
        {"truncated_banner.txt", "Failed to parse the 21th line"},
        {"no_guid.txt", nullptr},
        {"garbage.bin", nullptr},
    };
    for (const RefusedCase& c : vecCases) {
        CTestDevice d;
        const std::string strBefore = d.Snapshot();
        const std::string strText = ErrorText([&] { d.Load(ReadFixture(c.szFile)); });
        if (c.szText != nullptr)
            EXPECT_EQ(strText, c.szText) << c.szFile;
        else
            EXPECT_NE(strText, "(no error)") << c.szFile;
        EXPECT_EQ(d.Snapshot(), strBefore) << c.szFile;
    }
}

// The engine's refusal of a section reaches the caller as the engine's own exception.
TEST(FeatureFile, SectionWithoutGuidPassesTheEngineExceptionUnconverted) {
    CTestDevice d;
    try {
        d.Load(ReadFixture("no_guid.txt"));
        FAIL() << "loaded";
    } catch (const CQnException& e) {
        FAIL() << "converted: " << e.what();
    } catch (const GenICam::GenericException& e) {
        EXPECT_NE(std::string(e.GetDescription()).find("persistence GUID"), std::string::npos) << e.what();
    }
}

TEST(FeatureFile, UnknownAndReadOnlyFeaturesAreReportedOneByOne) {
    CTestDevice d;
    const Errors vecErrors = d.Load(ReadFixture("unknown_readonly.txt"));
    EXPECT_EQ(vecErrors, (Errors{"Node 'NoSuchFeature' not found", "Node 'ReadOnlyInt' is not writable",
                                 "Node 'NoSuchStreamFeature' not found"}));
    EXPECT_EQ(d.Snapshot(), kDeviceFileSnapshot);  // every other value, in every section
    EXPECT_EQ(d.remote.port.GetInt(0x10C), 0u);     // a command is never executed
    EXPECT_EQ(GetValue(d.remote.ref, "ReadOnlyInt"), "7");
}

// A file cut inside its last value: that value is reported, not applied half.
TEST(FeatureFile, UnterminatedLastLineIsReportedNotApplied) {
    CTestDevice d;
    const std::string strText = ReadFixture("truncated_value.txt");
    EXPECT_EQ(d.Load(strText), (Errors{"Node 'StreamLabel' not applied: its line has no line end (the file may be "
                                       "truncated)"}));
    EXPECT_EQ(GetValue(d.stream.ref, "StreamLabel"), "main");
    EXPECT_EQ(GetValue(d.stream.ref, "StreamBufferCount"), "16");
    EXPECT_EQ(GetValue(d.remote.ref, "Width"), "1024");

    CTestDevice e;  // a last line that is no feature line is no loss
    EXPECT_EQ(e.Load(ReadFixture("device.txt") + "# end"), Errors{});
    EXPECT_EQ(e.Snapshot(), kDeviceFileSnapshot);
}

TEST(FeatureFile, RefusedValueDoesNotStopLaterSections) {
    CTestDevice d;
    std::string strText = ReadFixture("device.txt");
    strText.replace(strText.find("PixelFormat\tMono16"), 18, "PixelFormat\tMono99");  // no such entry
    const Errors vecErrors = d.Load(strText);
    ASSERT_EQ(vecErrors.size(), 1u);
    EXPECT_NE(vecErrors[0].find("Mono99"), std::string::npos) << vecErrors[0];
    EXPECT_EQ(GetValue(d.remote.ref, "PixelFormat"), "Mono8");
    EXPECT_EQ(GetValue(d.remote.ref, "Width"), "1024");
    EXPECT_EQ(GetValue(d.local.ref, "DeviceLinkMode"), "Manual");
    EXPECT_EQ(GetValue(d.stream.ref, "StreamBufferCount"), "16");
}

TEST(FeatureFile, SectionsAreMatchedByPositionNotTitle) {
    CTestDevice d;
    EXPECT_EQ(d.Load(ReadFixture("reordered.txt")), Errors{});
    EXPECT_EQ(d.Snapshot(), kDeviceFileSnapshot);
}

TEST(FeatureFile, ReadingChecksWithoutApplying) {
    CTestDevice d;
    const std::string strBefore = d.Snapshot();
    std::istringstream text(ReadFixture("device.txt"));
    CCheckedFeatureFile file = ReadDeviceFeatureFile(d.Maps(), text);
    EXPECT_EQ(file.GetSectionCount(), 3u);
    EXPECT_EQ(d.Snapshot(), strBefore);

    EXPECT_EQ(file.Apply(false), Errors{});
    EXPECT_EQ(d.Snapshot(), kDeviceFileSnapshot);
    ChangeEverything(d);
    EXPECT_EQ(file.Apply(true), Errors{});  // a second pass applies everything again
    EXPECT_EQ(d.Snapshot(), kDeviceFileSnapshot);
}

// Every read starts at the stream's beginning, whatever state the last one left.
TEST(FeatureFile, StreamIsReadFromItsBeginningEachTime) {
    CTestDevice d;
    std::istringstream text(ReadFixture("device.txt"));
    text.seekg(40);
    EXPECT_EQ(LoadDeviceFeatureFile(d.Maps(), text), Errors{});
    ChangeEverything(d);
    EXPECT_EQ(LoadDeviceFeatureFile(d.Maps(), text), Errors{});
    EXPECT_EQ(d.Snapshot(), kDeviceFileSnapshot);
    EXPECT_TRUE(text.good());
}

TEST(FeatureFile, ModelAndMapsAreRequired) {
    CTestDevice d;
    CMemoryNodeMap noModel("local.xml");
    const DEVICE_NODE_MAPS arrNoModel{noModel.ref._Ptr(), d.local.ref._Ptr(), d.stream.ref._Ptr()};
    EXPECT_EQ(ErrorText([&] { ReadDeviceModelName(arrNoModel); }), "Failed to get device model");
    std::ostringstream out;
    EXPECT_EQ(ErrorText([&] { SaveDeviceFeatureFile(arrNoModel, out); }), "Failed to get device model");
    EXPECT_TRUE(out.str().empty());

    const DEVICE_NODE_MAPS arrNull{d.remote.ref._Ptr(), nullptr, d.stream.ref._Ptr()};
    std::istringstream in(ReadFixture("device.txt"));
    EXPECT_EQ(ErrorText([&] { SaveDeviceFeatureFile(arrNull, out); }), "Invalid feature node map");
    EXPECT_EQ(ErrorText([&] { LoadDeviceFeatureFile(arrNull, in); }), "Invalid feature node map");
}

// Another camera of the same model takes the file; one of another model refuses it.
TEST(FeatureFile, ModelOfTheReceivingDeviceDecides) {
    CTestDevice source;
    ChangeEverything(source);
    const std::string strText = source.Save();
    CTestDevice other("VX-200");
    const std::string strBefore = other.Snapshot();
    EXPECT_EQ(ErrorText([&] { other.Load(strText); }),
              "The device model(VX-100) in file is not the same as that in the device(VX-200)");
    EXPECT_EQ(other.Snapshot(), strBefore);
}

}  // namespace
