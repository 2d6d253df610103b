// Malformed, hostile and cyclic description files are refused with a GenApi exception that
// names the fault and its place; nothing crashes, hangs or allocates without bound.
#include "Fixture.h"

#include <gtest/gtest.h>

using namespace GenApi;

namespace {

struct BadCase {
    const char* name;
    std::string text;   // whole description text
    const char* says;   // part of the error text
};

std::string Nested(const char* open, const char* close, int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

std::string DeepCategories(int depth) {
    std::string s = "<Category Name=\"Root\"><pFeature>C0</pFeature></Category>";
    for (int i = 0; i < depth; ++i)
        s += "<Category Name=\"C" + std::to_string(i) + "\"><pFeature>C" + std::to_string(i + 1) + "</pFeature></Category>";
    s += "<Category Name=\"C" + std::to_string(depth) + "\"/>";
    return Describe(s);
}

std::string LongChain(int length) {
    std::string s = "<Integer Name=\"I0\"><Value>1</Value></Integer>";
    for (int i = 1; i < length; ++i)
        s += "<Integer Name=\"I" + std::to_string(i) + "\"><pValue>I" + std::to_string(i - 1) + "</pValue></Integer>";
    return Describe(s);
}

// An IntSwissKnife over A whose formula is the text given.
std::string Formula(const std::string& text) {
    return Describe("<Integer Name=\"A\"><Value>1</Value></Integer>\n<IntSwissKnife Name=\"S\"><pVariable Name=\"X\">A</pVariable><Formula>" +
                    text + "</Formula></IntSwissKnife>");
}

std::string Repeated(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

std::vector<BadCase> Cases() {
    const std::string reg = "<Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>";
    return {
        {"Empty", "", "malformed XML"},
        {"Truncated", Describe("<Integer Name=\"A\"><Value>1</Value></Integer>").substr(0, 300), "malformed XML"},
        {"NoRoot", "<Other/>", "RegisterDescription"},
        {"UnknownType", Describe("<Gizmo Name=\"G\"/>"), "unknown node type 'Gizmo' at line 4"},
        {"NoName", Describe("<Integer><Value>1</Value></Integer>"), "without Name"},
        {"Duplicate", Describe("<Integer Name=\"A\"><Value>1</Value></Integer><Integer Name=\"A\"><Value>2</Value></Integer>"), "duplicate node name 'A'"},
        {"Dangling", Describe("<Integer Name=\"A\"><pValue>Missing</pValue></Integer>"), "unknown node 'Missing'"},
        {"ValueLoop", Describe("<Integer Name=\"A\"><pValue>B</pValue></Integer><Integer Name=\"B\"><pValue>A</pValue></Integer>"), "reference cycle"},
        {"FormulaLoop", Describe("<IntSwissKnife Name=\"A\"><pVariable Name=\"X\">B</pVariable><Formula>X</Formula></IntSwissKnife>"
                                 "<IntSwissKnife Name=\"B\"><pVariable Name=\"Y\">A</pVariable><Formula>Y+1</Formula></IntSwissKnife>"), "reference cycle"},
        {"MaxLoop", Describe("<Integer Name=\"W\"><Value>1</Value><pMax>M</pMax></Integer>"
                             "<IntSwissKnife Name=\"M\"><pVariable Name=\"X\">W</pVariable><Formula>X.Max</Formula></IntSwissKnife>"), "reference cycle"},
        {"SelfValue", Describe("<Integer Name=\"A\"><pValue>A</pValue></Integer>"), "reference cycle"},
        {"BadFormula", Describe("<Integer Name=\"A\"><Value>1</Value></Integer><IntSwissKnife Name=\"S\"><pVariable Name=\"X\">A</pVariable><Formula>(X+</Formula></IntSwissKnife>"), "Node 'S'"},
        {"UnknownVariable", Describe("<IntSwissKnife Name=\"S\"><Formula>Q*2</Formula></IntSwissKnife>"), "Node 'S'"},
        {"BadNumber", Describe("<Integer Name=\"A\"><Value>12abc</Value></Integer>"), "is no integer"},
        {"BadEnumText", Describe("<Integer Name=\"A\"><Visibility>Wizard</Visibility><Value>1</Value></Integer>"), "unknown value 'Wizard'"},
        {"HugeLength", Describe("<Register Name=\"R\"><Address>0</Address><Length>0x7FFFFFFFFFFF</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></Register>"), "length"},
        {"IntRegLength", Describe("<IntReg Name=\"R\"><Address>0</Address><Length>9</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>"), "not 1 to 8"},
        {"BitsOutside", Describe("<MaskedIntReg Name=\"R\">" + reg + "<LSB>40</LSB><MSB>41</MSB></MaskedIntReg>"), "does not fit"},
        {"PortNotPort", Describe("<Integer Name=\"P\"><Value>1</Value></Integer><IntReg Name=\"R\"><Address>0</Address><Length>4</Length><pPort>P</pPort></IntReg>"), "no Port node"},
        {"NoPort", Describe("<IntReg Name=\"R\"><Address>0</Address><Length>4</Length></IntReg>"), "without pPort"},
        {"DeepCategories", DeepCategories(200), "nested deeper"},
        {"CategoryCycle", Describe("<Category Name=\"A\"><pFeature>B</pFeature></Category><Category Name=\"B\"><pFeature>A</pFeature></Category>"), "category cycle"},
        {"LongChain", LongChain(1000), "deeper than"},
        {"DeepGroups", Describe(Nested("<Group>", "</Group>", 100)), "Groups nested too deep"},
        {"DeepXml", Describe(Nested("<a>", "</a>", 100000)), "unknown node type 'a'"},
        // address nodes inside registers
        {"InlineNameClash", Describe("<Integer Name=\"A\"><Value>1</Value></Integer>\n<IntReg Name=\"R\"><IntSwissKnife Name=\"A\"><Formula>4</Formula></IntSwissKnife>" +
                                     reg + "</IntReg>"), "duplicate node name 'A' at line 5"},
        {"InlineTwice", Describe("<IntReg Name=\"R\"><IntSwissKnife Name=\"RA\"><Formula>4</Formula></IntSwissKnife><IntSwissKnife Name=\"RA\"><Formula>8</Formula></IntSwissKnife>" +
                                 reg + "</IntReg>"), "duplicate node name 'RA'"},
        {"InlineNamesItsRegister", Describe("<IntReg Name=\"R\"><IntSwissKnife Name=\"R\"><Formula>4</Formula></IntSwissKnife>" + reg + "</IntReg>"),
         "duplicate node name 'R'"},
        {"InlineReadsItsRegister", Describe("<IntReg Name=\"R\"><IntSwissKnife Name=\"RA\"><pVariable Name=\"V\">R</pVariable><Formula>V</Formula></IntSwissKnife>" +
                                            reg + "</IntReg>"), "reference cycle"},
        {"InlineWithoutName", Describe("<IntReg Name=\"R\"><IntSwissKnife><Formula>4</Formula></IntSwissKnife>" + reg + "</IntReg>"), "IntSwissKnife without Name at line 4"},
        {"InlineBadFormula", Describe("<IntReg Name=\"R\"><IntSwissKnife Name=\"RA\"><Formula>4+</Formula></IntSwissKnife>" + reg + "</IntReg>"), "Node 'RA' (line 4)"},
        {"StringOverInteger", Describe("<Integer Name=\"A\"><Value>1</Value></Integer><String Name=\"S\"><pValue>A</pValue></String>"), "pValue 'A' is no string node"},
        {"StringLoop", Describe("<String Name=\"S\"><pValue>T</pValue></String><String Name=\"T\"><pValue>S</pValue></String>"), "reference cycle"},
        // formulas beyond the bounds
        {"FormulaTooDeep", Formula(Repeated("(", 5000) + "X" + Repeated(")", 5000)), "Node 'S' (line 5): Formula '((((("},
        {"FormulaDeepConditionals", Formula(Repeated("(X=1)?1:(", 6000) + "0" + Repeated(")", 6000)), "nesting deeper than 4096 levels"},
        {"FormulaTooLong", Formula("X" + Repeated("+X", 40000)), "text longer than 65536 characters"},
    };
}

TEST(BadInput, RefusedWithAGenApiExceptionNamingTheFault) {
    for (const BadCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        CNodeMapRef map;
        try {
            map._LoadXMLFromString(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const GenericException& e) {
            EXPECT_NE(std::string(e.GetDescription()).find(c.says), std::string::npos) << e.GetDescription();
            EXPECT_GT(e.GetSourceLine(), 0u);
            EXPECT_NE(std::string(e.what()).find("RuntimeException"), std::string::npos);
        }
        EXPECT_FALSE(map._IsValid());
    }
}

TEST(BadInput, ChainsWithinTheLimitBuildAndRead) {
    CNodeMapRef map;
    map._LoadXMLFromString(LongChain(200));
    EXPECT_EQ(dynamic_cast<IInteger*>(map._GetNode("I199"))->GetValue(), 1);
}

// Cutting a real description anywhere gives a refusal or a map, never a crash.
TEST(BadInput, TruncatedRealFilesAreRefusedCleanly) {
    const std::string text = ReadText(std::string(VEXA_GENICAM_XML_DIR) + "/arv-fake-camera.xml");
    if (text.empty()) GTEST_SKIP() << "no description files in " << VEXA_GENICAM_XML_DIR;
    for (size_t cut = 0; cut < text.size(); cut += text.size() / 97 + 1) {
        CNodeMapRef map;
        try {
            map._LoadXMLFromString(text.substr(0, cut));
        } catch (const GenericException&) {
        }
    }
}

TEST(BadInput, HugeDynamicLengthIsRefusedAtRead) {
    CFixture f(R"(
<Integer Name="Len"><Value>0x100000000</Value></Integer>
<Register Name="R"><Address>0</Address><pLength>Len</pLength><AccessMode>RW</AccessMode><pPort>Device</pPort></Register>)");
    EXPECT_THROW(f.Get<IRegister>("R")->GetLength(), OutOfRangeException);
    uint8_t b[4];
    EXPECT_THROW(f.Get<IRegister>("R")->Get(b, 4), OutOfRangeException);
}

TEST(BadInput, SecondLoadAndEmptyReferenceAreRefused) {
    CNodeMapRef map;
    EXPECT_THROW(map._GetNode("X"), AccessException);
    map._LoadXMLFromString(Describe("<Integer Name=\"A\"><Value>1</Value></Integer>"));
    EXPECT_THROW(map._LoadXMLFromString(Describe("")), LogicalErrorException);
    EXPECT_EQ(map._GetNode("Missing"), nullptr);
    EXPECT_NE(map._GetNode("A"), nullptr);
}

TEST(BadInput, MissingFileIsRefused) {
    CNodeMapRef map;
    EXPECT_THROW(map._LoadXMLFromFile("/nonexistent/description.xml"), RuntimeException);
    map._LoadXMLFromFile(VEXA_GENAPI_TEST_DATA "/AllNodes.xml");
    EXPECT_NE(map._GetNode("Width"), nullptr);
}

TEST(BadInput, UnconnectedPortReadsAreAccessErrors) {
    CNodeMapRef map;
    map._LoadXMLFromString(Describe("<IntReg Name=\"R\"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>"));
    auto* r = dynamic_cast<IInteger*>(map._GetNode("R"));
    EXPECT_EQ(r->GetAccessMode(), NA);
    EXPECT_THROW(r->GetValue(), AccessException);
}

TEST(Exceptions, AreNotStandardExceptionsAndCarryTheirPlace) {
    static_assert(!std::is_base_of<std::exception, GenericException>::value, "GenApi exceptions stand apart");
    static_assert(std::is_base_of<GenericException, AccessException>::value, "kinds derive from the generic one");
    OutOfRangeException e("too big", "file.cpp", 12);
    EXPECT_STREQ(e.GetDescription(), "too big");
    EXPECT_STREQ(e.GetSourceFileName(), "file.cpp");
    EXPECT_EQ(e.GetSourceLine(), 12u);
    EXPECT_STREQ(e.what(), "too big : OutOfRangeException thrown (file 'file.cpp', line 12)");
}

} // namespace
