// The binding of the image-processing library: loading by ordinal, replacing the table,
// and the status rule.
#include "LumexaTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QnException.h"

namespace {

TEST(LumexaTable, LoadsEveryOperationByOrdinal) {
  const LumexaTable& table = Lumexa();
#define EXPECT_LOADED(ordinal, name) EXPECT_NE(table.name, nullptr) << #name;
  VEXA_LUMEXA_OPERATIONS(EXPECT_LOADED)
#undef EXPECT_LOADED
  LM_HANDLE handle = nullptr;
  ASSERT_EQ(table.LmCreateConverter(&handle), LM_OK);
  uint32_t format = 1;
  EXPECT_EQ(table.LmGetDstFormat(handle, &format), LM_OK);
  EXPECT_EQ(format, 0u);
  EXPECT_EQ(table.LmDestroyConverter(handle), LM_OK);
  EXPECT_EQ(&Lumexa(), &table) << "loaded once";
}

TEST(LumexaTable, OrdinalsReachTheNamedOperations) {
  // Through the table a size query gives the library's answer for the format.
  int32_t size = 0;
  LM_HANDLE handle = nullptr;
  ASSERT_EQ(Lumexa().LmCreateConverter(&handle), LM_OK);
  EXPECT_EQ(Lumexa().LmGetBufferSizeForConversion(handle, LM_PIXEL_RGB8, 5, 3, &size), LM_OK);
  EXPECT_EQ(size, 45);
  EXPECT_EQ(Lumexa().LmGetBufferSizeForConversion(handle, 0, 5, 3, &size), LM_STATUS_NOT_SUPPORTED);
  EXPECT_EQ(Lumexa().LmDestroyConverter(handle), LM_OK);
}

std::vector<uint32_t> g_dstFormats;

LmStatus RecordDstFormat(LM_HANDLE, uint32_t format) {
  g_dstFormats.push_back(format);
  return format == 7 ? LM_STATUS_NOT_SUPPORTED : LM_OK;
}

TEST(LumexaTable, ATestTableTakesTheLibrarysPlace) {
  LumexaTable fake;
  fake.LmSetDstFormat = RecordDstFormat;
  const LumexaTable* real = &Lumexa();
  SetLumexaTable(&fake);
  EXPECT_EQ(&Lumexa(), &fake);
  g_dstFormats.clear();
  EXPECT_NO_THROW(QN_LM_CALL("CTest::Set", LmSetDstFormat, nullptr, 5u));
  EXPECT_THROW(QN_LM_CALL("CTest::Set", LmSetDstFormat, nullptr, 7u), CUnexpectedError);
  EXPECT_EQ(g_dstFormats, (std::vector<uint32_t>{5, 7}));
  SetLumexaTable(nullptr);
  EXPECT_EQ(&Lumexa(), real);
}

struct StatusCase {
  int32_t status;
  const char* name;
};

TEST(LumexaStatusRule, EveryStatusHasItsNameAndCodeMinusOne) {
  const StatusCase cases[] = {
      {-101, "LM_PARAMETER_INVALID"},       {-102, "LM_PARAMETER_OUT_OF_BOUND"},
      {-103, "LM_NOT_ENOUGH_SYSTEM_MEMORY"}, {-104, "LM_NOT_FIND_DEVICE"},
      {-105, "LM_STATUS_NOT_SUPPORTED"},     {-106, "LM_CPU_NOT_SUPPORT_ACCELERATE"},
      {-107, "LM_PARAMETER_NOT_INITIALIZED"}, {-108, "LM_FILE_OPEN_FAIL"},
      {-109, "LM_FILE_READ_FAIL"},           {1, "tagLM_STATUS Undefined"},
      {-1, "tagLM_STATUS Undefined"},        {-100, "tagLM_STATUS Undefined"},
      {-110, "tagLM_STATUS Undefined"},
  };
  for (const StatusCase& c : cases) {
    try {
      LmStatusToException(c.status, "CQNImageProcess::ImageImprovment", "QNImageProcess", 42);
      ADD_FAILURE() << "no exception for " << c.status;
    } catch (const CUnexpectedError& e) {
      EXPECT_EQ(e.GetErrorCode(), -1) << c.status;
      EXPECT_EQ(e.GetDescription(), c.name) << c.status;
      EXPECT_EQ(e.GetFunction(), "CQNImageProcess::ImageImprovment");
      EXPECT_EQ(e.GetSourceFile(), "QNImageProcess");
      EXPECT_EQ(e.GetLine(), 42);
    }
  }
}

TEST(LumexaStatusRule, SuccessReturns) { EXPECT_NO_THROW(LmStatusToException(LM_OK, "F", "f", 1)); }

TEST(LumexaStatusRule, TheCallMacroCarriesThisPlace) {
  LumexaTable fake;
  fake.LmSetAlphaValue = [](LM_HANDLE, uint8_t) -> LmStatus { return LM_FILE_OPEN_FAIL; };
  SetLumexaTable(&fake);
  int line = 0;
  try {
    line = __LINE__ + 1;
    QN_LM_CALL("CTest::Alpha", LmSetAlphaValue, nullptr, uint8_t(3));
    ADD_FAILURE();
  } catch (const CUnexpectedError& e) {
    EXPECT_EQ(e.GetDescription(), "LM_FILE_OPEN_FAIL");
    EXPECT_EQ(e.GetSourceFile(), "LumexaTableTest.cpp");
    EXPECT_EQ(e.GetLine(), line);
  }
  SetLumexaTable(nullptr);
}

}  // namespace
