// Which nodes count as event features: those under the category "EventControl".
#include "FeatureFixture.h"

namespace {

TEST(EventNodeTest, NodesUnderEventControlAndOnlyThose) {
  CCountingNodeMap map(WrapNodes(R"(
    <Category Name="Root"><pFeature>EventControl</pFeature><pFeature>Other</pFeature><pFeature>Both</pFeature>
      <pFeature>Plain</pFeature></Category>
    <Category Name="EventControl"><pFeature>Direct</pFeature><pFeature>Sub</pFeature><pFeature>Both</pFeature></Category>
    <Category Name="Sub"><pFeature>Deep</pFeature></Category>
    <Category Name="Other"><pFeature>Elsewhere</pFeature></Category>
    <Integer Name="Direct"><Value>1</Value></Integer>
    <Integer Name="Deep"><Value>2</Value></Integer>
    <Integer Name="Both"><Value>3</Value></Integer>
    <Integer Name="Plain"><Value>4</Value></Integer>
    <Integer Name="Elsewhere"><Value>5</Value></Integer>
    <Integer Name="Unlisted"><Value>6</Value></Integer>)"));
  const std::pair<const char*, bool> cases[] = {
      {"Direct", true}, {"Deep", true},     {"Both", true},          {"Plain", false},
      {"Elsewhere", false}, {"Unlisted", false}, {"EventControl", false}, {"Root", false},
  };
  for (const auto& c : cases) EXPECT_EQ(__IsEventNode(map.ref._GetNode(c.first)), c.second) << c.first;
  EXPECT_FALSE(__IsEventNode(nullptr));
}

}  // namespace
