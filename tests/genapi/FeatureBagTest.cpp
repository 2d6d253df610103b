// Persistence text of feature bags: what is stored, in which form, and how it is applied.
#include "Fixture.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace GenApi;

namespace {

const char* const kCamera = R"(
<Category Name="Root"><pFeature>Control</pFeature><pFeature>Go</pFeature></Category>
<Category Name="Control"><pFeature>Width</pFeature><pFeature>Model</pFeature><pFeature>Temp</pFeature><pFeature>GainSel</pFeature><pFeature>Gain</pFeature><pFeature>Hidden</pFeature></Category>
<Integer Name="Width"><Streamable>Yes</Streamable><pValue>WidthReg</pValue><Min>1</Min><Max>4096</Max></Integer>
<IntReg Name="WidthReg"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
<String Name="Model"><Streamable>Yes</Streamable><ImposedAccessMode>RO</ImposedAccessMode><Value>Cam</Value></String>
<Float Name="Temp"><Streamable>Yes</Streamable><pValue>TempReg</pValue></Float>
<FloatReg Name="TempReg"><Address>4</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></FloatReg>
<Enumeration Name="GainSel"><Streamable>Yes</Streamable>
  <EnumEntry Name="Red"><Value>0</Value></EnumEntry><EnumEntry Name="Blue"><Value>1</Value></EnumEntry>
  <Value>0</Value><pSelected>Gain</pSelected></Enumeration>
<Integer Name="Gain"><Streamable>Yes</Streamable><pValue>GainReg</pValue></Integer>
<IntReg Name="GainReg"><Address>0x10</Address><pIndex Offset="4">GainSel</pIndex><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
<Integer Name="Hidden"><Value>5</Value></Integer>
<Command Name="Go"><Streamable>Yes</Streamable><pValue>GoReg</pValue><CommandValue>1</CommandValue></Command>
<IntReg Name="GoReg"><Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
)";

std::string Store(CFixture& f) {
    CFeatureBag bag;
    bag.StoreToBag(f.map._Ptr());
    std::ostringstream os;
    os << bag;
    return os.str();
}

TEST(FeatureBag, StoresStreamableReadWriteFeaturesWalkingSelectors) {
    CFixture f(kCamera);
    f.port.Put32(0, 640);
    f.port.Put32(0x10, 3);
    f.port.Put32(0x14, 7);
    const std::string text = Store(f);
    EXPECT_EQ(text,
              "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n"
              "# GenApi persistence file (version 3.0.0)\n"
              "# Device: Fixture\n"
              "Width\t640\n"
              "GainSel\tRed\n"
              "GainSel\tRed\n"
              "Gain\t3\n"
              "GainSel\tBlue\n"
              "Gain\t7\n"
              "GainSel\tRed\n");
    EXPECT_EQ(f.Get<IEnumeration>("GainSel")->GetCurrentEntry()->GetSymbolic(), "Red");  // restored
}

TEST(FeatureBag, LoadAppliesValuesAndListsOneErrorPerFailure) {
    CFixture f(kCamera);
    std::istringstream in("# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n# c\n"
                          "Width\t800\nGainSel\tBlue\nGain\t9\nGainSel\tRed\n"
                          "Missing\t1\nModel\tOther\nWidth\t99999\nGo\t1\n");
    CFeatureBag bag;
    in >> bag;
    gcstring_vector errors;
    EXPECT_FALSE(bag.LoadFromBag(f.map._Ptr(), true, &errors));
    EXPECT_EQ(f.port.Get32(0), 800u);
    EXPECT_EQ(f.port.Get32(0x14), 9u);
    EXPECT_EQ(f.port.Get32(0x20), 0u);  // commands are never executed
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("Missing"), std::string::npos);
    EXPECT_NE(errors[1].find("Model"), std::string::npos);
    EXPECT_NE(errors[2].find("Width"), std::string::npos);
}

TEST(FeatureBag, RoundTripsThroughItsText) {
    CFixture a(kCamera), b(kCamera);
    a.port.Put32(0, 1234);
    a.port.Put32(0x14, 55);
    std::istringstream in(Store(a));
    CFeatureBag bag;
    in >> bag;
    EXPECT_TRUE(bag.LoadFromBag(b.map._Ptr(), false));
    EXPECT_EQ(b.port.Get32(0), 1234u);
    EXPECT_EQ(b.port.Get32(0x14), 55u);
}

TEST(FeatureBag, IntegerSelectorsAndTheEntryLimit) {
    CFixture f(R"(
<Category Name="Root"><pFeature>Index</pFeature><pFeature>Value</pFeature></Category>
<Integer Name="Index"><Streamable>Yes</Streamable><Value>0</Value><Min>0</Min><Max>2</Max><pSelected>Value</pSelected></Integer>
<Integer Name="Value"><Streamable>Yes</Streamable><pValue>ValueReg</pValue></Integer>
<IntReg Name="ValueReg"><Address>0</Address><pIndex Offset="4">Index</pIndex><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>)");
    f.port.Put32(4, 11);
    CFeatureBag bag;
    EXPECT_EQ(bag.StoreToBag(f.map._Ptr()), 8);  // Index once plain, three times with its value, once restored
    EXPECT_EQ(bag.StoreToBag(f.map._Ptr(), 3), 3);
    std::ostringstream os;
    os << bag;
    EXPECT_NE(os.str().find("Index\t0\nIndex\t0\nValue\t0\n"), std::string::npos) << os.str();
}

TEST(FeatureBag, TextWithoutTheGuidIsRefused) {
    std::istringstream in("Width\t1\n");
    CFeatureBag bag;
    EXPECT_THROW(in >> bag, RuntimeException);
}

} // namespace
