// The header checks are done by the compiler: each generated source of this program includes
// one public header alone. The case below only reports that they all compiled.
#include <gtest/gtest.h>

TEST(PublicHeaders, EachCompilesAlone) { SUCCEED(); }
