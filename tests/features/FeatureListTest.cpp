// Feature listing and the node queries of the control.
#include <string>
#include <vector>

#include "FeatureFixture.h"

namespace {

std::vector<std::string> ListOf(IQNFeatureControl& control, VexaCPP::qnstring_vector vecNames = {}) {
  control.GetFeatureNameList(vecNames);
  std::vector<std::string> vecResult;
  for (const auto& str : vecNames) vecResult.emplace_back(str.c_str());
  return vecResult;
}

TEST_F(FeatureTest, NameListWalksVisibleCategoriesInOrderAndAppends) {
  const std::vector<std::string> vecExpected = {"IntRW", "FloatInc", "FloatPlain", "Mode",  "Twins",
                                                "Orphan", "Flag",    "Start",      "Text",  "Blob",
                                                "EmptyBlob", "Shared", "IntRO",     "IntWO", "IntNA",
                                                "IntNI", "FarInt",   "Shared"};
  EXPECT_EQ(ListOf(Control()), vecExpected);
  VexaCPP::qnstring_vector vecHeld;
  vecHeld.push_back("Before");
  const auto vecAppended = ListOf(Control(), vecHeld);
  ASSERT_EQ(vecAppended.size(), vecExpected.size() + 1);
  EXPECT_EQ(vecAppended.front(), "Before");
}

TEST_F(FeatureTest, NameListNeedsARootCategory) {
  struct SCase {
    const char* szNodes;
    int nCode;
  };
  const SCase cases[] = {
      {R"(<Integer Name="Lonely"><Value>1</Value></Integer>)", -1},
      {R"(<Integer Name="Root"><Value>1</Value></Integer>)", -1},
      {R"(<Category Name="Root"><pFeature>Gone</pFeature></Category>
          <Integer Name="Gone"><Visibility>Invisible</Visibility><Value>1</Value></Integer>)", 0},
  };
  for (const SCase& c : cases) {
    Build(WrapNodes(c.szNodes));
    std::string strText;
    VexaCPP::qnstring_vector vecNames;
    EXPECT_EQ(CodeOf([&] { Control().GetFeatureNameList(vecNames); }, &strText), c.nCode) << c.szNodes;
    if (c.nCode != 0) {
      EXPECT_EQ(strText, "{Root Node can't be found}");
    }
    EXPECT_EQ(vecNames.size(), 0u);
  }
}

TEST_F(FeatureTest, AccessQueriesFollowTheAccessMode) {
  struct SCase {
    const char* szName;
    bool bImplemented, bReadable, bWritable;
  };
  const SCase cases[] = {
      {"IntRW", true, true, true},   {"IntRO", true, true, false}, {"IntWO", true, false, true},
      {"IntNA", true, false, false}, {"IntNI", false, false, false},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(Control().IsImplemented(c.szName), c.bImplemented) << c.szName;
    EXPECT_EQ(Control().IsReadable(c.szName), c.bReadable) << c.szName;
    EXPECT_EQ(Control().IsWritable(c.szName), c.bWritable) << c.szName;
  }
  // The type query does not look at the access mode.
  EXPECT_EQ(Control().GetFeatureType("IntNI"), QN_FEATURE_TYPE_INT);
}

TEST_F(FeatureTest, TypeCodesAndMissingNames) {
  const std::pair<const char*, std::uint32_t> types[] = {
      {"IntRW", QN_FEATURE_TYPE_INT},      {"FloatInc", QN_FEATURE_TYPE_FLOAT}, {"Mode", QN_FEATURE_TYPE_ENUM},
      {"Flag", QN_FEATURE_TYPE_BOOL},      {"Text", QN_FEATURE_TYPE_STRING},    {"Blob", QN_FEATURE_TYPE_REGISTER},
      {"Start", QN_FEATURE_TYPE_COMMAND},
  };
  for (const auto& type : types) EXPECT_EQ(Control().GetFeatureType(type.first), type.second) << type.first;
  for (const char* szNode : {"Root", "Values", "Device"}) {
    std::string strText;
    EXPECT_EQ(CodeOf([&] { Control().GetFeatureType(szNode); }, &strText), -1) << szNode;
    EXPECT_EQ(strText, "{Type is undefined}");
  }
  EXPECT_FALSE(Control().IsImplemented("Missing"));
  EXPECT_EQ(CodeOf([&] { Control().IsReadable("Missing"); }), -12);
  EXPECT_EQ(CodeOf([&] { Control().IsWritable("Missing"); }), -12);
  EXPECT_EQ(CodeOf([&] { Control().GetFeatureType("Missing"); }), -12);
}

}  // namespace
