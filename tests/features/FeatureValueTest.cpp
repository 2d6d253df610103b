// The seven feature classes on the fixture: values read and written, the GenApi refusals per
// helper kind, the enumeration's matching rule, exact register lengths, the typed cache.
#include <cstring>
#include <string>
#include <vector>

#include "FeatureFixture.h"
#include "LogCapture.h"

namespace {

// The lines without their process tag and the fixture's device ID.
std::vector<std::string> AfterDeviceID(const std::vector<std::string>& vecLines) {
  static const std::string kPrefix = ";[DevID:FixtureDev] ";
  std::vector<std::string> vecTexts;
  for (const std::string& strLine : vecLines) {
    const std::size_t nAt = strLine.find(kPrefix);
    vecTexts.push_back(nAt == std::string::npos ? strLine : strLine.substr(nAt + kPrefix.size()));
  }
  return vecTexts;
}

std::vector<std::string> Names(const VexaCPP::qnstring_vector& vec) {
  std::vector<std::string> vecNames;
  for (const auto& str : vec) vecNames.emplace_back(str.c_str());
  return vecNames;
}

TEST_F(FeatureTest, EveryTypeReadsAndWrites) {
  auto ptrInt = Control().GetIntFeature("IntRW");
  EXPECT_EQ(ptrInt->GetMin(), -100);
  EXPECT_EQ(ptrInt->GetMax(), 100);
  EXPECT_EQ(ptrInt->GetInc(), 5);
  ptrInt->SetValue(-35);
  EXPECT_EQ(ptrInt->GetValue(), -35);
  EXPECT_EQ(static_cast<int32_t>(Port().GetInt(0x100)), -35);

  auto ptrFloat = Control().GetFloatFeature("FloatInc");
  EXPECT_TRUE(ptrFloat->HasInc());
  EXPECT_DOUBLE_EQ(ptrFloat->GetInc(), 0.5);
  EXPECT_STREQ(ptrFloat->GetUnit().c_str(), "us");
  ptrFloat->SetValue(12.5);
  EXPECT_DOUBLE_EQ(ptrFloat->GetValue(), 12.5);
  auto ptrPlain = Control().GetFloatFeature("FloatPlain");
  EXPECT_FALSE(ptrPlain->HasInc());
  EXPECT_EQ(ptrPlain->GetInc(), 0.0);
  EXPECT_STREQ(ptrPlain->GetUnit().c_str(), "");
  EXPECT_DOUBLE_EQ(ptrPlain->GetMin(), -10.0);

  auto ptrBool = Control().GetBoolFeature("Flag");
  ptrBool->SetValue(true);
  EXPECT_TRUE(ptrBool->GetValue());
  EXPECT_EQ(Port().GetInt(0x148), 1u);

  auto ptrText = Control().GetStringFeature("Text");
  EXPECT_EQ(ptrText->GetStringMaxLength(), 16);
  ptrText->SetValue(VexaCPP::qnstring("left"));
  EXPECT_STREQ(ptrText->GetValue().c_str(), "left");
  ptrText->SetValue(VexaCPP::qnstring(""));
  EXPECT_STREQ(ptrText->GetValue().c_str(), "");

  // Each execution reaches the register: it is cleared before each one.
  for (int i = 0; i < 2; ++i) {
    const uint32_t nZero = 0;
    Port().Write(&nZero, 0x150, 4);
    ASSERT_EQ(Port().GetInt(0x150), 0u);
    Control().GetCommandFeature("Start")->Execute();
    EXPECT_EQ(Port().GetInt(0x150), 1u) << "execution " << i;
  }

  auto ptrMode = Control().GetEnumFeature("Mode");
  ptrMode->SetValue("Continuous");
  EXPECT_STREQ(ptrMode->GetValue().c_str(), "Continuous");
  EXPECT_EQ(Port().GetInt(0x130), 2u);
}

TEST_F(FeatureTest, IntegerValuesBeyond32BitsPassWhole) {
  CCountingNodeMap map(WrapNodes(R"(<Category Name="Root"><pFeature>Big</pFeature></Category>
    <Integer Name="Big"><pValue>BigReg</pValue><Min>-9223372036854775807</Min><Max>9223372036854775807</Max></Integer>
    <IntReg Name="BigReg"><Address>0</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
      <Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>
    <Port Name="Device"/>)"));
  QNSmartPtr<IQNFeatureControl> ptrControl(new CQNFeatureControl(1, &map.ref, nullptr, "", ""));
  auto ptrBig = ptrControl->GetIntFeature("Big");
  ptrBig->SetValue(int64_t{1} << 40);
  EXPECT_EQ(ptrBig->GetValue(), int64_t{1} << 40);
}

// Reads and commands tell access errors apart only; writes also invalid arguments and values
// out of range; a port's own failure passes with its kind. The host's text and the helper's
// one ERROR line carry the engine's bare description, never its file and line.
TEST_F(FeatureTest, GenApiRefusalsMapPerHelperKind) {
  struct SCase {
    const char* szName;
    std::function<void(IQNFeatureControl&)> fn;
    int nCode;
    const char* szText;       // the host's text without the braces
    const char* szErrorLine;  // the ERROR line after the device ID
  };
  using C = IQNFeatureControl;
  const SCase cases[] = {
      {"read of a write-only node", [](C& c) { c.GetIntFeature("IntWO")->GetValue(); }, -8,
       "Node 'IntWO': node is not readable", "[Node 'IntWO': node is not readable]"},
      {"write of a read-only node", [](C& c) { c.GetIntFeature("IntRO")->SetValue(1); }, -8,
       "Node 'IntRO': node is not writable", "[Node 'IntRO': node is not writable]"},
      {"read of a node not available", [](C& c) { c.GetIntFeature("IntNA")->GetValue(); }, -8,
       "Node 'IntNA': node is not readable", "[Node 'IntNA': node is not readable]"},
      {"read of a node not implemented", [](C& c) { c.GetIntFeature("IntNI")->GetValue(); }, -8,
       "Node 'IntNI': node is not readable", "[Node 'IntNI': node is not readable]"},
      {"write above the maximum", [](C& c) { c.GetIntFeature("IntRW")->SetValue(105); }, -11,
       "Node 'IntRW': value 105 is above the maximum 100", "[Node 'IntRW': value 105 is above the maximum 100]"},
      {"write off the increment", [](C& c) { c.GetIntFeature("IntRW")->SetValue(3); }, -11,
       "Node 'IntRW': value 3 is not on the increment 5 from -100",
       "[Node 'IntRW': value 3 is not on the increment 5 from -100]"},
      {"float above the maximum", [](C& c) { c.GetFloatFeature("FloatInc")->SetValue(1e9); }, -11,
       "Node 'FloatInc': value 1000000000 is above the maximum 100",
       "[Node 'FloatInc': value 1000000000 is above the maximum 100]"},
      {"read out of range is no range error", [](C& c) { c.GetIntFeature("FarInt")->GetValue(); }, -1,
       "address outside the memory", "[address outside the memory]"},
      {"write out of range", [](C& c) { c.GetIntFeature("FarInt")->SetValue(1); }, -11, "address outside the memory",
       "[address outside the memory]"},
      {"enumeration text of no entry", [](C& c) { c.GetEnumFeature("Mode")->SetValue("Nope"); }, -5,
       "Node 'Mode': 'Nope' is no entry of the enumeration", "[Node 'Mode': 'Nope' is no entry of the enumeration]"},
      {"value without entry", [](C& c) { c.GetEnumFeature("Orphan")->GetValue(); }, -1, "NULL pointer dereferenced",
       "NULL pointer dereferenced!"},
      {"text longer than the register",
       [](C& c) { c.GetStringFeature("Text")->SetValue(VexaCPP::qnstring(std::string(40, 'x').c_str())); }, -11,
       "Node 'Text': text of 40 characters exceeds the maximum 16",
       "[Node 'Text': text of 40 characters exceeds the maximum 16]"},
  };
  Port().PutInt(0x140, 7);  // Orphan's value has no entry
  for (const SCase& c : cases) {
    (void)CodeOf([&] { c.fn(Control()); });  // the feature object is made before the log runs
    LogCapture log;
    std::string strText;
    EXPECT_EQ(CodeOf([&] { c.fn(Control()); }, &strText), c.nCode) << c.szName << ": " << strText;
    EXPECT_EQ(strText, std::string("{") + c.szText + "}") << c.szName;
    EXPECT_EQ(AfterDeviceID(log.Lines(log4cplus::ERROR_LOG_LEVEL)), std::vector<std::string>{c.szErrorLine})
        << c.szName;
  }
  Port().m_bOffline = true;
  EXPECT_EQ(CodeOf([&] { Control().GetIntFeature("IntRW")->GetValue(); }), -4);
  EXPECT_EQ(CodeOf([&] { Control().GetBoolFeature("Flag")->SetValue(false); }), -4);
}

TEST_F(FeatureTest, EnumerationListsAvailableEntriesAndMatchesAsciiCaseOnly) {
  auto ptrMode = Control().GetEnumFeature("Mode");
  EXPECT_EQ(Names(ptrMode->GetEnumEntryList()),
            (std::vector<std::string>{"Off", "Continuous", "Gr\xC3\x96sse"}));
  ptrMode->SetValue("cONTINUOUS");
  EXPECT_EQ(Port().GetInt(0x130), 2u);
  // Only A to Z fold: the capital umlaut is kept, so its small form matches nothing.
  ptrMode->SetValue("GR\xC3\x96SSE");
  EXPECT_EQ(Port().GetInt(0x130), 4u);
  EXPECT_EQ(CodeOf([&] { ptrMode->SetValue("gr\xC3\xB6sse"); }), -5);
  // An entry not available is not listed, so its name goes to the node unchanged.
  EXPECT_NE(CodeOf([&] { ptrMode->SetValue("Once"); }), 0);
  EXPECT_EQ(Port().GetInt(0x130), 4u);
  // Of two entries that differ in case only, the first in the node's order wins.
  auto ptrTwins = Control().GetEnumFeature("Twins");
  ptrTwins->SetValue("fast");
  EXPECT_STREQ(ptrTwins->GetValue().c_str(), "FAST");
  ptrTwins->SetValue("Fast");
  EXPECT_STREQ(ptrTwins->GetValue().c_str(), "FAST");
}

TEST_F(FeatureTest, RegisterMovesExactlyItsLength) {
  auto ptrBlob = Control().GetRegisterFeature("Blob");
  ASSERT_EQ(ptrBlob->GetLength(), 8);
  const std::uint8_t in[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ptrBlob->SetBuffer(in, 8);
  EXPECT_EQ(std::memcmp(Port().Bytes(0x300), in, 8), 0);
  std::uint8_t out[9] = {};
  ptrBlob->GetBuffer(out, 8);
  EXPECT_EQ(std::memcmp(out, in, 8), 0);
  EXPECT_EQ(out[8], 0);

  std::string strText;
  for (int64_t nLength : {int64_t{7}, int64_t{9}, int64_t{0}, int64_t{-1}}) {
    std::uint8_t probe[9] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(CodeOf([&] { ptrBlob->GetBuffer(probe, nLength); }, &strText), -5) << nLength;
    EXPECT_EQ(strText, "{Buffer length does not match}");
    EXPECT_EQ(probe[0], 0xAA);
    EXPECT_EQ(CodeOf([&] { ptrBlob->SetBuffer(probe, nLength); }), -5) << nLength;
  }
  EXPECT_EQ(CodeOf([&] { ptrBlob->GetBuffer(nullptr, 8); }, &strText), -5);
  EXPECT_EQ(strText, "{NULL pointer dereferenced}");
  EXPECT_EQ(CodeOf([&] { ptrBlob->SetBuffer(nullptr, 8); }), -5);

  auto ptrEmpty = Control().GetRegisterFeature("EmptyBlob");
  EXPECT_EQ(ptrEmpty->GetLength(), 0);
  ptrEmpty->GetBuffer(out, 0);
  EXPECT_EQ(CodeOf([&] { ptrEmpty->GetBuffer(nullptr, 0); }), -5);
}

TEST_F(FeatureTest, GettersShareOneCachedObjectPerName) {
  auto ptrFirst = Control().GetIntFeature("IntRW");
  auto ptrSecond = Control().GetIntFeature("IntRW");
  EXPECT_EQ(ptrFirst.getPtr(), ptrSecond.getPtr());
  EXPECT_EQ(*ptrFirst.getUse(), 3);
  IIntFeature* pObject = ptrFirst.getPtr();
  ptrFirst = QNSmartPtr<IIntFeature>();
  ptrSecond = QNSmartPtr<IIntFeature>();
  EXPECT_EQ(Control().GetIntFeature("IntRW").getPtr(), pObject);
  EXPECT_NE(Control().GetIntFeature("IntRO").getPtr(), pObject);
}

// A getter of the wrong type names the type asked for and leaves the cache as it was.
TEST_F(FeatureTest, WrongTypeGivesTheRequestedTypesText) {
  struct SCase {
    std::function<void()> fn;
    const char* szType;
  };
  IQNFeatureControl& c = Control();
  const SCase cases[] = {
      {[&] { c.GetFloatFeature("IntRW"); }, "float"},   {[&] { c.GetIntFeature("FloatInc"); }, "integer"},
      {[&] { c.GetEnumFeature("Flag"); }, "enumeration"}, {[&] { c.GetBoolFeature("Mode"); }, "boolean"},
      {[&] { c.GetStringFeature("Blob"); }, "string"},  {[&] { c.GetCommandFeature("Text"); }, "command"},
      {[&] { c.GetRegisterFeature("Start"); }, "register"},
  };
  for (const SCase& test : cases) {
    std::string strText;
    EXPECT_EQ(CodeOf(test.fn, &strText), -10) << test.szType;
    EXPECT_EQ(strText, std::string("{Type Error: you should put in an correct type feature that belonging to ") +
                           test.szType + "}");
  }
  // Nothing was cached for the refused names: the first right getter makes the only entry.
  EXPECT_EQ(*Control().GetIntFeature("IntRW").getUse(), 2);
  EXPECT_EQ(*Control().GetFloatFeature("FloatInc").getUse(), 2);
}

TEST_F(FeatureTest, NamesAreExactAndCutAtTheirFirstNul) {
  std::string strText;
  EXPECT_EQ(CodeOf([&] { Control().GetIntFeature("intrw"); }, &strText), -12);
  EXPECT_EQ(strText, "{The feature intrw is not implemented}");
  EXPECT_EQ(CodeOf([&] { Control().GetIntFeature(""); }, &strText), -12);
  EXPECT_EQ(strText, "{The feature  is not implemented}");
  const std::string strLong(5000, 'N');
  EXPECT_EQ(CodeOf([&] { Control().GetIntFeature(strLong.c_str()); }, &strText), -12);
  EXPECT_LE(strText.size(), 1025u);
  const char szWithNul[] = "IntRW\0Tail";
  EXPECT_EQ(Control().GetIntFeature(VexaCPP::qnstring(szWithNul)).getPtr(),
            Control().GetIntFeature("IntRW").getPtr());
  EXPECT_EQ(CodeOf([&] { Control().GetIntFeature("Root"); }, &strText), -1);
  EXPECT_EQ(strText, "{Type is undefined}");
  // A node whose access mode is NI still gives an object; its calls then fail.
  EXPECT_FALSE(Control().GetIntFeature("IntNI").IsNull());
}


// With the log running, long names and values cut the lines but never fail the call.
TEST_F(FeatureTest, LongTextsCutTheLogLinesOnly) {
  LogCapture log;
  const std::string strLong(5000, 'N');
  EXPECT_EQ(CodeOf([&] { Control().GetIntFeature(strLong.c_str()); }), -12);
  auto ptrText = Control().GetStringFeature("Text");
  ptrText->SetValue("short");
  EXPECT_STREQ(ptrText->GetValue().c_str(), "short");
  bool bSawCut = false, bSawSuccess = false;
  for (const std::string& strLine : log.Lines()) {
    EXPECT_LE(strLine.size(), 1023u);
    if (strLine.find("NNNN") != std::string::npos) bSawCut = true;
    if (strLine.find("[GetValue success! Feature name: Text, value: short]") != std::string::npos) bSawSuccess = true;
  }
  EXPECT_TRUE(bSawCut);
  EXPECT_TRUE(bSawSuccess);
}

}  // namespace
