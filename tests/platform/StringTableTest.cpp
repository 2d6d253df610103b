#include "platform/StringTable.h"

#include <gtest/gtest.h>

using namespace vexa::platform;

namespace {

class StringTableTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetStringResources(); }
};

TEST_F(StringTableTest, HoldsTheBuiltInEntries) {
  EXPECT_EQ(LoadStringResource(101), "VexaSimCam.cti");
  EXPECT_EQ(LoadStringResource(102), "0");
  EXPECT_EQ(LoadStringResource(103), "0");
  EXPECT_EQ(LoadStringResource(104), "VEXACPP");
  EXPECT_EQ(LoadStringResource(100), std::nullopt);
  EXPECT_EQ(LoadStringResource(105), std::nullopt);
}

TEST_F(StringTableTest, OverridesSetEmptyRemoveAndReset) {
  OverrideStringResource(104, std::string("OTHER"));
  EXPECT_EQ(LoadStringResource(104), "OTHER");
  OverrideStringResource(104, std::string());
  EXPECT_EQ(LoadStringResource(104), "");
  OverrideStringResource(104, std::nullopt);
  EXPECT_EQ(LoadStringResource(104), std::nullopt);
  OverrideStringResource(200, std::string("new"));
  EXPECT_EQ(LoadStringResource(200), "new");
  ResetStringResources();
  EXPECT_EQ(LoadStringResource(104), "VEXACPP");
  EXPECT_EQ(LoadStringResource(200), std::nullopt);
}

}  // namespace
