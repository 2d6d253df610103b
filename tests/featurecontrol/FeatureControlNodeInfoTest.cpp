// Feature-name list and node properties of the node-map wrapper.
#include <gtest/gtest.h>

#include "FeatureControl.h"
#include "MemoryNodeMap.h"

namespace {

TEST(FeatureControlNameList, VisibleFeaturesDepthFirst) {
    CMemoryNodeMap map("namelist.xml");
    CFeatureControl fc(&map.ref, "");
    std::vector<std::string> vecNames{"kept"};  // appended to, not cleared
    fc.DoGetFeatureNameList(vecNames);
    // InvisibleInt is skipped, the invisible category is not walked at all.
    EXPECT_EQ(vecNames, (std::vector<std::string>{"kept", "W", "P", "C"}));
}

TEST(FeatureControlNameList, EveryValueKindIsListed) {
    CMemoryNodeMap map("features.xml");
    CFeatureControl fc(&map.ref, "");
    std::vector<std::string> vecNames;
    fc.DoGetFeatureNameList(vecNames);
    EXPECT_EQ(vecNames,
              (std::vector<std::string>{"Width", "Height", "PayloadSize", "PixelFormat", "ReverseX",
                                        "AcquisitionStart", "ExposureTime", "Gain", "DeviceVendorName",
                                        "DeviceUserID", "LUTValueAll", "ReadOnlyInt", "NotImplInt"}));
}

class FeatureControlNodePropertyTest : public ::testing::Test {
protected:
    CMemoryNodeMap map{"features.xml"};
    CFeatureControl fc{&map.ref, ""};
};

TEST_F(FeatureControlNodePropertyTest, PropertiesAsGenApiNumbersThem) {
    EXPECT_EQ(fc.GetNodeVisibility("Width"), static_cast<uint32_t>(GenApi::Beginner));
    EXPECT_EQ(fc.GetNodeVisibility("Height"), static_cast<uint32_t>(GenApi::Expert));
    EXPECT_EQ(fc.GetNodeVisibility("PayloadSize"), static_cast<uint32_t>(GenApi::Guru));
    EXPECT_EQ(fc.GetNodeVisibility("HiddenInt"), static_cast<uint32_t>(GenApi::Invisible));
    EXPECT_EQ(fc.GetNodeNameSpace("Width"), static_cast<uint32_t>(GenApi::Standard));
    EXPECT_EQ(fc.GetNodeNameSpace("ReadOnlyInt"), static_cast<uint32_t>(GenApi::Custom));
    EXPECT_TRUE(fc.GetNodeStreamable("Height"));
    EXPECT_FALSE(fc.GetNodeStreamable("Width"));
    EXPECT_EQ(fc.GetNodeCachable("HeightReg"), static_cast<uint32_t>(GenApi::NoCache));
    EXPECT_EQ(fc.GetNodeCachable("WidthReg"), static_cast<uint32_t>(GenApi::WriteThrough));  // the default
}

TEST_F(FeatureControlNodePropertyTest, PollingOfTheOnlyTerminalNode) {
    EXPECT_EQ(fc.GetNodePolling("Width"), 100);       // its one terminal node, WidthReg
    EXPECT_EQ(fc.GetNodePolling("PayloadSize"), -1);  // two terminal nodes
}

TEST_F(FeatureControlNodePropertyTest, MissingFeatureIsNotImplemented) {
    EXPECT_THROW(fc.GetNodeVisibility("Missing"), CNotImplementedError);
    EXPECT_THROW(fc.GetNodeNameSpace("Missing"), CNotImplementedError);
    EXPECT_THROW(fc.GetNodeStreamable("Missing"), CNotImplementedError);
    EXPECT_THROW(fc.GetNodeCachable("Missing"), CNotImplementedError);
    EXPECT_THROW(fc.GetNodePolling("Missing"), CNotImplementedError);
}

}  // namespace
