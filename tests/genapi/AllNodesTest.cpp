// The hand-written description that uses every node kind: it builds, every kind is there,
// and the features read and write through their registers.
#include "Fixture.h"

#include <gtest/gtest.h>

#include <set>

using namespace GenApi;

namespace {

struct CAllNodes : ::testing::Test {
    void SetUp() override {
        map._LoadXMLFromString(ReadText(VEXA_GENAPI_TEST_DATA "/AllNodes.xml"));
        ASSERT_TRUE(map._Connect(&port));
        port.PutBE32(0x108, 0x80040000);  // Mono16 supported, maximum binning 4
    }
    template <class T>
    T* Get(const char* name) { return dynamic_cast<T*>(map._GetNode(name)); }

    CNodeMapRef map;
    CMemoryPort port{0x1000};
};

TEST_F(CAllNodes, EveryInterfaceKindIsPresent) {
    NodeList_t nodes;
    map._GetNodes(nodes);
    std::set<EInterfaceType> kinds;
    for (INode* n : nodes) kinds.insert(n->GetPrincipalInterfaceType());
    for (EInterfaceType k : {intfIBase, intfIInteger, intfIBoolean, intfICommand, intfIFloat, intfIString, intfIRegister,
                             intfICategory, intfIEnumeration, intfIEnumEntry, intfIPort})
        EXPECT_TRUE(kinds.count(k)) << k;
}

TEST_F(CAllNodes, FeaturesReadAndWriteThroughTheirRegisters) {
    IInteger* width = Get<IInteger>("Width");
    width->SetValue(1024);
    EXPECT_EQ(port.GetBE32(0x100), 1024u);
    Get<IInteger>("OffsetX")->SetValue(1024);
    EXPECT_EQ(width->GetMax(), 1024);
    EXPECT_THROW(width->SetValue(1040), OutOfRangeException);

    StringList_t formats;
    Get<IEnumeration>("PixelFormat")->GetSymbolics(formats);
    EXPECT_EQ(formats, (StringList_t{"Mono8", "Mono16"}));
    dynamic_cast<IValue*>(Get<IEnumeration>("PixelFormat"))->FromString("Mono16");
    EXPECT_EQ(port.GetBE32(0x104), 0x01100007u);
    EXPECT_EQ(Get<IInteger>("MaxBinning")->GetValue(), 4);

    Get<IBoolean>("ReverseX")->SetValue(true);
    Get<IInteger>("BinningFactor")->SetValue(3);
    EXPECT_EQ(port.Get32(0x10C), 0x21u);
    EXPECT_EQ(Get<IInteger>("BinningFactor")->GetListOfValidValues(), (int64_autovector_t{1, 2, 3, 4}));
    EXPECT_THROW(Get<IInteger>("BinningFactor")->SetValue(5), OutOfRangeException);

    Get<IFloat>("ExposureTime")->SetValue(250.0);
    EXPECT_EQ(port.Get32(0x114), 2500u);
    EXPECT_DOUBLE_EQ(Get<IFloat>("LineRate")->GetValue(), 4000.0);

    Get<IEnumeration>("GainSelector")->SetIntValue(1);
    Get<IFloat>("Gain")->SetValue(6.0);
    double stored;
    uint8_t be[8];
    for (int i = 0; i < 8; ++i) be[i] = port.Data()[0x128 + 7 - i];
    std::memcpy(&stored, be, 8);
    EXPECT_EQ(stored, 6.0);

    Get<ICommand>("AcquisitionStart")->Execute();
    EXPECT_EQ(port.Get32(0x110), 1u);
    Get<IString>("DeviceUserID")->SetValue("left");
    EXPECT_EQ(Get<IString>("DeviceUserID")->GetValue(), "left");
    EXPECT_EQ(Get<IString>("DeviceModelName")->GetValue(), "AllNodes");
    EXPECT_EQ(Get<IRegister>("LUTValueAll")->GetLength(), 16);
    EXPECT_EQ(Get<INode>("SensorTemperature")->GetPollingTime(), 1000);
    EXPECT_EQ(Get<INode>("DebugOnly")->GetAccessMode(), NI);
    port.Put32(0x41C, 1);
    map._InvalidateNodes();
    EXPECT_EQ(Get<IInteger>("DebugOnly")->GetValue(), 7);
}

TEST_F(CAllNodes, NodePropertiesAndGraph) {
    INode* width = map._GetNode("Width");
    EXPECT_EQ(width->GetName(true), "Std::Width");
    EXPECT_EQ(width->GetDisplayName(), "Image Width");
    EXPECT_EQ(width->GetToolTip(), "Width of the image");
    EXPECT_EQ(width->GetDescription(), "Width of the image in pixels.");
    EXPECT_TRUE(width->IsStreamable());
    EXPECT_TRUE(width->IsFeature());
    EXPECT_EQ(width->GetVisibility(), Beginner);
    EXPECT_EQ(map._GetNode("DebugOnly")->GetVisibility(), Invisible);
    NodeList_t terminals;
    width->GetChildren(terminals, ctTerminalNodes);
    ASSERT_EQ(terminals.size(), 1u);
    EXPECT_EQ(terminals[0]->GetName(), "WidthReg");
    NodeList_t parents;
    width->GetParents(parents);
    EXPECT_EQ(parents.size(), 1u);
    EXPECT_EQ(parents[0]->GetName(), "ImageFormatControl");
    FeatureList_t selected;
    dynamic_cast<ISelector*>(map._GetNode("GainSelector"))->GetSelectedFeatures(selected);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0]->GetNode()->GetName(), "Gain");
    FeatureList_t features;
    Get<ICategory>("Root")->GetFeatures(features);
    EXPECT_EQ(features.size(), 5u);
    gcstring value, attribute;
    EXPECT_TRUE(width->GetProperty("Visibility", value, attribute));
    EXPECT_EQ(value, "Beginner");
    EXPECT_EQ(map._GetNode("EnumEntry_PixelFormat_Mono8")->GetPrincipalInterfaceType(), intfIEnumEntry);
    EXPECT_EQ(map._GetNode("EventExposureEndTimestamp")->GetAccessMode(), NA);
}

} // namespace
