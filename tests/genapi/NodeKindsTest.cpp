// Node kinds against the bytes of their registers, one small description per rule.
#include "Fixture.h"

#include <gtest/gtest.h>

using namespace GenApi;

namespace {

const char* const kRegisters = R"(
<IntReg Name="LE32"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>
<IntReg Name="BE32"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
<IntReg Name="BE16S"><Address>0x10</Address><Length>2</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><Sign>Signed</Sign><Endianess>BigEndian</Endianess></IntReg>
<MaskedIntReg Name="LEField"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><LSB>4</LSB><MSB>11</MSB></MaskedIntReg>
<MaskedIntReg Name="BEField"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><LSB>27</LSB><MSB>20</MSB><Endianess>BigEndian</Endianess></MaskedIntReg>
<MaskedIntReg Name="BEBit0"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Bit>31</Bit><Endianess>BigEndian</Endianess></MaskedIntReg>
<MaskedIntReg Name="SignedField"><Address>0x10</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><LSB>0</LSB><MSB>3</MSB><Sign>Signed</Sign></MaskedIntReg>
)";

struct RegisterCase {
    const char* node;
    uint8_t bytes[4];
    int64_t expected;
};

class RegisterDecoding : public ::testing::TestWithParam<RegisterCase> {};

TEST_P(RegisterDecoding, ReadsTheBytesAsTheDescriptionSays) {
    CFixture f(kRegisters);
    std::memcpy(f.port.Data() + 0x10, GetParam().bytes, 4);
    EXPECT_EQ(f.Get<IInteger>(GetParam().node)->GetValue(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Layouts, RegisterDecoding, ::testing::Values(
    RegisterCase{"LE32", {0x78, 0x56, 0x34, 0x12}, 0x12345678},
    RegisterCase{"BE32", {0x12, 0x34, 0x56, 0x78}, 0x12345678},
    RegisterCase{"BE16S", {0xFF, 0xFE, 0, 0}, -2},
    RegisterCase{"LEField", {0xA5, 0x0F, 0, 0}, 0xFA},
    RegisterCase{"BEField", {0x00, 0x00, 0x0B, 0xC0}, 0xBC},
    RegisterCase{"BEBit0", {0, 0, 0, 0x01}, 1},
    RegisterCase{"SignedField", {0x0E, 0, 0, 0}, -2}),
    [](const ::testing::TestParamInfo<RegisterCase>& info) { return std::string(info.param.node); });

TEST(MaskedIntReg, WriteChangesOnlyItsBits) {
    CFixture f(kRegisters);
    f.port.Put32(0x10, 0xFFFFFFFF);
    f.Get<IInteger>("LEField")->SetValue(0x12);
    EXPECT_EQ(f.port.Get32(0x10), 0xFFFFF12Fu);
    EXPECT_THROW(f.Get<IInteger>("LEField")->SetValue(0x100), OutOfRangeException);
    EXPECT_EQ(f.Get<IInteger>("LEField")->GetMax(), 255);
}

TEST(IntReg, ReadOnlyRefusesWrites) {
    CFixture f(kRegisters);
    EXPECT_EQ(f.Get<INode>("BE16S")->GetAccessMode(), RO);
    EXPECT_THROW(f.Get<IInteger>("BE16S")->SetValue(1), AccessException);
}

TEST(Integer, RangeAndIncrementAreChecked) {
    CFixture f(R"(
<Integer Name="Width"><pValue>WidthReg</pValue><Min>16</Min><pMax>WidthMax</pMax><Inc>8</Inc></Integer>
<IntReg Name="WidthReg"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
<Integer Name="WidthMax"><Value>0x400</Value></Integer>)");
    IInteger* w = f.Get<IInteger>("Width");
    EXPECT_EQ(w->GetMin(), 16);
    EXPECT_EQ(w->GetMax(), 1024);
    EXPECT_EQ(w->GetInc(), 8);
    w->SetValue(64);
    EXPECT_EQ(f.port.Get32(0), 64u);
    EXPECT_THROW(w->SetValue(8), OutOfRangeException);
    EXPECT_THROW(w->SetValue(1032), OutOfRangeException);
    EXPECT_THROW(w->SetValue(65), OutOfRangeException);
    w->SetValue(65, false);  // without verify the range is not checked
    EXPECT_EQ(w->GetValue(), 65);
}

const char* const kValueLists = R"(
<Integer Name="Binning"><pValue>BinningReg</pValue><Max>8</Max><ValidValueSet>8;1; 2 ;0x4;16;</ValidValueSet></Integer>
<IntReg Name="BinningReg"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><ValidValueSet>1;3</ValidValueSet></IntReg>
<MaskedIntReg Name="Decimation"><Address>4</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><LSB>0</LSB><MSB>7</MSB><ValidValueSet>1;2;4</ValidValueSet></MaskedIntReg>
<IntSwissKnife Name="Twice"><pVariable Name="B">BinningReg</pVariable><Formula>B * 2</Formula><ValidValueSet>2;6</ValidValueSet></IntSwissKnife>
<Integer Name="Forward"><pValue>Decimation</pValue></Integer>
<Integer Name="Plain"><Value>3</Value><Min>1</Min><Inc>2</Inc></Integer>)";

// A set of valid values: listed ascending, bounded by the range when asked, enforced on writes.
TEST(Integer, ValidValueSetsListAndRestrictValues) {
    CFixture f(kValueLists);
    using List = int64_autovector_t;
    struct Case { const char* node; List bounded, all; };
    for (const Case& c : {Case{"Binning", {1, 2, 4, 8}, {1, 2, 4, 8, 16}}, Case{"BinningReg", {1, 3}, {1, 3}},
                          Case{"Decimation", {1, 2, 4}, {1, 2, 4}}, Case{"Twice", {2, 6}, {2, 6}},
                          Case{"Forward", {1, 2, 4}, {1, 2, 4}}, Case{"Plain", {}, {}}}) {
        IInteger* n = f.Get<IInteger>(c.node);
        EXPECT_EQ(n->GetListOfValidValues(), c.bounded) << c.node;
        EXPECT_EQ(n->GetListOfValidValues(false), c.all) << c.node;
        EXPECT_EQ(n->GetIncMode(), c.all.empty() ? fixedIncrement : listIncrement) << c.node;
    }
    IInteger* binning = f.Get<IInteger>("Binning");
    binning->SetValue(4);
    EXPECT_EQ(f.port.Get32(0), 4u);
    binning->ImposeMax(2);
    EXPECT_EQ(binning->GetListOfValidValues(), (List{1, 2}));
    try {
        binning->SetValue(3);
        ADD_FAILURE() << "3 was accepted";
    } catch (const OutOfRangeException& e) {
        EXPECT_NE(std::string(e.GetDescription()).find("Binning"), std::string::npos) << e.GetDescription();
        EXPECT_NE(std::string(e.GetDescription()).find("value 3"), std::string::npos) << e.GetDescription();
    }
    EXPECT_THROW(binning->FromString("3"), OutOfRangeException);
    EXPECT_THROW(f.Get<IInteger>("Forward")->SetValue(3), OutOfRangeException);
    f.Get<IInteger>("Decimation")->SetValue(4);
    binning->SetValue(3, false);  // without verify the list is not checked
    EXPECT_EQ(f.port.Get32(0), 3u);
    f.Get<IInteger>("Plain")->SetValue(5);  // no list: the increment rules
    EXPECT_THROW(f.Get<IInteger>("Plain")->SetValue(4), OutOfRangeException);
    f.Get<IInteger>("Decimation")->ImposeMin(300);  // an empty range lists nothing
    EXPECT_EQ(f.Get<IInteger>("Forward")->GetListOfValidValues(), List{});
}

TEST(Integer, MalformedValidValueSetIsRefused) {
    CNodeMapRef map;
    EXPECT_THROW(map._LoadXMLFromString(Describe("<Integer Name=\"I\"><Value>1</Value><ValidValueSet>1;two</ValidValueSet></Integer>")),
                 RuntimeException);
}

TEST(Integer, WritesReachTheValueCopies) {
    CFixture f(R"(
<Integer Name="Key"><pValueCopy>KeyReg</pValueCopy><pValue>KeyValue</pValue></Integer>
<Integer Name="KeyValue"><Value>0</Value></Integer>
<IntReg Name="KeyReg"><Address>0</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort></IntReg>)");
    f.Get<IInteger>("Key")->SetValue(0x1234);
    EXPECT_EQ(f.port.Get32(0), 0x1234u);
    EXPECT_EQ(f.Get<IInteger>("Key")->GetValue(), 0x1234);
}

TEST(Integer, IndexedValuesFollowTheIndex) {
    CFixture f(R"(
<Integer Name="Sel"><Value>1</Value></Integer>
<Integer Name="Gain"><pIndex>Sel</pIndex><ValueIndexed Index="0">10</ValueIndexed><ValueIndexed Index="1">20</ValueIndexed><ValueDefault>99</ValueDefault></Integer>)");
    EXPECT_EQ(f.Get<IInteger>("Gain")->GetValue(), 20);
    f.Get<IInteger>("Sel")->SetValue(5);
    EXPECT_EQ(f.Get<IInteger>("Gain")->GetValue(), 99);
}

TEST(Float, RegisterEndiannessAndRange) {
    CFixture f(R"(
<FloatReg Name="GainReg"><Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess></FloatReg>
<FloatReg Name="Exposure"><Address>0x28</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>
<Float Name="Gain"><pValue>GainReg</pValue><Min>0</Min><Max>48</Max><Unit>dB</Unit><DisplayNotation>Fixed</DisplayNotation><DisplayPrecision>2</DisplayPrecision></Float>)");
    IFloat* gain = f.Get<IFloat>("Gain");
    gain->SetValue(1.5);
    EXPECT_EQ(f.port.GetBE32(0x20), 0x3FC00000u);
    EXPECT_DOUBLE_EQ(gain->GetValue(), 1.5);
    EXPECT_EQ(gain->GetUnit(), "dB");
    EXPECT_FALSE(gain->HasInc());
    EXPECT_EQ(gain->GetDisplayNotation(), fnFixed);
    EXPECT_EQ(gain->GetDisplayPrecision(), 2);
    EXPECT_THROW(gain->SetValue(49), OutOfRangeException);
    f.Get<IFloat>("Exposure")->SetValue(1234.25);
    double d;
    std::memcpy(&d, f.port.Data() + 0x28, 8);
    EXPECT_EQ(d, 1234.25);
}

TEST(Formula, SwissKnivesAndConvertersEvaluate) {
    CFixture f(R"(
<Integer Name="A"><Value>6</Value></Integer>
<Float Name="B"><Value>2.5</Value></Float>
<Enumeration Name="Fmt"><EnumEntry Name="Mono8"><Value>0x01080001</Value></EnumEntry><Value>0x01080001</Value></Enumeration>
<IntSwissKnife Name="Sum"><pVariable Name="X">A</pVariable><Formula>(X &lt;&lt; 4) | 0xF</Formula></IntSwissKnife>
<IntSwissKnife Name="Max"><pVariable Name="X">A</pVariable><Formula>X.Max</Formula></IntSwissKnife>
<IntSwissKnife Name="IsMono8"><pVariable Name="F">Fmt</pVariable><Formula>F = F.Entry.Mono8</Formula></IntSwissKnife>
<SwissKnife Name="Mul"><pVariable Name="X">A</pVariable><pVariable Name="Y">B</pVariable><Constant Name="K">2</Constant><Expression Name="P">X*Y</Expression><Formula>P*K</Formula></SwissKnife>
<IntReg Name="Raw"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
<IntConverter Name="Half"><FormulaTo>FROM*2</FormulaTo><FormulaFrom>TO/2</FormulaFrom><pValue>Raw</pValue><Slope>Increasing</Slope></IntConverter>
<Converter Name="Db"><FormulaTo>FROM*10</FormulaTo><FormulaFrom>TO/10</FormulaFrom><pValue>Raw</pValue></Converter>)");
    EXPECT_EQ(f.Get<IInteger>("Sum")->GetValue(), 0x6F);
    EXPECT_EQ(f.Get<IInteger>("Max")->GetValue(), INT64_MAX);
    EXPECT_EQ(f.Get<IInteger>("IsMono8")->GetValue(), 1);
    EXPECT_DOUBLE_EQ(f.Get<IFloat>("Mul")->GetValue(), 30.0);
    EXPECT_EQ(f.Get<INode>("Sum")->GetAccessMode(), RO);
    f.Get<IInteger>("Half")->SetValue(21);
    EXPECT_EQ(f.port.Get32(0), 42u);
    EXPECT_EQ(f.Get<IInteger>("Half")->GetValue(), 21);
    EXPECT_DOUBLE_EQ(f.Get<IFloat>("Db")->GetValue(), 4.2);
    EXPECT_EQ(f.Get<IInteger>("Half")->GetMax(), 0x7FFFFFFF);
    f.Get<IInteger>("A")->SetValue(7);  // dependent formulas see the change
    EXPECT_EQ(f.Get<IInteger>("Sum")->GetValue(), 0x7F);
}

TEST(Formula, DivisionByZeroIsAGenApiError) {
    CFixture f(R"(
<Integer Name="Zero"><Value>0</Value></Integer>
<IntSwissKnife Name="Div"><pVariable Name="Z">Zero</pVariable><Formula>10 / Z</Formula></IntSwissKnife>)");
    EXPECT_THROW(f.Get<IInteger>("Div")->GetValue(), RuntimeException);
}

TEST(Enumeration, EntriesAvailabilityAndSymbolics) {
    CFixture f(R"(
<Integer Name="Avail"><Value>0</Value></Integer>
<Enumeration Name="Mode">
  <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
  <EnumEntry Name="Once"><pIsAvailable>Avail</pIsAvailable><Value>1</Value></EnumEntry>
  <EnumEntry Name="Continuous"><DisplayName>Continuous mode</DisplayName><Value>2</Value></EnumEntry>
  <pValue>ModeReg</pValue>
</Enumeration>
<IntReg Name="ModeReg"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>)");
    IEnumeration* e = f.Get<IEnumeration>("Mode");
    StringList_t symbolics;
    e->GetSymbolics(symbolics);
    EXPECT_EQ(symbolics, (StringList_t{"Off", "Continuous"}));
    NodeList_t entries;
    e->GetEntries(entries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1]->GetAccessMode(), NA);
    EXPECT_EQ(entries[2]->GetDisplayName(), "Continuous mode");
    dynamic_cast<IValue*>(e)->FromString("Continuous");
    EXPECT_EQ(f.port.Get32(0), 2u);
    EXPECT_EQ(e->GetCurrentEntry()->GetSymbolic(), "Continuous");
    EXPECT_THROW(dynamic_cast<IValue*>(e)->FromString("Once"), AccessException);
    EXPECT_THROW(dynamic_cast<IValue*>(e)->FromString("Never"), InvalidArgumentException);
    EXPECT_THROW(e->SetIntValue(7), InvalidArgumentException);
    EXPECT_EQ(e->GetEntryByName("Nope"), nullptr);
    f.port.Put32(0, 9);
    f.map._InvalidateNodes();
    EXPECT_EQ(e->GetCurrentEntry(), nullptr);
    EXPECT_EQ(f.Get<INode>("Mode")->GetPrincipalInterfaceType(), intfIEnumeration);
}

