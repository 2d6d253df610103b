// The header stands on its own.
#include "FeatureControl.h"

#include <gtest/gtest.h>

TEST(FeatureControlHeader, CompilesAlone) {
    FEATURE_INT_RANGE stRange;
    EXPECT_EQ(stRange.nMin, 0);
    FEATURE_FLOAT_RANGE stFloat;
    EXPECT_EQ(stFloat.bIncIsValid, 0);
    EXPECT_TRUE(stFloat.strUnit.empty());
}
