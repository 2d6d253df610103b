// Information records read from system and interface node maps: every value with its own
// valid flag, failures clearing only that flag, and the selector loops.
#include <gtest/gtest.h>

#include "FeatureControl.h"
#include "InfoRecordReader.h"
#include "MemoryNodeMap.h"

namespace {

constexpr uint64_t kMac = 0x0011223344AAull;
constexpr uint64_t kIp = 0xC0A8000A;  // 192.168.0.10
constexpr uint64_t kMask = 0xFFFFFF00;
constexpr uint64_t kGateway = 0xC0A80001;

class GevInterfaceReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        map.port.PutString(0x000, "Intel NIC");
        map.port.PutString(0x010, "I210");
        map.port.PutString(0x020, "Intel");
        map.port.PutString(0x030, "SN-NIC");
        map.port.PutInt(0x100, kMac);
        map.port.PutInt(0x108, kIp);
        map.port.PutInt(0x110, kMask);
        map.port.PutInt(0x118, kGateway);
        for (int i = 0; i < 3; ++i) {  // devices, 0x40 bytes apart
            const std::string strIndex = std::to_string(i);
            map.port.PutString(0x1000 + 0x40 * i, "SN-" + strIndex);
            map.port.PutString(0x1010 + 0x40 * i, "v" + strIndex);
            map.port.PutString(0x1020 + 0x40 * i, "user-" + strIndex);
            map.port.PutInt(0x2000 + 0x40 * i, kIp + 1 + i);
            map.port.PutInt(0x2008 + 0x40 * i, kMask);
            map.port.PutInt(0x2010 + 0x40 * i, kMac + 1 + i);
            map.port.PutInt(0x2018 + 0x40 * i, kGateway);
        }
    }
    CMemoryNodeMap map{"interface_gev.xml"};
    CFeatureControl fc{&map.ref, ""};
};

TEST_F(GevInterfaceReaderTest, OwnRecordWithoutInitFlag) {
    const GEV_IF_INFO stInfo = ReadGevInterfaceInfo(fc);
    EXPECT_EQ(stInfo.nMACAddress, static_cast<int64_t>(kMac));
    EXPECT_EQ(stInfo.nIPAddress, static_cast<int64_t>(kIp));
    EXPECT_EQ(stInfo.nSubnetMask, static_cast<int64_t>(kMask));
    EXPECT_EQ(stInfo.nGateway, static_cast<int64_t>(kGateway));
    EXPECT_EQ(stInfo.strModelName, "I210");
    EXPECT_EQ(stInfo.strVendorName, "Intel");
    EXPECT_EQ(stInfo.strSerialNumber, "SN-NIC");
    EXPECT_TRUE(stInfo.bMACAddressValid && stInfo.bIPAddressValid && stInfo.bSubnetMaskValid &&
                stInfo.bGatewayValid);
    EXPECT_TRUE(stInfo.bModelNameValid && stInfo.bVendorNameValid && stInfo.bSerialNumberValid);
    EXPECT_FALSE(stInfo.bInitFlagValid);
    EXPECT_EQ(stInfo.nInitFlag, 0);

    const COMMON_INTERFACE_INFO stCommon = ReadCommonInterfaceInfo(fc);
    EXPECT_EQ(stCommon.strDescription, "Intel NIC");
    EXPECT_TRUE(stCommon.bDescriptionValid);
}

TEST_F(GevInterfaceReaderTest, DeviceListsOnePerSelectorValue) {
    const std::vector<COMMON_DEVICE_INFO> vecCommon = ReadCommonDeviceInfoList(fc);
    ASSERT_EQ(vecCommon.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(vecCommon[i].strSerialNumber, "SN-" + std::to_string(i));
        EXPECT_EQ(vecCommon[i].strVersion, "v" + std::to_string(i));
        EXPECT_TRUE(vecCommon[i].bSerialNumberValid && vecCommon[i].bVersionValid);
        // Device 1's user ID is not available; the next device is still read.
        EXPECT_EQ(vecCommon[i].bUserIDValid, i != 1);
        EXPECT_EQ(vecCommon[i].strUserID, i != 1 ? "user-" + std::to_string(i) : "");
    }
    EXPECT_EQ(fc.DoGetInt("DeviceSelector"), 2);  // visited 0, 1, 2

    const std::vector<GEV_DEV_INFO> vecGev = ReadGevDeviceInfoList(fc);
    ASSERT_EQ(vecGev.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(vecGev[i].nIPAddress, static_cast<int64_t>(kIp + 1 + i));
        EXPECT_EQ(vecGev[i].nMACAddress, static_cast<int64_t>(kMac + 1 + i));
        EXPECT_EQ(vecGev[i].nSubnetMask, static_cast<int64_t>(kMask));
        EXPECT_EQ(vecGev[i].nGateway, static_cast<int64_t>(kGateway));
        EXPECT_TRUE(vecGev[i].bIPAddressValid && vecGev[i].bMACAddressValid && vecGev[i].bSubnetMaskValid &&
                    vecGev[i].bGatewayValid);
    }
}

