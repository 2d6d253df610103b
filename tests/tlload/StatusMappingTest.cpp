// Every GenTL status becomes the internal exception of its kind with the producer's text.
#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

#include "FakeProducer.h"
#include "GenTLErrrorCodeVerifier.h"
#include "LogCapture.h"
#include "NimbraException.h"
#include "TraceCapture.h"

namespace {

struct StatusCase {
  GC_ERROR status;
  const std::type_info& kind;
  int code;  // CUnexpectedError only
  const char* description;
  bool callerPlace;  // the caller's file and line recorded, else the verifier's own
  int publicCode;    // what the host finally sees
};

const StatusCase kCases[] = {
    {-1, typeid(CUnexpectedError), -1, "The TL library is not complete", true, -1},
    {GC_ERR_ACCESS_DENIED, typeid(CInvalidAccessError), 0, "Access denied:producer error text", false, -8},
    {GC_ERR_CUSTOM_ID, typeid(CDeviceOfflineError), 0, "producer error text", false, -4},
    {GC_ERR_TIMEOUT, typeid(CTimeoutError), 0, "producer error text", true, -14},
    {GC_ERR_INVALID_PARAMETER, typeid(CInvalidParameterError), 0, "producer error text", false, -5},
    {GC_ERR_NOT_IMPLEMENTED, typeid(CNotImplementedError), 0, "producer error text", false, -12},
    {GC_ERR_RESOURCE_IN_USE, typeid(CUnexpectedError), GC_ERR_RESOURCE_IN_USE, "producer error text", true, -1004},
    {GC_ERR_ERROR, typeid(CUnexpectedError), GC_ERR_ERROR, "producer error text", true, GC_ERR_ERROR},
    {GC_ERR_INVALID_ID, typeid(CUnexpectedError), GC_ERR_INVALID_ID, "producer error text", true, GC_ERR_INVALID_ID},
    {-10001, typeid(CUnexpectedError), -10001, "producer error text", true, -10001},
};

// The exception thrown for the status, with the caller's place "Caller.cpp", line 77.
template <typename F>
void ExpectThrow(F&& call, const StatusCase& c) {
  try {
    call();
    ADD_FAILURE() << "no exception for " << c.status;
  } catch (const CQnException& e) {
    EXPECT_EQ(typeid(e), c.kind) << c.status;
    EXPECT_EQ(e.GetDescription(), c.description) << c.status;
    if (c.callerPlace) {
      EXPECT_EQ(e.GetSourceFile(), "Caller.cpp") << c.status;
      EXPECT_EQ(e.GetLine(), 77);
      EXPECT_EQ(e.GetFunction(), "CCaller::Do");
    } else {
      EXPECT_EQ(e.GetSourceFile(), "GenTLErrrorCodeVerifier.cpp") << c.status;
      EXPECT_EQ(e.GetFunction(), "CGenTLErrorCodeVerifier::ThrowExceptionIfFailed");
    }
    if (auto* u = dynamic_cast<const CUnexpectedError*>(&e)) {
      EXPECT_EQ(u->GetErrorCode(), c.code);
    }
    try {
      RethrowAsNimbraException();
    } catch (const CNimbraException& pub) {
      EXPECT_EQ(pub.GetErrorCode(), c.publicCode) << c.status;
    }
  }
}

TEST(StatusMapping, EveryStatusGivesItsKindCodeAndText) {
  fake::Producer producer;
  auto lib = producer.MakeLib();
  for (const StatusCase& c : kCases)
    ExpectThrow([&] { CGenTLErrorCodeVerifier::ThrowExceptionIfFailed(c.status, lib.get(), "Caller.cpp", 77, "CCaller::Do"); },
                c);
}

TEST(StatusMapping, SuccessAndMissingEntryNeverAskTheProducer) {
  fake::Producer producer;
  auto lib = producer.MakeLib();
  CGenTLErrorCodeVerifier::ThrowExceptionIfFailed(GC_ERR_SUCCESS, lib.get(), "Caller.cpp", 1, "CCaller::Do");
  EXPECT_THROW(CGenTLErrorCodeVerifier::ThrowExceptionIfFailed(-1, lib.get(), "Caller.cpp", 1, "CCaller::Do"),
               CUnexpectedError);
  CGenTLErrorCodeVerifier::TraceIfFailed(-1, lib.get(), "Caller.cpp", 1, "CCaller::Do");
  EXPECT_EQ(producer.lastErrorCalls, 0);
}

TEST(StatusMapping, ProducerThatCannotDescribeItsError) {
  struct Variant {
    const char* name;
    std::function<void(fake::Producer&)> setup;
  } variants[] = {
      {"no GCGetLastError", [](fake::Producer& p) { p.missing.insert("GCGetLastError"); }},
      {"size query fails", [](fake::Producer& p) { p.lastError.sizeStatus = GC_ERR_ERROR; }},
      {"copy fails", [](fake::Producer& p) { p.lastError.copyStatus = GC_ERR_ERROR; }},
      {"absurd size", [](fake::Producer& p) { p.lastError.reportedSize = SIZE_MAX; }},
  };
  for (const Variant& v : variants) {
    fake::Producer producer;
    v.setup(producer);
    auto lib = producer.MakeLib();
    EXPECT_EQ(GetGenTLLastErrorText(lib.get()), "Failed to get last error description") << v.name;
    ExpectThrow([&] { CGenTLErrorCodeVerifier::ThrowExceptionIfFailed(GC_ERR_TIMEOUT, lib.get(), "Caller.cpp", 77, "CCaller::Do"); },
                {GC_ERR_TIMEOUT, typeid(CTimeoutError), 0, "Failed to get last error description", true, -14});
  }
}

TEST(StatusMapping, ErrorTextIsBoundedByTheReportedSize) {
  fake::Producer producer;
  producer.lastError = std::string("short\0tail", 10);
  auto lib = producer.MakeLib();
  EXPECT_EQ(GetGenTLLastErrorText(lib.get()), "short");
  producer.lastError = "0123456789";
  producer.lastError.reportedSize = 4;  // no NUL inside the reported size
  EXPECT_EQ(GetGenTLLastErrorText(lib.get()), "0123");
}

TEST(StatusMapping, TraceVariantWritesOneLineAndNeverThrows) {
  fake::Producer producer;
  auto lib = producer.MakeLib();
  TraceCapture trace;
  CGenTLErrorCodeVerifier::TraceIfFailed(GC_ERR_SUCCESS, lib.get(), "Caller.cpp", 5, "CCaller::Close");
  CGenTLErrorCodeVerifier::TraceIfFailed(GC_ERR_CUSTOM_ID, lib.get(), "Caller.cpp", 5, "CCaller::Close");
  CGenTLErrorCodeVerifier::TraceIfFailed(GC_ERR_ACCESS_DENIED, lib.get(), "Caller.cpp", 6, "CCaller::Close");
  CGenTLErrorCodeVerifier::TraceIfFailed(-1, lib.get(), "Caller.cpp", 7, "CCaller::Close");
  std::vector<std::string> expected = {"Caller.cpp(5):'CCaller::Close':producer error text\n",
                                       "Caller.cpp(6):'CCaller::Close':producer error text\n",
                                       "Caller.cpp(7):'CCaller::Close':The TL library is not complete\n"};
  EXPECT_EQ(trace.Lines(), expected);
}

// The exception keeps its text; the ERROR line and the trace name the entry point that is missing,
// in both variants, and only for the call that really found it missing.
TEST(StatusMapping, MissingEntryPointIsNamedInTheLogAndTrace) {
  fake::Producer producer;
  producer.missing.insert("GCReadPort");
  auto lib = producer.MakeLib();
  LogCapture log;
  TraceCapture trace;
  size_t nSize = 8;
  uint64_t nValue = 0;
  try {
    CGenTLErrorCodeVerifier::ThrowExceptionIfFailed(lib->GCReadPort(nullptr, 0, &nValue, &nSize), lib.get(),
                                                    "Caller.cpp", 8, "CCaller::Read");
    ADD_FAILURE();
  } catch (const CUnexpectedError& e) {
    EXPECT_EQ(e.GetDescription(), "The TL library is not complete");
    EXPECT_EQ(e.GetErrorCode(), -1);
  }
  CGenTLErrorCodeVerifier::TraceIfFailed(lib->GCReadPort(nullptr, 0, &nValue, &nSize), lib.get(), "Caller.cpp", 9,
                                         "CCaller::Close");
  CGenTLErrorCodeVerifier::TraceIfFailed(-1, lib.get(), "Caller.cpp", 10, "CCaller::Close");
  const std::vector<std::string> expected = {
      "Caller.cpp(8):'CCaller::Read':The TL library is not complete: GCReadPort is missing\n",
      "Caller.cpp(9):'CCaller::Close':The TL library is not complete: GCReadPort is missing\n",
      "Caller.cpp(10):'CCaller::Close':The TL library is not complete\n"};
  EXPECT_EQ(trace.Lines(), expected);
  int nErrorLines = 0;
  for (const std::string& line : log.Lines())
    if (line.find("[The TL library is not complete: GCReadPort is missing]") != std::string::npos) ++nErrorLines;
  EXPECT_EQ(nErrorLines, 2);
}

}  // namespace
