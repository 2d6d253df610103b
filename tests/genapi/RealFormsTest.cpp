// Forms that description files of real cameras use: address nodes written inside their
// register, strings forwarding to a string register, formulas nested deep.
#include "Fixture.h"

#include <gtest/gtest.h>

using namespace GenApi;

namespace {

// One register kind with an address node of its own: 0x100 + 0x10 * Sel, plus the literal 4.
struct InlineCase {
    const char* kind;
    const char* extra;   // what the kind needs besides address, length and port
    const char* length;
};

void PrintTo(const InlineCase& c, std::ostream* os) { *os << c.kind; }

std::string InlineRegister(const InlineCase& c) {
    return std::string("<Integer Name=\"Sel\"><Value>0</Value></Integer>\n<") + c.kind + " Name=\"Reg\">"
           "<Address>4</Address>"
           "<IntSwissKnife Name=\"RegAddress\"><pVariable Name=\"S\">Sel</pVariable><Formula>0x100 + 0x10 * S</Formula></IntSwissKnife>"
           "<Length>" + c.length + "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>" + c.extra + "</" + c.kind + ">";
}

// Reads the register as bytes, whatever its kind.
std::string Bytes(CFixture& f, size_t length) {
    INode* node = f.map._GetNode("Reg");
    if (auto* r = dynamic_cast<IRegister*>(node)) {
        std::string b(length, '\0');
        r->Get(reinterpret_cast<uint8_t*>(&b[0]), static_cast<int64_t>(length));
        return b;
    }
    if (auto* s = dynamic_cast<IString*>(node)) return std::string(s->GetValue().c_str());
    if (auto* i = dynamic_cast<IInteger*>(node)) return std::to_string(i->GetValue());
    if (auto* x = dynamic_cast<IFloat*>(node)) return std::to_string(x->GetValue());
    return "?";
}

class InlineAddress : public ::testing::TestWithParam<InlineCase> {};

TEST_P(InlineAddress, IsANodeOfTheMapAndATermOfTheAddress) {
    const InlineCase& c = GetParam();
    CFixture f(InlineRegister(c));
    const size_t length = static_cast<size_t>(std::stoi(c.length));
    for (int sel : {1, 3, 0}) {
        const size_t at = 0x104 + 0x10 * static_cast<size_t>(sel);
        std::memcpy(f.port.Data() + at, sel == 0 ? "\x11\x22\x33\x44" : sel == 1 ? "ab\0\0" : "\0\0\x80\x3f", 4);
        Bytes(f, length);   // cached at the old address
        f.Get<IInteger>("Sel")->SetValue(sel);
        EXPECT_EQ(f.Get<IInteger>("RegAddress")->GetValue(), 0x100 + 0x10 * sel) << c.kind;
        const int reads = f.port.reads;
        const std::string got = Bytes(f, length);
        EXPECT_GT(f.port.reads, reads) << c.kind << " read from its cache after its address changed";
        // The same register with the address written out reads the same.
        CFixture literal(std::string("<") + c.kind + " Name=\"Reg\"><Address>" + std::to_string(at) + "</Address><Length>" +
                         c.length + "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>" + c.extra + "</" + c.kind + ">");
        std::memcpy(literal.port.Data(), f.port.Data(), 0x1000);
        EXPECT_EQ(got, Bytes(literal, length)) << c.kind << " with Sel " << sel;
    }
    INode* address = f.map._GetNode("RegAddress");
    ASSERT_NE(address, nullptr);
    NodeList_t parents;
    address->GetParents(parents);
    ASSERT_EQ(parents.size(), 1u);
    EXPECT_EQ(parents[0]->GetName(), "Reg");
}

INSTANTIATE_TEST_SUITE_P(Kinds, InlineAddress, ::testing::Values(
    InlineCase{"IntReg", "<Endianess>BigEndian</Endianess>", "4"},
    InlineCase{"MaskedIntReg", "<LSB>0</LSB><MSB>15</MSB>", "4"},
    InlineCase{"FloatReg", "", "4"},
    InlineCase{"StringReg", "", "4"},
    InlineCase{"Register", "", "4"},
    InlineCase{"IntKey", "<Endianess>BigEndian</Endianess>", "4"}),
    [](const ::testing::TestParamInfo<InlineCase>& info) { return std::string(info.param.kind); });

// The entries of a StructReg share the one address node of their register.
TEST(InlineAddress, StructRegEntriesShareIt) {
    CFixture f(R"(
<Integer Name="Sel"><Value>1</Value></Integer>
<StructReg Comment="flags">
  <IntSwissKnife Name="FlagsAddress"><pVariable Name="S">Sel</pVariable><Formula>S = 0 ? 0x10 : 0x20</Formula></IntSwissKnife>
  <Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess>
  <StructEntry Name="Implemented"><Bit>31</Bit></StructEntry>
  <StructEntry Name="Available"><Bit>30</Bit></StructEntry>
</StructReg>)");
    f.port.PutBE32(0x10, 0x2);
    f.port.PutBE32(0x20, 0x1);
    EXPECT_EQ(f.Get<IInteger>("Implemented")->GetValue(), 1);
    EXPECT_EQ(f.Get<IInteger>("Available")->GetValue(), 0);
    f.Get<IInteger>("Sel")->SetValue(0);
    EXPECT_EQ(f.Get<IInteger>("Implemented")->GetValue(), 0);
    EXPECT_EQ(f.Get<IInteger>("Available")->GetValue(), 1);
    EXPECT_EQ(f.Get<IInteger>("FlagsAddress")->GetValue(), 0x10);
}

const char* const kStrings = R"(
<String Name="DeviceVendorName"><pValue>VendorReg</pValue></String>
<StringReg Name="VendorReg"><Address>0x20</Address><Length>16</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></StringReg>
<String Name="DeviceUserID"><pValue>UserReg</pValue></String>
<StringReg Name="UserReg"><Address>0x40</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable></StringReg>
<String Name="Chained"><pValue>DeviceUserID</pValue></String>
<String Name="Plain"><Value>abc</Value></String>)";

