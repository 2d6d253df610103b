// Device files written from three node maps and read back, and the files of data/ that must
// load, be refused or be reported feature by feature.
#include "FeatureFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <streambuf>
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

// An input without end (or with a size it claims): its start text, then its fill text
// repeated for ever. Counts the characters it has handed out.
class CEndlessBuf : public std::streambuf {
public:
    CEndlessBuf(std::string strStart, std::string strFill, std::streamoff nClaimedSize = -1)
        : m_strStart(std::move(strStart)), m_strFill(std::move(strFill)), m_nClaimedSize(nClaimedSize) {}
    std::uint64_t Served() const { return m_nServed; }

protected:
    int_type underflow() override {
        m_buf.clear();
        while (m_buf.size() < 4096) {
            if (m_nServed + m_buf.size() < m_strStart.size())
                m_buf += m_strStart.substr(m_nServed + m_buf.size());
            else
                m_buf += m_strFill;
        }
        m_nServed += m_buf.size();
        setg(&m_buf[0], &m_buf[0], &m_buf[0] + m_buf.size());
        return traits_type::to_int_type(m_buf[0]);
    }
    // Seekable only when it claims a size: it can then say where its end is.
    pos_type seekoff(off_type nOff, std::ios::seekdir dir, std::ios::openmode) override {
        if (m_nClaimedSize < 0) return pos_type(off_type(-1));
        if (dir == std::ios::end) return m_nPos = pos_type(m_nClaimedSize + nOff);
        if (dir == std::ios::cur && nOff == 0) return m_nPos;
        return seekpos(pos_type(nOff), std::ios::in);
    }
    pos_type seekpos(pos_type nPos, std::ios::openmode) override {
        if (m_nServed != 0 || nPos > pos_type(m_nClaimedSize < 0 ? 0 : m_nClaimedSize)) return pos_type(off_type(-1));
        return m_nPos = nPos;
    }

private:
    std::string m_strStart, m_strFill, m_buf;
    std::streamoff m_nClaimedSize;
    std::uint64_t m_nServed = 0;
    pos_type m_nPos = pos_type(0);  // where a seek left it; nothing is read after one
};

// What no camera's settings reach is refused as no feature file, before it is held whole:
// no header within the first 64 KiB (a file of zeros, /dev/zero), a length above 64 MiB
// known before reading (a sparse file) or found while reading (an endless stream).
TEST(FeatureFile, InputBeyondAnyCamerasSettingsIsRefusedWithABound) {
    const std::string strHeader = "FileVersion: 1.0\nDeviceModelName: VX-100\n" +
                                  MakeSectionBanner("Remote device features are as follows:") +
                                  "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n";
    struct SCase {
        const char* szName;
        std::string strStart, strFill;
        std::streamoff nClaimedSize;
        std::uint64_t nMaxServed;
    };
    const SCase cases[] = {
        {"endless zeros", "", std::string(64, '\0'), -1, std::uint64_t{1} << 20},
        {"endless text without banner", "FileVersion: 1.0\n", "DeviceModelName: x\n", -1, std::uint64_t{1} << 20},
        {"sparse 1 GiB with a header", strHeader, std::string(64, '\0'), std::streamoff{1} << 30, 0},
        {"64 MiB and one character", strHeader, "Width\t1\n", (std::streamoff{64} << 20) + 1, 0},
        {"endless lines after a header", strHeader, "Width\t1\n", -1, (std::uint64_t{64} << 20) + (1 << 20)},
    };
    for (const SCase& c : cases) {
        CTestDevice d;
        const std::string strBefore = d.Snapshot();
        CEndlessBuf buf(c.strStart, c.strFill, c.nClaimedSize);
        std::istream in(&buf);
        EXPECT_EQ(ErrorText([&] { LoadDeviceFeatureFile(d.Maps(), in); }), "Invalid feature file format") << c.szName;
        EXPECT_LE(buf.Served(), c.nMaxServed) << c.szName;
        EXPECT_EQ(d.Snapshot(), strBefore) << c.szName;
    }
    // The single-map reader keeps the same bound.
    CTestDevice d;
    CEndlessBuf zeros("", std::string(64, '\0'));
    std::istream in(&zeros);
    EXPECT_EQ(ErrorText([&] { LoadFeatureFile(&d.remote.ref, in, "VX-100", "Device remote features", false); }),
              "Invalid feature file format");
    EXPECT_LE(zeros.Served(), std::uint64_t{1} << 20);
}

}  // namespace
