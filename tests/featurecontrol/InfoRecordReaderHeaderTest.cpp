// The header stands on its own.
#include "InfoRecordReader.h"

#include <gtest/gtest.h>

TEST(InfoRecordReaderHeader, CompilesAlone) {
    EXPECT_FALSE(GEV_DEV_INFO().bIPAddressValid);
}