// A String with pValue reads, writes and reports access, length and caching through the node
// it names.
TEST(ForwardingString, FollowsTheNodeItNames) {
    CFixture f(kStrings);
    std::memcpy(f.port.Data() + 0x20, "Acme Vision", 12);
    std::memcpy(f.port.Data() + 0x40, "cam-1", 6);
    struct Case { const char* node; const char* value; EAccessMode access; int64_t max; ECachingMode caching; };
    for (const Case& c : {Case{"DeviceVendorName", "Acme Vision", RO, 16, WriteThrough}, Case{"DeviceUserID", "cam-1", RW, 8, NoCache},
                          Case{"Chained", "cam-1", RW, 8, NoCache}, Case{"Plain", "abc", RW, 1 << 20, WriteThrough}}) {
        IString* s = f.Get<IString>(c.node);
        EXPECT_EQ(s->GetValue(), c.value) << c.node;
        EXPECT_EQ(s->GetAccessMode(), c.access) << c.node;
        EXPECT_EQ(s->GetMaxLength(), c.max) << c.node;
        EXPECT_EQ(s->GetNode()->GetCachingMode(), c.caching) << c.node;
    }
    EXPECT_THROW(f.Get<IString>("DeviceVendorName")->SetValue("Other"), AccessException);
    f.Get<IString>("Chained")->SetValue("cam-22");
    EXPECT_STREQ(reinterpret_cast<const char*>(f.port.Data() + 0x40), "cam-22");
    EXPECT_EQ(f.Get<IString>("DeviceUserID")->GetValue(), "cam-22");
    EXPECT_THROW(f.Get<IString>("DeviceUserID")->SetValue("too long name"), OutOfRangeException);
    // The register changes behind the map: an uncached register shows it at once.
    std::memcpy(f.port.Data() + 0x40, "cam-3", 6);
    EXPECT_EQ(f.Get<IString>("DeviceUserID")->GetValue(), "cam-3");
    NodeList_t terminals;
    f.Get<INode>("Chained")->GetChildren(terminals, ctTerminalNodes);
    ASSERT_EQ(terminals.size(), 1u);
    EXPECT_EQ(terminals[0]->GetName(), "UserReg");
}

// A formula of some 55 nested conditionals in parentheses, as frame grabbers write them.
TEST(DeepFormula, NestedConditionalsBuildAndEvaluate) {
    const int depth = 55;
    std::string formula, close;
    for (int i = 0; i < depth; ++i) {
        formula += "(FROM = " + std::to_string(i) + ") ? " + std::to_string(100 + i) + " : (";
        close += ")";
    }
    formula += "0" + close;
    CFixture f(R"(
<IntConverter Name="Code"><FormulaTo>)" + formula + R"(</FormulaTo><FormulaFrom>TO</FormulaFrom><pValue>Raw</pValue></IntConverter>
<IntReg Name="Raw"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>)");
    IInteger* code = f.Get<IInteger>("Code");
    for (int v : {0, 17, 54}) {
        code->SetValue(v, false);
        EXPECT_EQ(f.port.Get32(0), static_cast<uint32_t>(100 + v));
    }
    code->SetValue(99, false);
    EXPECT_EQ(f.port.Get32(0), 0u);
}

} // namespace
