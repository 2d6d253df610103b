// Collecting a device module's three node maps, over a stand-in for the device classes.
#include "FeatureFileDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

#include "ErrorText.h"
#include "TestDevice.h"

namespace {

struct CFakeStream {
    GenApi::CNodeMapRef* pNodeMap = nullptr;
    GenApi::CNodeMapRef* GetNodeMap() { return pNodeMap; }
};

struct CFakeDevice {
    GenApi::CNodeMapRef* pRemote = nullptr;
    GenApi::CNodeMapRef* pLocal = nullptr;
    std::vector<std::shared_ptr<CFakeStream>> vecStreams;
    std::vector<std::shared_ptr<CFakeStream>> GetDataStreamList() { return vecStreams; }
    GenApi::CNodeMapRef* GetRemoteNodeMap() { return pRemote; }
    GenApi::CNodeMapRef* GetNodeMap() { return pLocal; }
};

std::shared_ptr<CFakeDevice> DeviceOver(CTestDevice& d) {
    auto pDevice = std::make_shared<CFakeDevice>();
    pDevice->pRemote = &d.remote.ref;
    pDevice->pLocal = &d.local.ref;
    pDevice->vecStreams.push_back(std::make_shared<CFakeStream>(CFakeStream{&d.stream.ref}));
    return pDevice;
}

TEST(FeatureFileDevice, ExportThenImportThroughTheDevice) {
    CTestDevice d;
    auto pDevice = DeviceOver(d);
    CMemoryNodeMap secondStream("stream.xml");
    pDevice->vecStreams.push_back(std::make_shared<CFakeStream>(CFakeStream{&secondStream.ref}));
    const std::string strSaved = d.Snapshot();
    std::stringstream file;
    ExportDeviceFeatures(pDevice, file);
    EXPECT_EQ(file.str(), d.Save());  // the first stream only

    SetValue(d.stream.ref, "StreamBufferCount", "2");
    EXPECT_TRUE(ImportDeviceFeatures(pDevice, file).empty());
    EXPECT_EQ(d.Snapshot(), strSaved);
    EXPECT_EQ(ReadDeviceFeatures(pDevice, file).GetSectionCount(), 3u);
}

TEST(FeatureFileDevice, RefusesWhatIsMissing) {
    CTestDevice d;
    GenApi::CNodeMapRef empty("Device");
    struct Case {
        const char* szText;
        void (*fnBreak)(CFakeDevice&, GenApi::CNodeMapRef&);
    };
    const Case arrCases[] = {
        {"No valid stream. The device may be closed.", [](CFakeDevice& x, GenApi::CNodeMapRef&) { x.vecStreams.clear(); }},
        {"Invalid feature node maps", [](CFakeDevice& x, GenApi::CNodeMapRef&) { x.pRemote = nullptr; }},
        {"Invalid feature node maps", [](CFakeDevice& x, GenApi::CNodeMapRef&) { x.vecStreams[0]->pNodeMap = nullptr; }},
        {"Invalid feature node maps", [](CFakeDevice& x, GenApi::CNodeMapRef&) { x.vecStreams[0] = nullptr; }},
        {"Invalid feature node map", [](CFakeDevice& x, GenApi::CNodeMapRef& e) { x.pLocal = &e; }},
    };
    for (const Case& c : arrCases) {
        auto pDevice = DeviceOver(d);
        c.fnBreak(*pDevice, empty);
        std::stringstream file(d.Save());
        EXPECT_EQ(ErrorText([&] { ExportDeviceFeatures(pDevice, file); }), c.szText);
        EXPECT_EQ(ErrorText([&] { ImportDeviceFeatures(pDevice, file); }), c.szText);
    }
    std::stringstream file;
    EXPECT_EQ(ErrorText([&] { ExportDeviceFeatures(std::shared_ptr<CFakeDevice>(), file); }), "Invalid device");
    EXPECT_EQ(ErrorText([&] { ImportDeviceFeatures(std::shared_ptr<CFakeDevice>(), file); }), "Invalid device");
}

}  // namespace
