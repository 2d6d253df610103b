// The public exception header stands on its own.
#include "NimbraException.h"

#include <gtest/gtest.h>

TEST(NimbraExceptionHeaderTest, IsAStandardRuntimeError) {
  try {
    throw CNimbraException(-13, VexaCPP::qnstring("{Not init API}"));
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "{Not init API}");
    EXPECT_EQ(dynamic_cast<const CNimbraException&>(e).GetErrorCode(), -13);
  }
}
