// Every element and attribute inside the nodes of real description files is read by the
// engine, or stands on the short list below of what deliberately has no effect. An element
// the engine passes over silently (an address node inside a register, a string's pValue) is
// a value read from the wrong place without any error.
#include "BuildContext.h"
#include "Fixture.h"
#include "NodeMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace {

using namespace GenApi;

// "Parent/Element" or "Element@attribute", as the build's log names them; '*' stands for any
// parent.
const char* const kWithoutEffect[] = {
    "*/Extension",     // vendor data outside the schema's node semantics
    "Group@Comment",   // a comment on a group of nodes
    "StructReg@Comment",
};

bool WithoutEffect(const std::string& key) {
    for (const char* k : kWithoutEffect) {
        const std::string known = k;
        if (known == key) return true;
        if (known.compare(0, 2, "*/") == 0 && key.size() >= known.size() - 1 &&
            key.compare(key.size() - (known.size() - 1), std::string::npos, known, 1) == 0)
            return true;
    }
    return false;
}

// The unread elements and attributes of one description, without their line numbers.
std::vector<std::string> Unread(const std::string& text) {
    detail::CNodeMap map("Device");
    detail::CReadLog log;
    map.Load(text.data(), text.size(), &log);
    std::vector<std::string> keys;
    for (const std::string& u : log.unread) keys.push_back(u.substr(u.find(' ') + 1));
    return keys;
}

TEST(Structure, EveryElementOfRealFilesIsReadOrKnownToBeWithoutEffect) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(VEXA_GENICAM_XML_DIR, ec))
        if (e.path().extension() == ".xml") files.push_back(e.path());
    if (files.empty()) GTEST_SKIP() << "no description files in " << VEXA_GENICAM_XML_DIR;
    std::sort(files.begin(), files.end());
    std::map<std::string, std::string> unknown;   // key -> first place
    for (const auto& file : files) {
        detail::CNodeMap map("Device");
        detail::CReadLog log;
        const std::string text = ReadText(file.string());
        ASSERT_NO_THROW(map.Load(text.data(), text.size(), &log)) << file;
        for (const std::string& u : log.unread) {
            const std::string key = u.substr(u.find(' ') + 1);
            if (!WithoutEffect(key)) unknown.emplace(key, file.filename().string() + " line " + u.substr(0, u.find(' ')));
        }
    }
    for (const auto& [key, where] : unknown) ADD_FAILURE() << key << " is not read by the engine (first in " << where << ")";
}

// The check sees what it must: unread elements and attributes, at any depth, and no false
// alarm for what the engine reads.
TEST(Structure, LogNamesWhatTheBuildPassedOver) {
    const std::vector<std::string> unread = Unread(Describe(R"(
<Integer Name="A" Flavour="x"><Value>1</Value><Colour>red</Colour><Value>2</Value></Integer>
<IntReg Name="R"><IntSwissKnife Name="RA"><Formula>4</Formula><Bogus/></IntSwissKnife><Address>0</Address>
  <pIndex Offset="4" Stride="2">A</pIndex><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
<String Name="S"><pValue>SR</pValue></String>
<StringReg Name="SR"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></StringReg>
<Group Comment="c"><Enumeration Name="E"><EnumEntry Name="On"><Value>1</Value><Extension><X/></Extension></EnumEntry><Value>1</Value></Enumeration></Group>)"));
    const std::vector<std::string> expected = {"Integer@Flavour", "Integer/Colour", "Integer/Value", "IntSwissKnife/Bogus",
                                               "pIndex@Stride", "Group@Comment", "EnumEntry/Extension"};
    std::vector<std::string> a = unread, b = expected;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
    EXPECT_TRUE(WithoutEffect("EnumEntry/Extension"));
    EXPECT_FALSE(WithoutEffect("EnumEntry/Extensions"));
    EXPECT_FALSE(WithoutEffect("Integer/Colour"));
}

} // namespace

namespace {

// The build finds each element among many others of other names (past the point where it
// stops hashing them), names alike in length and first letters apart, and takes the first
// of repeated ones.
TEST(Structure, ElementsAreFoundAmongManyOthers) {
    for (int others : {0, 10, 39, 41, 200}) {
        std::string filler;
        for (int i = 0; i < others; ++i) filler += "<Other" + std::to_string(i) + ">x</Other" + std::to_string(i) + ">";
        CFixture f("<Integer Name=\"A\">" + filler + "<pIsImplementex>1</pIsImplementex><Description>first</Description>"
                   "<Description>second</Description><Value>5</Value>" + filler + "<Min>2</Min></Integer>");
        IInteger* a = f.Get<IInteger>("A");
        EXPECT_EQ(a->GetValue(), 5) << others;
        EXPECT_EQ(a->GetMin(), 2) << others;
        EXPECT_EQ(a->GetNode()->GetDescription(), "first") << others;
        EXPECT_EQ(a->GetNode()->GetAccessMode(), RW) << others;   // pIsImplementex is no pIsImplemented
    }
}

} // namespace