TEST(BooleanCommandString, ValuesReachTheirRegisters) {
    CFixture f(R"(
<Boolean Name="Flag"><pValue>FlagBit</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>
<MaskedIntReg Name="FlagBit"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Bit>3</Bit></MaskedIntReg>
<Command Name="Go"><pValue>CmdReg</pValue><CommandValue>5</CommandValue></Command>
<IntReg Name="CmdReg"><Address>4</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable></IntReg>
<StringReg Name="User"><Address>0x10</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>
<String Name="Literal"><Value>abc</Value></String>)");
    f.Get<IBoolean>("Flag")->SetValue(true);
    EXPECT_EQ(f.port.Get32(0), 8u);
    EXPECT_TRUE(f.Get<IBoolean>("Flag")->GetValue());
    f.Get<ICommand>("Go")->Execute();
    EXPECT_EQ(f.port.Get32(4), 5u);
    EXPECT_FALSE(f.Get<ICommand>("Go")->IsDone());
    f.port.Put32(4, 0);
    EXPECT_TRUE(f.Get<ICommand>("Go")->IsDone());
    IString* user = f.Get<IString>("User");
    user->SetValue("cam1");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f.port.Data() + 0x10)), "cam1");
    EXPECT_EQ(user->GetValue(), "cam1");
    EXPECT_EQ(user->GetMaxLength(), 8);
    EXPECT_THROW(user->SetValue("123456789"), OutOfRangeException);
    EXPECT_EQ(f.Get<IString>("Literal")->GetValue(), "abc");
}

