// A device file of the simulated camera: written from its remote, local and stream node maps
// and applied back through the producer's ports.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "CtiRetrival.h"
#include "FeatureControl.h"
#include "FeatureFile.h"
#include "FeatureFileFormat.h"
#include "GenTLErrrorCodeVerifier.h"
#include "GenTLInfoLists.h"
#include "GenTLInfoModuleID.h"
#include "GenTLLib.h"
#include "XMLAnalyzer.h"

namespace {

#define OK(call) GENTL_THROW_IF_FAILED((call), lib.get(), "SimCamFeatureFile")

class SimCamFeatureFile : public ::testing::Test {
protected:
    void SetUp() override {
        lib = std::make_unique<CGenTLLib>(CCtiRetrival::RetrieveCtiFiles({"VexaSimCam.cti"}).at(0));
        OK(lib->GCInitLib());
        OK(lib->TLOpen(&hTL));
        bool8_t bChanged = 0;
        OK(lib->TLUpdateInterfaceList(hTL, &bChanged, 0));
        OK(lib->TLOpenInterface(hTL, QueryAllInterfaceInformation(lib.get(), hTL).at(0).strInterfaceID.c_str(), &hIF));
        OK(lib->IFUpdateDeviceList(hIF, &bChanged, 1000));
        const std::string strDevice = QueryAllDeviceInformation(lib.get(), hIF).at(0).strDeviceID;
        OK(lib->IFOpenDevice(hIF, strDevice.c_str(), DEVICE_ACCESS_CONTROL, &hDevice));
        OK(lib->DevGetPort(hDevice, &hRemotePort));
        const std::string strStream = CDataStreamID(hDevice, 0, lib.get()).GetIDString();
        OK(lib->DevOpenDataStream(hDevice, strStream.c_str(), &hStream));
        for (auto* p : {&remote, &local, &stream}) *p = std::make_unique<CXMLAnalyzer>(lib.get());
        remote->LoadXMLFromPortHandle(hRemotePort);
        local->LoadXMLFromPortHandle(hDevice);
        stream->LoadXMLFromPortHandle(hStream);
    }
    void TearDown() override {
        for (auto* p : {&remote, &local, &stream}) p->reset();
        if (hStream != nullptr) GENTL_TRACE_IF_FAILED(lib->DSClose(hStream), lib.get(), "TearDown");
        if (hDevice != nullptr) GENTL_TRACE_IF_FAILED(lib->DevClose(hDevice), lib.get(), "TearDown");
        if (hIF != nullptr) GENTL_TRACE_IF_FAILED(lib->IFClose(hIF), lib.get(), "TearDown");
        GENTL_TRACE_IF_FAILED(lib->TLClose(hTL), lib.get(), "TearDown");
        GENTL_TRACE_IF_FAILED(lib->GCCloseLib(), lib.get(), "TearDown");
    }

    DEVICE_NODE_MAPS Maps() {
        return {remote->GetNodeMap()->_Ptr(), local->GetNodeMap()->_Ptr(), stream->GetNodeMap()->_Ptr()};
    }
    std::string Save() {
        std::ostringstream text;
        SaveDeviceFeatureFile(Maps(), text);
        return text.str();
    }

    std::unique_ptr<CGenTLLib> lib;
    TL_HANDLE hTL = nullptr;
    IF_HANDLE hIF = nullptr;
    DEV_HANDLE hDevice = nullptr;
    PORT_HANDLE hRemotePort = nullptr;
    DS_HANDLE hStream = nullptr;
    std::unique_ptr<CXMLAnalyzer> remote, local, stream;
};

// The camera decides which features are stored (those it marks streamable).
TEST_F(SimCamFeatureFile, SavedSettingsComeBack) {
    const std::string strText = Save();
    const std::vector<std::string> vecParts = SplitFeatureFileSections(strText);
    ASSERT_EQ(vecParts.size(), 4u);
    EXPECT_EQ(FindFeatureFileKey(vecParts[0], kFeatureFileModelKey), ReadDeviceModelName(Maps()));
    std::istringstream in(strText);
    EXPECT_EQ(LoadDeviceFeatureFile(Maps(), in), std::vector<std::string>{});
    EXPECT_EQ(Save(), strText);

    std::string strOther = strText;
    strOther.replace(strOther.find(ReadDeviceModelName(Maps())), 1, "#");
    std::istringstream other(strOther);
    EXPECT_THROW(LoadDeviceFeatureFile(Maps(), other), std::runtime_error);
}

// Settings changed after saving come back with the load; the device's own texts stay its own.
TEST_F(SimCamFeatureFile, LoadRestoresChangedSettings) {
    CFeatureControl camera(remote->GetNodeMap(), "");
    const int64_t nWidth = camera.DoGetInt("Width");
    const double dExposure = camera.DoGetFloat("ExposureTime");
    const std::string strUserID = camera.DoGetString("DeviceUserID");
    camera.DoSetInt("Width", nWidth - 64);
    camera.DoSetFloat("ExposureTime", 1234.5);
    camera.DoSetString("DeviceUserID", "Saved");
    const std::string strText = Save();
    const std::vector<std::string> vecParts = SplitFeatureFileSections(strText);
    ASSERT_EQ(vecParts.size(), 4u);
    for (const char* szLine : {"Width\t", "Height\t", "PixelFormat\t", "ExposureTime\t", "Gain\t",
                               "DeviceUserID\tSaved", "ChunkEnable\t", "EventNotification\t"})
        EXPECT_NE(vecParts[1].find(szLine), std::string::npos) << szLine;
    EXPECT_EQ(vecParts[1].find("DeviceModelName\t"), std::string::npos);  // read-only

    camera.DoSetInt("Width", nWidth - 128);
    camera.DoSetFloat("ExposureTime", 9000.0);
    camera.DoSetString("DeviceUserID", "Changed");
    std::istringstream in(strText);
    EXPECT_EQ(LoadDeviceFeatureFile(Maps(), in), std::vector<std::string>{});
    EXPECT_EQ(camera.DoGetInt("Width"), nWidth - 64);
    EXPECT_DOUBLE_EQ(camera.DoGetFloat("ExposureTime"), 1234.5);
    EXPECT_EQ(camera.DoGetString("DeviceUserID"), "Saved");
    EXPECT_EQ(Save(), strText);

    camera.DoSetInt("Width", nWidth);
    camera.DoSetFloat("ExposureTime", dExposure);
    camera.DoSetString("DeviceUserID", strUserID);
}

}  // namespace