TEST_F(GevInterfaceReaderTest, UnreachablePortClearsEveryFlag) {
    map.port.m_bOffline = true;
    const GEV_IF_INFO stInfo = ReadGevInterfaceInfo(fc);
    EXPECT_FALSE(stInfo.bMACAddressValid || stInfo.bIPAddressValid || stInfo.bModelNameValid);
    EXPECT_EQ(stInfo.nMACAddress, 0);
    EXPECT_TRUE(stInfo.strModelName.empty());
    // The selector itself is no register: the list keeps its length, the values their flags.
    const std::vector<GEV_DEV_INFO> vecGev = ReadGevDeviceInfoList(fc);
    ASSERT_EQ(vecGev.size(), 3u);
    EXPECT_FALSE(vecGev[2].bIPAddressValid);
}

TEST(GevSystemReaderTest, VersionAndInterfaceAddresses) {
    CMemoryNodeMap map("system_gev.xml");
    for (int i = 0; i < 2; ++i) {
        map.port.PutInt(0x100 + 0x20 * i, kMac + i);
        map.port.PutInt(0x108 + 0x20 * i, kIp + i);
        map.port.PutInt(0x110 + 0x20 * i, kMask);
        map.port.PutInt(0x118 + 0x20 * i, kGateway + i);
    }
    CFeatureControl fc(&map.ref, "");
    const GEV_TL_INFO stTL = ReadGevTLInfo(fc);
    EXPECT_EQ(stTL.nVersionMajor, 2);
    EXPECT_EQ(stTL.nVersionMinor, 1);
    EXPECT_TRUE(stTL.bVersionMajorValid && stTL.bVersionMinorValid);

    const std::vector<GEV_IF_INFO> vecIf = ReadGevInterfaceInfoList(fc);
    ASSERT_EQ(vecIf.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(vecIf[i].nMACAddress, static_cast<int64_t>(kMac + i));
        EXPECT_EQ(vecIf[i].nIPAddress, static_cast<int64_t>(kIp + i));
        EXPECT_EQ(vecIf[i].nGateway, static_cast<int64_t>(kGateway + i));
        EXPECT_TRUE(vecIf[i].bMACAddressValid && vecIf[i].bIPAddressValid && vecIf[i].bSubnetMaskValid &&
                    vecIf[i].bGatewayValid);
        // The system map gives addresses only.
        EXPECT_FALSE(vecIf[i].bInitFlagValid || vecIf[i].bModelNameValid || vecIf[i].bVendorNameValid ||
                     vecIf[i].bSerialNumberValid);
    }
}

class CxpInterfaceReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        map.port.PutString(0x010, "Grabber");
        map.port.PutString(0x020, "Vexa");
        map.port.PutString(0x030, "SN-CXP");
    }
    CMemoryNodeMap map{"interface_cxp.xml"};
    CFeatureControl fc{&map.ref, ""};
};

TEST_F(CxpInterfaceReaderTest, AllFourAndOneFailing) {
    const CXP_IF_INFO stInfo = ReadCxpInterfaceInfo(fc);
    EXPECT_EQ(stInfo.strModelName, "Grabber");
    EXPECT_EQ(stInfo.strVendorName, "Vexa");
    EXPECT_EQ(stInfo.strSerialNumber, "SN-CXP");
    EXPECT_EQ(stInfo.nInitFlag, 5);  // low 32 bits of 0x100000005
    EXPECT_TRUE(stInfo.bModelNameValid && stInfo.bVendorNameValid && stInfo.bSerialNumberValid &&
                stInfo.bInitFlagValid);

    fc.DoSetInt("VendorNameAvailable", 0);
    const CXP_IF_INFO stFailing = ReadCxpInterfaceInfo(fc);
    EXPECT_FALSE(stFailing.bVendorNameValid);
    EXPECT_TRUE(stFailing.strVendorName.empty());
    EXPECT_TRUE(stFailing.bModelNameValid && stFailing.bSerialNumberValid && stFailing.bInitFlagValid);
}