TEST(Register, BytesAndLength) {
    CFixture f(R"(
<Integer Name="Base"><Value>0x40</Value></Integer>
<Integer Name="Idx"><Value>2</Value></Integer>
<Register Name="Lut"><Address>0x10</Address><pAddress>Base</pAddress><pIndex Offset="8">Idx</pIndex><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></Register>)");
    IRegister* lut = f.Get<IRegister>("Lut");
    EXPECT_EQ(lut->GetAddress(), 0x60);
    EXPECT_EQ(lut->GetLength(), 8);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    lut->Set(data, 8);
    EXPECT_EQ(f.port.Data()[0x60], 1);
    uint8_t out[8] = {};
    lut->Get(out, 8);
    EXPECT_EQ(out[7], 8);
    EXPECT_THROW(lut->Get(out, 7), OutOfRangeException);
    EXPECT_EQ(dynamic_cast<IValue*>(lut)->ToString(), "0x0102030405060708");
}

TEST(AccessMode, ImplementedAvailableLockedAndImposed) {
    CFixture f(R"(
<Integer Name="Impl"><Value>1</Value></Integer>
<Integer Name="Avail"><Value>1</Value></Integer>
<Integer Name="Lock"><Value>0</Value></Integer>
<Integer Name="X"><pIsImplemented>Impl</pIsImplemented><pIsAvailable>Avail</pIsAvailable><pIsLocked>Lock</pIsLocked><Value>3</Value></Integer>
<Integer Name="Y"><ImposedAccessMode>RO</ImposedAccessMode><Value>3</Value></Integer>)");
    INode* x = f.Get<INode>("X");
    EXPECT_EQ(x->GetAccessMode(), RW);
    f.Get<IInteger>("Lock")->SetValue(1);
    EXPECT_EQ(x->GetAccessMode(), RO);
    f.Get<IInteger>("Avail")->SetValue(0);
    EXPECT_EQ(x->GetAccessMode(), NA);
    f.Get<IInteger>("Impl")->SetValue(0);
    EXPECT_EQ(x->GetAccessMode(), NI);
    EXPECT_THROW(f.Get<IInteger>("X")->GetValue(), AccessException);
    EXPECT_EQ(f.Get<INode>("Y")->GetAccessMode(), RO);
}

