#include <gtest/gtest.h>

#include <string>

#include "qnstring.h"
#include "qnstringAccess.h"

namespace {

TEST(QnStringAccess, ShowsTheWholeTextIncludingNuls) {
  VexaCPP::qnstring str("ab");
  str.resize(4);
  str.append(1, 'c');
  EXPECT_EQ(VexaCPP::qnstringAccess::Get(str), std::string("ab\0\0c", 5));
  EXPECT_EQ(VexaCPP::qnstringAccess::Get(str).c_str(), str.c_str());
}

}  // namespace
