// Which nodes count as event features: those under the category "EventControl", the parents
// asked in the engine's order, a parent "Root" ending the node's own question.
#include <string>

#include "FeatureFixture.h"

namespace {

TEST(EventNodeTest, NodesUnderEventControlAndOnlyThose) {
  // Early is declared before Root, so Late's parents are Early, then Root; Both's are Root,
  // then EventControl.
  CCountingNodeMap map(WrapNodes(R"(
    <Category Name="Early"><pFeature>Late</pFeature></Category>
    <Category Name="Root"><pFeature>EventControl</pFeature><pFeature>Other</pFeature><pFeature>Both</pFeature>
      <pFeature>Plain</pFeature><pFeature>Late</pFeature></Category>
    <Category Name="EventControl"><pFeature>Direct</pFeature><pFeature>Sub</pFeature><pFeature>Both</pFeature>
      <pFeature>Early</pFeature></Category>
    <Category Name="Sub"><pFeature>Deep</pFeature></Category>
    <Category Name="Other"><pFeature>Elsewhere</pFeature></Category>
    <Integer Name="Direct"><Value>1</Value></Integer>
    <Integer Name="Deep"><Value>2</Value></Integer>
    <Integer Name="Both"><Value>3</Value></Integer>
    <Integer Name="Plain"><Value>4</Value></Integer>
    <Integer Name="Elsewhere"><Value>5</Value></Integer>
    <Integer Name="Unlisted"><Value>6</Value></Integer>
    <Integer Name="Late"><Value>7</Value></Integer>)"));
  const std::pair<const char*, bool> cases[] = {
      {"Direct", true},     {"Deep", true},      {"Both", false},         {"Late", true},  {"Plain", false},
      {"Elsewhere", false}, {"Unlisted", false}, {"EventControl", false}, {"Root", false},
  };
  for (const auto& c : cases) EXPECT_EQ(__IsEventNode(map.ref._GetNode(c.first)), c.second) << c.first;
  EXPECT_FALSE(__IsEventNode(nullptr));
}

// Levels of two categories that both hold both categories of the level below: 2^40 ways up
// from a leaf, but each node is asked once.
TEST(EventNodeTest, SharedParentsAreAskedOnce) {
  constexpr int kLevels = 40;
  auto level = [](int k, char c) { return "L" + std::to_string(k) + c; };
  std::string strNodes =
      R"(<Category Name="Root"><pFeature>Other</pFeature><pFeature>EventControl</pFeature></Category>)"
      "<Category Name=\"Other\"><pFeature>" + level(kLevels, 'a') + "</pFeature><pFeature>" + level(kLevels, 'b') +
      "</pFeature></Category>\n";
  for (int k = kLevels; k >= 1; --k) {
    for (char c : {'a', 'b'}) {
      strNodes += "<Category Name=\"" + level(k, c) + "\"><pFeature>" + level(k - 1, 'a') + "</pFeature><pFeature>" +
                  level(k - 1, 'b') + "</pFeature></Category>\n";
    }
  }
  strNodes += R"(<Integer Name="L0a"><Value>1</Value></Integer><Integer Name="L0b"><Value>2</Value></Integer>
    <Category Name="EventControl"><pFeature>L0a</pFeature></Category>)";
  CCountingNodeMap map(WrapNodes(strNodes));
  // L0a reaches EventControl only through its last parent, after every level answered false.
  std::size_t nExpanded = 0;
  EXPECT_TRUE(__IsEventNode(map.ref._GetNode("L0a"), &nExpanded));
  EXPECT_LE(nExpanded, std::size_t{2 * kLevels + 2});
  EXPECT_FALSE(__IsEventNode(map.ref._GetNode("L0b"), &nExpanded));
  EXPECT_LE(nExpanded, std::size_t{2 * kLevels + 2});
  EXPECT_FALSE(__IsEventNode(map.ref._GetNode("L20a"), &nExpanded));
}

}  // namespace