TEST_F(CxpInterfaceReaderTest, SystemListHoldsDefaultRecords) {
    const std::vector<CXP_IF_INFO> vecIf = ReadCxpInterfaceInfoList(fc);
    ASSERT_EQ(vecIf.size(), 4u);
    EXPECT_FALSE(vecIf[3].bModelNameValid);
    EXPECT_EQ(fc.DoGetInt("InterfaceSelector"), 3);
}

TEST(InfoRecordReaderSelectors, ShortAndEmptyLists) {
    // Maximum 2 but only even values can be set: the write of 1 ends the list.
    CMemoryNodeMap incMap("selector_inc.xml");
    CFeatureControl fcInc(&incMap.ref, "");
    EXPECT_EQ(GetSelectorCount(fcInc, "DeviceSelector"), 3u);
    const std::vector<COMMON_DEVICE_INFO> vecShort = ReadCommonDeviceInfoList(fcInc);
    ASSERT_EQ(vecShort.size(), 1u);
    EXPECT_FALSE(vecShort[0].bVersionValid);  // DeviceVersion is an integer here: wrong kind

    // No selector at all.
    CMemoryNodeMap plainMap("features.xml");
    CFeatureControl fcPlain(&plainMap.ref, "");
    EXPECT_TRUE(ReadCommonDeviceInfoList(fcPlain).empty());
    EXPECT_TRUE(ReadGevInterfaceInfoList(fcPlain).empty());
    EXPECT_THROW(GetSelectorCount(fcPlain, "DeviceSelector"), CNotImplementedError);
    // Nor any of the features: default records, never an error.
    const GEV_TL_INFO stTL = ReadGevTLInfo(fcPlain);
    EXPECT_FALSE(stTL.bVersionMajorValid || stTL.bVersionMinorValid);

    // A maximum of -1 counts no values.
    CMemoryNodeMap noneMap;
    noneMap.LoadText(
        WrapNodes("<Integer Name=\"DeviceSelector\"><Value>0</Value><Min>-1</Min><Max>-1</Max></Integer>"));
    CFeatureControl fcNone(&noneMap.ref, "");
    EXPECT_EQ(GetSelectorCount(fcNone, "DeviceSelector"), 0u);
    EXPECT_TRUE(ReadGevDeviceInfoList(fcNone).empty());

    // A maximum far beyond any real host stops the list at its bound instead of exhausting memory.
    CMemoryNodeMap hugeMap;
    hugeMap.LoadText(
        WrapNodes("<Integer Name=\"DeviceSelector\"><Value>0</Value><Min>0</Min><Max>2147483646</Max></Integer>"));
    CFeatureControl fcHuge(&hugeMap.ref, "");
    EXPECT_EQ(GetSelectorCount(fcHuge, "DeviceSelector"), 2147483647u);
    EXPECT_EQ(ReadCommonDeviceInfoList(fcHuge).size(), 4096u);
}

TEST(InfoRecords, DefaultsAndCopiesKeepFlags) {
    const GEV_IF_INFO stDefault;
    EXPECT_FALSE(stDefault.bMACAddressValid || stDefault.bInitFlagValid || stDefault.bSerialNumberValid);
    EXPECT_EQ(stDefault.nIPAddress, 0);

    COMMON_DEVICE_INFO stInfo;
    stInfo.strSerialNumber = "SN";
    stInfo.bSerialNumberValid = true;
    stInfo.bUserIDValid = false;
    const COMMON_DEVICE_INFO stCopy(stInfo);
    EXPECT_EQ(stCopy.strSerialNumber, "SN");
    EXPECT_TRUE(stCopy.bSerialNumberValid);
    EXPECT_FALSE(stCopy.bUserIDValid);

    GEV_DEV_INFO stDev;
    stDev.nMACAddress = 5;
    stDev.bMACAddressValid = true;
    GEV_DEV_INFO stAssigned;
    stAssigned = stDev;
    EXPECT_TRUE(stAssigned.bMACAddressValid);
    EXPECT_FALSE(stAssigned.bIPAddressValid);
    // The concrete record is found behind its base.
    const SPECIAL_INFO& special = stAssigned;
    EXPECT_NE(dynamic_cast<const GEV_DEV_INFO*>(&special), nullptr);
    EXPECT_EQ(dynamic_cast<const CXP_IF_INFO*>(&special), nullptr);
}

}  // namespace
