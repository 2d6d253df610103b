// The public exception header stands on its own.
#include "NimbraException.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

static_assert(std::is_base_of<std::runtime_error, CNimbraException>::value,
              "hosts catch the public exception as a standard runtime error");

TEST(NimbraExceptionHeaderTest, IsCaughtAsAStandardRuntimeErrorWithItsCodeAndText) {
  bool bCaught = false;
  try {
    throw CNimbraException(-13, VexaCPP::qnstring("{Not init API}"));
  } catch (const std::runtime_error& e) {
    bCaught = true;
    EXPECT_STREQ(e.what(), "{Not init API}");
    const auto* pPublic = dynamic_cast<const CNimbraException*>(&e);
    ASSERT_NE(pPublic, nullptr);
    EXPECT_EQ(pPublic->GetErrorCode(), -13);
  }
  EXPECT_TRUE(bCaught);
}
