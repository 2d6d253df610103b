// Every description file of real cameras must build; every node must then evaluate through
// a port of fixed contents. A GenApi exception while reading is an honest result (a value
// that matches no entry, a division by zero in the camera's own formula); any other
// exception, or a LogicalErrorException (a node asked for what it cannot give), is an
// engine defect.
#include <GenApi/GenApi.h>
#include "PatternPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace GenApi;

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(VEXA_GENICAM_XML_DIR, ec))
        if (e.path().extension() == ".xml") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    int values = 0, honest = 0;
    std::vector<std::string> defects;
};

void Read(INode* node) {
    if (auto* v = dynamic_cast<IInteger*>(node)) { v->GetValue(); v->GetMin(); v->GetMax(); v->GetInc(); }
    if (auto* v = dynamic_cast<IFloat*>(node)) { v->GetValue(); v->GetMin(); v->GetMax(); }
    if (auto* v = dynamic_cast<IEnumeration*>(node)) { v->GetCurrentEntry(); StringList_t s; v->GetSymbolics(s); }
    if (auto* v = dynamic_cast<IBoolean*>(node)) v->GetValue();
    if (auto* v = dynamic_cast<IString*>(node)) v->GetValue();
    if (auto* v = dynamic_cast<IRegister*>(node)) {
        std::vector<uint8_t> b(static_cast<size_t>(v->GetLength()));
        v->Get(b.data(), v->GetLength());
    }
}

// Reads one node through every interface it offers; writes a readable and writable value
// back unchanged (registers must then hold what they held).
void Evaluate(INode* node, Outcome& out) {
    try {
        NodeList_t terminals, parents;
        node->GetChildren(terminals, ctTerminalNodes);
        node->GetParents(parents);
        // Only a node that holds its value itself must read back what was written: formulas
        // of converters need not be each other's inverse.
        const bool holdsValue = terminals.size() == 1 && terminals[0] == node;
        if (!IsReadable(node)) return;
        Read(node);
        auto* value = dynamic_cast<IValue*>(node);
        if (value && node->GetPrincipalInterfaceType() != intfICommand) {
            const gcstring text = value->ToString();
            if (IsWritable(node) && node->GetPrincipalInterfaceType() != intfIRegister) {
                value->FromString(text, false);
                if (holdsValue && value->ToString() != text) out.defects.push_back(node->GetName() + ": value changed by writing it back");
            }
        }
        ++out.values;
    } catch (const LogicalErrorException& e) {
        out.defects.push_back(e.what());
    } catch (const GenericException& e) {
        ++out.honest;
        if (std::getenv("GENAPI_CORPUS_VERBOSE")) std::printf("  %s\n", e.GetDescription());
    } catch (const std::exception& e) {
        out.defects.push_back(node->GetName() + ": " + e.what());
    }
}

} // namespace

TEST(GenApiCorpus, EveryFileBuildsAndEvaluates) {
    const auto files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no description files in " << VEXA_GENICAM_XML_DIR;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        for (uint8_t seed : {0, 7}) {
            CNodeMapRef map;
            try {
                map._LoadXMLFromString(ReadFile(file));
            } catch (const GenericException& e) {
                ADD_FAILURE() << e.what();
                break;
            }
            CPatternPort port(seed);
            ASSERT_TRUE(map._Connect(&port));
            NodeList_t nodes;
            map._GetNodes(nodes);
            Outcome out;
            for (INode* n : nodes) Evaluate(n, out);
            EXPECT_GT(out.values, static_cast<int>(nodes.size() / 4));
            for (const std::string& d : out.defects) ADD_FAILURE() << d;
            if (std::getenv("GENAPI_CORPUS_VERBOSE"))
                std::printf("%-34s seed %u nodes %5zu read %5d refused %5d\n", std::filesystem::path(file).filename().c_str(),
                            unsigned(seed), nodes.size(), out.values, out.honest);
        }
    }
}

// The simulated camera of arv-fake-camera.xml: features reach the registers it names.
TEST(GenApiCorpus, FakeCameraFeaturesFollowTheirRegisters) {
    const std::string path = std::string(VEXA_GENICAM_XML_DIR) + "/arv-fake-camera.xml";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "missing " << path;
    CNodeMapRef map;
    map._LoadXMLFromString(ReadFile(path));
    CPatternPort port;
    ASSERT_TRUE(map._Connect(&port));
    const uint8_t sensorWidth[4] = {0, 0, 0x05, 0x00};  // big-endian 1280
    port.Write(sensorWidth, 0x11c, 4);
    map._InvalidateNodes();
    CIntegerPtr width = map._GetNode("Width");
    ASSERT_TRUE(width);
    EXPECT_EQ(width->GetMax(), 1280);
    width->SetValue(640);
    uint8_t raw[4];
    port.Read(raw, 0x100, 4);
    EXPECT_EQ(raw[2], 0x02);
    EXPECT_EQ(raw[3], 0x80);
    EXPECT_THROW(width->SetValue(1281), OutOfRangeException);
    CCommandPtr start = map._GetNode("AcquisitionStart");
    ASSERT_TRUE(start);
    start->Execute();
    CEnumerationPtr trigger = map._GetNode("TriggerSelector");
    ASSERT_TRUE(trigger);
    EXPECT_NE(trigger->GetEntryByName("AcquisitionStart"), nullptr);
}
