// Value operations of the node-map wrapper: every kind, ranges, enumeration entries, and the
// presence and access queries.
#include <gtest/gtest.h>

#include <cstring>

#include "FeatureControl.h"
#include "MemoryNodeMap.h"

namespace {

class FeatureControlValueTest : public ::testing::Test {
protected:
    void SetUp() override {
        map.port.PutInt(0x100, 640, 4);       // Width
        map.port.PutInt(0x104, 480, 4);       // Height
        map.port.PutInt(0x108, 17301505, 4);  // PixelFormat Mono8
        map.port.PutString(0x200, "Vexa");
    }
    CMemoryNodeMap map{"features.xml"};
    CFeatureControl fc{&map.ref, "dev-1"};
};

TEST_F(FeatureControlValueTest, IntegerReadWriteAndRange) {
    EXPECT_EQ(fc.DoGetInt("Width"), 640);
    fc.DoSetInt("Width", 1024);
    EXPECT_EQ(fc.DoGetInt("Width"), 1024);
    EXPECT_EQ(map.port.GetInt(0x100), 1024u);
    EXPECT_EQ(fc.DoGetInt("PayloadSize"), 1024 * 480);

    const FEATURE_INT_RANGE stRange = fc.DoGetIntRange("Width");
    EXPECT_EQ(stRange.nMin, 16);
    EXPECT_EQ(stRange.nMax, 4096);
    EXPECT_EQ(stRange.nInc, 16);
    for (uint8_t b : stRange.reserved) EXPECT_EQ(b, 0);
}

TEST_F(FeatureControlValueTest, FloatReadWriteAndRange) {
    EXPECT_DOUBLE_EQ(fc.DoGetFloat("Gain"), 1.5);
    fc.DoSetFloat("Gain", 12.25);
    EXPECT_DOUBLE_EQ(fc.DoGetFloat("Gain"), 12.25);

    const FEATURE_FLOAT_RANGE stNoInc = fc.DoGetFloatRange("Gain");
    EXPECT_DOUBLE_EQ(stNoInc.dMin, 0.0);
    EXPECT_DOUBLE_EQ(stNoInc.dMax, 24.0);
    EXPECT_DOUBLE_EQ(stNoInc.dInc, 0.0);
    EXPECT_EQ(stNoInc.bIncIsValid, 0);
    EXPECT_EQ(stNoInc.strUnit, "dB");

    const FEATURE_FLOAT_RANGE stInc = fc.DoGetFloatRange("ExposureTime");
    EXPECT_DOUBLE_EQ(stInc.dMin, 10.0);
    EXPECT_DOUBLE_EQ(stInc.dMax, 1000000.0);
    EXPECT_DOUBLE_EQ(stInc.dInc, 10.0);
    EXPECT_EQ(stInc.bIncIsValid, 1);
    EXPECT_EQ(stInc.strUnit, "us");
}

TEST_F(FeatureControlValueTest, BooleanStringCommandAndRegister) {
    EXPECT_FALSE(fc.DoGetBool("ReverseX"));
    fc.DoSetBool("ReverseX", true);
    EXPECT_TRUE(fc.DoGetBool("ReverseX"));
    EXPECT_EQ(map.port.GetInt(0x10C), 1u);

    EXPECT_EQ(fc.DoGetString("DeviceVendorName"), "Vexa");
    EXPECT_EQ(fc.DoGetMaxStringLength("DeviceUserID"), 16);
    fc.DoSetString("DeviceUserID", "left-camera");
    EXPECT_EQ(fc.DoGetString("DeviceUserID"), "left-camera");

    fc.DoSendCommand("AcquisitionStart");
    EXPECT_EQ(map.port.GetInt(0x110), 1u);

    const uint8_t abWritten[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(fc.DoGetBufferLength("LUTValueAll"), 8);
    fc.DoSetBuffer("LUTValueAll", 8, abWritten);
    EXPECT_EQ(std::memcmp(map.port.Bytes(0x300), abWritten, 8), 0);
    uint8_t abRead[8] = {};
    fc.DoGetBuffer("LUTValueAll", 8, abRead);
    EXPECT_EQ(std::memcmp(abRead, abWritten, 8), 0);
}

TEST_F(FeatureControlValueTest, BufferSizeAndNullChecks) {
    uint8_t abLarge[16] = {};
    EXPECT_NO_THROW(fc.DoGetBuffer("LUTValueAll", 16, abLarge));
    uint8_t abSmall[7] = {};
    try {
        fc.DoGetBuffer("LUTValueAll", 7, abSmall);
        FAIL() << "a buffer smaller than the register was accepted";
    } catch (const CNeedMoreBufferError& e) {
        EXPECT_EQ(e.GetDescription(), "Need more buffer");
        EXPECT_EQ(e.GetFunction(), "CFeatureControl::DoGetBuffer");
    }
    // The null check comes before the name is looked up.
    EXPECT_THROW(fc.DoGetBuffer("NoSuchRegister", 8, nullptr), CInvalidParameterError);
    EXPECT_THROW(fc.DoSetBuffer("NoSuchRegister", 8, nullptr), CInvalidParameterError);
}

TEST_F(FeatureControlValueTest, EnumerationValuesAndEntries) {
    EXPECT_EQ(fc.DoGetEnum("PixelFormat"), 17301505);
    fc.DoSetEnum("PixelFormat", 35127316);
    EXPECT_EQ(fc.DoGetEnum("PixelFormat"), 35127316);

    // Four entries, one NA (Mono10) and one NI (Mono12): two count.
    EXPECT_EQ(fc.DoGetEnumEntryNums("PixelFormat"), 2u);
    std::vector<FEATURE_ENUM_ENTRY> vecEntries(1);  // appended to, not cleared
    fc.DoGetEnumDescription("PixelFormat", vecEntries);
    ASSERT_EQ(vecEntries.size(), 3u);
    EXPECT_EQ(vecEntries[1].nValue, 17301505);
    EXPECT_EQ(vecEntries[1].strSymbolic, "Mono8");
    EXPECT_EQ(vecEntries[1].strDisplayName, "Mono 8");
    EXPECT_EQ(vecEntries[2].nValue, 35127316);
    EXPECT_EQ(vecEntries[2].strSymbolic, "RGB8");
    EXPECT_EQ(vecEntries[2].strDisplayName, "RGB 8");
    for (uint32_t n : vecEntries[2].reserved) EXPECT_EQ(n, 0u);

    // Entry lookup by name ignores the entry's access mode.
    EXPECT_EQ(fc.DoGetEnumEntryValue("PixelFormat", "RGB8"), 35127316);
    EXPECT_EQ(fc.DoGetEnumEntryValue("PixelFormat", "Mono10"), 17825795);
    try {
        fc.DoGetEnumEntryValue("PixelFormat", "Bayer");
        FAIL() << "an unknown entry was accepted";
    } catch (const CInvalidParameterError& e) {
        EXPECT_EQ(e.GetDescription(),
                  "The enumeration feature \"PixelFormat\" does not contain the entry \"Bayer\"");
        EXPECT_EQ(e.GetFunction(), "CFeatureControl::DoGetEnumEntryValue");
    }
}

// The entry records own their texts: they stay whole after the node map that gave them is gone
// (ASan sees a record that still pointed into the engine).
TEST(FeatureControlEnumEntries, RecordsOutliveTheirNodeMap) {
    std::vector<FEATURE_ENUM_ENTRY> vecEntries;
    {
        CMemoryNodeMap local{"features.xml"};
        local.port.PutInt(0x108, 17301505, 4);
        CFeatureControl fcLocal{&local.ref, "dev-2"};
        fcLocal.DoGetEnumDescription("PixelFormat", vecEntries);
    }
    ASSERT_EQ(vecEntries.size(), 2u);
    EXPECT_EQ(vecEntries[0].strSymbolic + "/" + vecEntries[0].strDisplayName, "Mono8/Mono 8");
    EXPECT_EQ(vecEntries[1].strSymbolic + "/" + vecEntries[1].strDisplayName, "RGB8/RGB 8");
}

TEST_F(FeatureControlValueTest, PresenceAndAccessQueries) {
    struct Case {
        const char* szName;
        bool bExists;
        bool bImplemented;
        uint32_t nAccessMode;
    };
    const Case cases[] = {
        {"NoSuchFeature", false, false, GenApi::NI},
        {"NotImplInt", true, false, GenApi::NI},
        {"Width", true, true, GenApi::RW},
        {"ReadOnlyInt", true, true, GenApi::RO},
        {"AcquisitionStart", true, true, GenApi::WO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(fc.IsNodeExist(c.szName), c.bExists);
        EXPECT_EQ(fc.DoIsImplemented(c.szName), c.bImplemented);
        EXPECT_EQ(fc.GetNodeAccessMode(c.szName), c.nAccessMode);
        if (!c.bExists) continue;
        EXPECT_EQ(fc.DoIsReadable(c.szName),
                  GenApi::IsReadable(static_cast<GenApi::EAccessMode>(c.nAccessMode)));
        EXPECT_EQ(fc.DoIsWritable(c.szName),
                  GenApi::IsWritable(static_cast<GenApi::EAccessMode>(c.nAccessMode)));
    }
    EXPECT_EQ(fc.GetNodeDisplayName("Width"), "Image Width");
    EXPECT_EQ(fc.GetNodeDisplayName("Gain"), "Gain");  // falls back to the name
}

TEST_F(FeatureControlValueTest, FeatureTypeIsGenApiInterfaceNumber) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"Width", GenApi::intfIInteger},
        {"Gain", GenApi::intfIFloat},
        {"PixelFormat", GenApi::intfIEnumeration},
        {"ReverseX", GenApi::intfIBoolean},
        {"DeviceUserID", GenApi::intfIString},
        {"LUTValueAll", GenApi::intfIRegister},
        {"AcquisitionStart", GenApi::intfICommand},
        {"Root", GenApi::intfICategory},
    };
    for (const auto& c : cases) {
        uint32_t nType = 0xFFFF;
        EXPECT_TRUE(fc.DoGetFeatureType(c.first, &nType));
        EXPECT_EQ(nType, c.second) << c.first;
    }
}

TEST_F(FeatureControlValueTest, ReadsUseTheCacheAndWritesDoNotReadBack) {
    EXPECT_EQ(fc.DoGetInt("Width"), 640);
    // A change behind the node map's back stays unseen while the cached value is valid.
    map.port.PutInt(0x100, 800, 4);
    EXPECT_EQ(fc.DoGetInt("Width"), 640);
    map.ref._InvalidateNodes();
    EXPECT_EQ(fc.DoGetInt("Width"), 800);
}

}  // namespace
