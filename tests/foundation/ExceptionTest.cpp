#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "NimbraException.h"
#include "QnException.h"

#if __has_include(<GenICam/GCException.h>)
#include <GenICam/GCException.h>
#define VEXA_HAVE_GENAPI 1
#endif

namespace {

// Stands in for an exception of the node-map engine: not a standard exception.
struct ForeignEngineError {
  const char* text;
};

// A public method as the library writes it: the body, then the shared ladder.
void PublicCall(const std::function<void()>& body) {
  try {
    body();
  }
  QN_CATCH_PUBLIC
}

CNimbraException Caught(const std::function<void()>& body) {
  try {
    PublicCall(body);
  } catch (const CNimbraException& e) {
    return e;
  }
  ADD_FAILURE() << "nothing thrown";
  return CNimbraException(0, "");
}

struct LadderCase {
  const char* name;
  std::function<void()> thrower;
  int code;
  std::string text;
};

class CatchLadderTest : public ::testing::TestWithParam<LadderCase> {
 protected:
  void SetUp() override { SetExceptionTextMode(1); }
  void TearDown() override { SetExceptionTextMode(0); }
};

TEST_P(CatchLadderTest, ConvertsToThePublicCode) {
  const CNimbraException e = Caught(GetParam().thrower);
  EXPECT_EQ(e.GetErrorCode(), GetParam().code);
  EXPECT_EQ(std::string(e.what()), GetParam().text);
}

template <class Kind>
LadderCase Kind_(const char* name, int code) {
  return {name, [] { QN_THROW(Kind, "boom", "CTest::Run"); }, code, "{boom}"};
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, CatchLadderTest,
    ::testing::Values(
        Kind_<CUnexpectedError>("Unexpected", -1), Kind_<CNotFoundTLError>("NotFoundTL", -2),
        Kind_<CNotFoundDeviceError>("NotFoundDevice", -3),
        Kind_<CDeviceOfflineError>("DeviceOffline", -4),
        Kind_<CInvalidParameterError>("InvalidParameter", -5),
        Kind_<CInvalidHandleError>("InvalidHandle", -6), Kind_<CInvalidCallError>("InvalidCall", -7),
        Kind_<CInvalidAccessError>("InvalidAccess", -8),
        Kind_<CNeedMoreBufferError>("NeedMoreBuffer", -9), Kind_<CErrorTypeError>("ErrorType", -10),
        Kind_<COutOfRangeError>("OutOfRange", -11),
        Kind_<CNotImplementedError>("NotImplemented", -12),
        Kind_<CNotInitApiError>("NotInitApi", -13), Kind_<CTimeoutError>("Timeout", -14),
        LadderCase{"ProducerStatus", [] { QN_THROW_CODE(-1007, "producer", "CTest::Run"); }, -1007,
                   "{producer}"},
        LadderCase{"BareBase", [] { throw CQnException("base", "f.cpp", 1, "CTest::Run"); }, -1,
                   "{base}"},
        LadderCase{"PublicPassesThrough", [] { throw CNimbraException(-6, "x"); }, -6, "x"},
        LadderCase{"NestedPublicCall",
                   [] { PublicCall([] { QN_THROW(CInvalidCallError, "inner", "CTest::Inner"); }); },
                   -7, "{inner}"},
        LadderCase{"StandardException",
                   [] { throw std::out_of_range("invalid vector<T> subscript"); }, -1,
                   "invalid vector<T> subscript"},
        LadderCase{"BadAlloc", [] { throw std::bad_alloc(); }, -1, std::bad_alloc().what()},
        LadderCase{"Integer", [] { throw 42; }, -1, "{UnKnown Exception}"},
        LadderCase{"ForeignEngineError", [] { throw ForeignEngineError{"access"}; }, -1,
                   "{UnKnown Exception}"},
#if defined(VEXA_HAVE_GENAPI)
        LadderCase{"UnconvertedGenApiError",
                   [] { throw GenICam::AccessException("not readable", "Node.cpp", 10); }, -1,
                   "{UnKnown Exception}"},
#endif
        LadderCase{"NullPointer", [] { ThrowNullPointer(); }, -1, "Access through NULL pointer"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QnExceptionTest, TextModeAddsFunctionAndLine) {
  const CInvalidParameterError e("NULL Pointer", "QNFactory.cpp", 120, "CQNFactory::OpenDeviceByIP");
  for (int mode : {0, 1, 3}) {
    SetExceptionTextMode(mode);
    EXPECT_STREQ(e.what(), "{NULL Pointer}") << mode;
  }
  SetExceptionTextMode(2);
  EXPECT_STREQ(e.what(), "{CQNFactory::OpenDeviceByIP:line[120]}{NULL Pointer}");
  const CInvalidParameterError copy(e);
  EXPECT_STREQ(copy.what(), e.what());
  EXPECT_EQ(copy.GetSourceFile(), "QNFactory.cpp");
  EXPECT_EQ(copy.GetLine(), 120);
  SetExceptionTextMode(0);
}

TEST(QnExceptionTest, LongDescriptionIsCut) {
  const CUnexpectedError e(std::string(2000, 'x'), "f.cpp", 1, "CTest::Run");
  EXPECT_EQ(std::string(e.what()).size(), 1023u);
  EXPECT_EQ(e.GetErrorCode(), -1);
}

TEST(NimbraExceptionTest, CopyAssignKeepCodeAndTextUpToNul) {
  VexaCPP::qnstring message("first");
  message.resize(6);
  message += 'x';  // "first", NUL, "x"
  const CNimbraException original(-5, message);
  CNimbraException copy(original);
  CNimbraException assigned(0, "other");
  assigned = copy;
  const CNimbraException again(assigned);
  EXPECT_EQ(again.GetErrorCode(), -5);
  EXPECT_STREQ(again.what(), "first");
  const std::runtime_error& asStandard = again;
  EXPECT_STREQ(asStandard.what(), "first");
}

}  // namespace