TEST(StructReg, EntriesShareTheRegister) {
    CFixture f(R"(
<StructReg Comment="Inq"><Address>0x8</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess>
  <StructEntry Name="Present"><Bit>0</Bit></StructEntry>
  <StructEntry Name="Level"><LSB>31</LSB><MSB>24</MSB><AccessMode>RO</AccessMode></StructEntry>
</StructReg>)");
    f.port.PutBE32(8, 0x80000042);
    EXPECT_EQ(f.Get<IInteger>("Present")->GetValue(), 1);
    EXPECT_EQ(f.Get<IInteger>("Level")->GetValue(), 0x42);
    EXPECT_EQ(f.Get<INode>("Level")->GetAccessMode(), RO);
    f.Get<IInteger>("Present")->SetValue(0);
    EXPECT_EQ(f.port.GetBE32(8), 0x00000042u);
}

TEST(Port, ReadThroughTheNodeAndConnectByName) {
    CFixture f("<IntReg Name=\"R\"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>");
    EXPECT_FALSE(f.map._Connect(&f.port, "NoSuchPort"));
    IPort* device = f.Get<IPort>("Device");
    f.port.Put32(0, 77);
    uint32_t v = 0;
    device->Read(&v, 0, 4);
    EXPECT_EQ(v, 77u);
    EXPECT_EQ(f.Get<INode>("Device")->GetPrincipalInterfaceType(), intfIPort);
}

} // namespace
