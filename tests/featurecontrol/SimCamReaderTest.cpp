// The information readers and the node-map wrapper end to end, on the node maps of the
// simulated camera producer: its system and interface modules hold every feature the
// readers ask for, and their lists pair with the producer's own GenTL lists.
#include <gtest/gtest.h>

#include <memory>

#include "CtiRetrival.h"
#include "FeatureControl.h"
#include "GenTLErrrorCodeVerifier.h"
#include "GenTLInfoLists.h"
#include "GenTLLib.h"
#include "InfoRecordReader.h"
#include "XMLAnalyzer.h"

namespace {

class SimCamReaders : public ::testing::Test {
protected:
    void SetUp() override {
        lib = std::make_unique<CGenTLLib>(CCtiRetrival::RetrieveCtiFiles({"VexaSimCam.cti"}).at(0));
        GENTL_THROW_IF_FAILED(lib->GCInitLib(), lib.get(), "SimCamReaders::SetUp");
        GENTL_THROW_IF_FAILED(lib->TLOpen(&hTL), lib.get(), "SimCamReaders::SetUp");
        bool8_t bChanged = 0;
        GENTL_THROW_IF_FAILED(lib->TLUpdateInterfaceList(hTL, &bChanged, 0), lib.get(), "SimCamReaders::SetUp");
    }
    void TearDown() override {
        if (hIF != nullptr) GENTL_TRACE_IF_FAILED(lib->IFClose(hIF), lib.get(), "SimCamReaders::TearDown");
        GENTL_TRACE_IF_FAILED(lib->TLClose(hTL), lib.get(), "SimCamReaders::TearDown");
        GENTL_TRACE_IF_FAILED(lib->GCCloseLib(), lib.get(), "SimCamReaders::TearDown");
    }

    std::unique_ptr<CGenTLLib> lib;
    TL_HANDLE hTL = nullptr;
    IF_HANDLE hIF = nullptr;
};

TEST_F(SimCamReaders, SystemRecordsPairWithTheInterfaceList) {
    CXMLAnalyzer systemMap(lib.get());
    systemMap.LoadXMLFromPortHandle(hTL);
    CFeatureControl fc(systemMap.GetNodeMap(), "");

    const GEV_TL_INFO stTL = ReadGevTLInfo(fc);
    EXPECT_TRUE(stTL.bVersionMajorValid && stTL.bVersionMinorValid);
    EXPECT_GE(stTL.nVersionMajor, 1);

    const std::vector<GENTL_INTERFACE_INFO> vecGenTL = QueryAllInterfaceInformation(lib.get(), hTL);
    const std::vector<GEV_IF_INFO> vecIf = ReadGevInterfaceInfoList(fc);
    ASSERT_EQ(vecIf.size(), vecGenTL.size());
    for (const GEV_IF_INFO& stIf : vecIf) {
        EXPECT_TRUE(stIf.bMACAddressValid && stIf.bIPAddressValid && stIf.bSubnetMaskValid && stIf.bGatewayValid);
        EXPECT_NE(stIf.nIPAddress, 0);
    }

    std::vector<std::string> vecNames;
    fc.DoGetFeatureNameList(vecNames);
    EXPECT_FALSE(vecNames.empty());
}

TEST_F(SimCamReaders, InterfaceRecordsPairWithTheDeviceList) {
    const std::vector<GENTL_INTERFACE_INFO> vecGenTL = QueryAllInterfaceInformation(lib.get(), hTL);
    ASSERT_FALSE(vecGenTL.empty());
    GENTL_THROW_IF_FAILED(lib->TLOpenInterface(hTL, vecGenTL[0].strInterfaceID.c_str(), &hIF), lib.get(), "test");
    bool8_t bChanged = 0;
    GENTL_THROW_IF_FAILED(lib->IFUpdateDeviceList(hIF, &bChanged, 1000), lib.get(), "test");
    CXMLAnalyzer interfaceMap(lib.get());
    interfaceMap.LoadXMLFromPortHandle(hIF);
    CFeatureControl fc(interfaceMap.GetNodeMap(), "");

    EXPECT_TRUE(ReadCommonInterfaceInfo(fc).bDescriptionValid);
    const GEV_IF_INFO stIf = ReadGevInterfaceInfo(fc);
    EXPECT_TRUE(stIf.bMACAddressValid && stIf.bIPAddressValid && stIf.bSubnetMaskValid && stIf.bGatewayValid);

    const std::vector<GENTL_DEVICE_INFO> vecDevices = QueryAllDeviceInformation(lib.get(), hIF);
    const std::vector<COMMON_DEVICE_INFO> vecCommon = ReadCommonDeviceInfoList(fc);
    const std::vector<GEV_DEV_INFO> vecGev = ReadGevDeviceInfoList(fc);
    ASSERT_FALSE(vecDevices.empty());
    ASSERT_EQ(vecCommon.size(), vecDevices.size());
    ASSERT_EQ(vecGev.size(), vecDevices.size());
    for (size_t i = 0; i < vecDevices.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(vecCommon[i].bSerialNumberValid);
        EXPECT_FALSE(vecCommon[i].strSerialNumber.empty());
        EXPECT_TRUE(vecGev[i].bIPAddressValid && vecGev[i].bMACAddressValid);
    }
}

}  // namespace
