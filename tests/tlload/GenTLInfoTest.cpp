// Information queries: records with valid flags, IDs and lists, against a scripted producer.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "BufferInfo.h"
#include "FakeProducer.h"
#include "GenTLInfoLists.h"
#include "GenTLInfoModuleID.h"
#include "GenTLInformation.h"
#include "GenTLText.h"
#include "QnException.h"

namespace {

using Commands = std::vector<int32_t>;

TEST(GenTLInfo, ProducerRecordAskedInOrder) {
  fake::Producer p;
  const char* texts[] = {"", "Vexa", "SimCam", "1.0", "Custom", "VexaSimCam.cti", "/opt/VexaSimCam.cti", "Sim"};
  for (int32_t c = 1; c <= 7; ++c) p.texts[c] = texts[c];
  auto lib = p.MakeLib();
  GENTL_TL_INFO info = QueryTLInformation(lib.get());
  EXPECT_EQ(p.Asked("GCGetInfo"), (Commands{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7}));  // size, then copy
  EXPECT_EQ(info.strVendor, "Vexa");
  EXPECT_EQ(info.strTLType, "Custom");
  EXPECT_EQ(info.strPathName, "/opt/VexaSimCam.cti");
  EXPECT_EQ(info.strDisplayName, "Sim");
  EXPECT_TRUE(info.bVendorValid && info.bModelValid && info.bVersionValid && info.bTLTypeValid && info.bNameValid &&
              info.bPathNameValid && info.bDisplayNameValid);
}

// Each text the producer may get wrong, and what the record holds for it.
TEST(GenTLInfo, TextsAreBoundedByWhatTheProducerReported) {
  struct Case {
    const char* what;
    fake::Text text;
    const char* value;
    bool valid;
  };
  auto with = [](fake::Text t, auto change) {
    change(t);
    return t;
  };
  Case cases[] = {
      {"plain", "abc", "abc", true},
      {"NUL inside", std::string("ab\0cd", 5), "ab", true},
      {"reported size shorter than the text", with(fake::Text("abcdef"), [](fake::Text& t) { t.reportedSize = 3; }), "abc", true},
      {"no NUL within the size", with(fake::Text("abcdef"), [](fake::Text& t) { t.reportedSize = 6; }), "abcdef", true},
      {"size 0", with(fake::Text("abc"), [](fake::Text& t) { t.reportedSize = 0; }), "", true},
      {"absurd size", with(fake::Text("abc"), [](fake::Text& t) { t.reportedSize = SIZE_MAX; }), "", false},
      {"just too long", with(fake::Text("abc"), [](fake::Text& t) { t.reportedSize = GENTL_MAX_TEXT_SIZE + 1; }), "", false},
      {"size query fails", with(fake::Text("abc"), [](fake::Text& t) { t.sizeStatus = GC_ERR_ERROR; }), "", false},
      {"copy fails", with(fake::Text("abc"), [](fake::Text& t) { t.copyStatus = GC_ERR_IO; }), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::Producer p;
    p.texts[INTERFACE_INFO_ID] = c.text;
    p.texts[INTERFACE_INFO_TLTYPE] = "GEV";
    auto lib = p.MakeLib();
    GENTL_INTERFACE_INFO info = CInterfaceInformationFromID(nullptr, "if0", lib.get()).GetInterfaceInformation();
    EXPECT_EQ(info.strInterfaceID, c.value);
    EXPECT_EQ(info.bInterfaceIDValid, c.valid);
    // The commands after a failed one are still asked.
    EXPECT_FALSE(info.bDisplayNameValid);
    EXPECT_EQ(info.strTLType, "GEV");
    EXPECT_TRUE(info.bTLTypeValid);
    EXPECT_EQ(info.pSpecialInfo, nullptr);
  }
}

TEST(GenTLInfo, DeviceRecordWithAccessStatus) {
  fake::Producer p;
  p.texts[DEVICE_INFO_ID] = "dev0";
  p.texts[DEVICE_INFO_MODEL] = "M1";
  p.numbers[DEVICE_INFO_ACCESS_STATUS] = {GC_ERR_SUCCESS, DEVICE_ACCESS_STATUS_READWRITE, 4};
  auto lib = p.MakeLib();
  GENTL_DEVICE_INFO info = CDeviceInformationFromID(nullptr, "dev0", lib.get()).GetDeviceInformation();
  EXPECT_EQ(p.Asked("IFGetDeviceInfo"), (Commands{0, 0, 1, 2, 2, 3, 4, 5}));
  EXPECT_EQ(info.strDeviceID, "dev0");
  EXPECT_EQ(info.strModel, "M1");
  EXPECT_FALSE(info.bVendorValid);
  EXPECT_EQ(info.nAccessStatus, DEVICE_ACCESS_STATUS_READWRITE);
  EXPECT_TRUE(info.bAccessStatusValid);
  EXPECT_EQ(info.pCommonInfo, nullptr);
  EXPECT_EQ(info.pSpecialInfo, nullptr);

  p.numbers[DEVICE_INFO_ACCESS_STATUS].status = GC_ERR_ERROR;
  info = CDeviceInformationFromID(nullptr, "dev0", lib.get()).GetDeviceInformation();
  EXPECT_EQ(info.nAccessStatus, 0);
  EXPECT_FALSE(info.bAccessStatusValid);
}

TEST(GenTLInfo, StreamRecordAsksSizetValues) {
  fake::Producer p;
  p.texts[STREAM_INFO_ID] = "Stream0";
  p.numbers[STREAM_INFO_PAYLOAD_SIZE] = {GC_ERR_SUCCESS, 1u << 20, 8};
  p.numbers[STREAM_INFO_DEFINES_PAYLOADSIZE] = {GC_ERR_SUCCESS, 1, 1};  // a BOOL8 written as one byte
  p.numbers[STREAM_INFO_BUF_ANNOUNCE_MIN] = {GC_ERR_SUCCESS, 3, 8};
  p.numbers[STREAM_INFO_BUF_ALIGNMENT] = {GC_ERR_ERROR, 4096, 8};
  p.numbers[STREAM_INFO_VEXA_BUF_ANNOUNCE_MAX] = {GC_ERR_SUCCESS, 64, 8};
  auto lib = p.MakeLib();
  GENTL_DATASTREAM_INFO info = QueryDataStreamInformation(lib.get(), nullptr);
  EXPECT_EQ(p.Asked("DSGetInfo"), (Commands{0, 0, 7, 9, 11, 12, 13, 1001}));
  EXPECT_EQ(info.strStreamID, "Stream0");
  EXPECT_EQ(info.nPayloadSize, 1u << 20);
  EXPECT_EQ(info.nDefinesPayloadSize, 1u);
  EXPECT_TRUE(info.bDefinesPayloadSizeValid);
  EXPECT_FALSE(info.bMaxChunksValid);
  EXPECT_EQ(info.nMinAnnounce, 3u);
  EXPECT_EQ(info.nBufferAlignment, 0u);  // a failed command reads 0
  EXPECT_FALSE(info.bBufferAlignmentValid);
  EXPECT_EQ(info.nMaxAnnounce, 64u);
}

TEST(GenTLInfo, MissingInformationFunctionsGiveInvalidRecords) {
  fake::Producer p;
  p.missing = {"GCGetInfo", "TLGetInterfaceInfo", "IFGetDeviceInfo", "DSGetInfo", "TLGetInterfaceID", "DSGetBufferInfo"};
  p.texts[1] = "never asked";
  p.ids = {"if0", "if1"};
  auto lib = p.MakeLib();
  EXPECT_FALSE(QueryTLInformation(lib.get()).bVendorValid);
  EXPECT_FALSE(QueryDataStreamInformation(lib.get(), nullptr).bPayloadSizeValid);
  std::vector<GENTL_INTERFACE_INFO> list = QueryAllInterfaceInformation(lib.get(), nullptr);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_FALSE(list[1].bInterfaceIDValid);
  EXPECT_FALSE(CBufferInformationFromHandle(nullptr, nullptr, lib.get()).GetBufferInformation().bBaseValid);
  EXPECT_TRUE(p.calls.empty());
}

TEST(GenTLInfo, ListsHoldOneRecordPerIndex) {
  fake::Producer p;
  p.ids = {"dev0", "dev1", "dev2"};
  p.ids[1].copyStatus = GC_ERR_IO;  // that index still gives a record
  p.texts[DEVICE_INFO_VENDOR] = "V";
  auto lib = p.MakeLib();
  std::vector<GENTL_DEVICE_INFO> list = QueryAllDeviceInformation(lib.get(), nullptr);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].strVendor, "V");

  // A producer that refuses every information command still gives a record per index.
  p.texts.clear();
  p.numbers[DEVICE_INFO_ACCESS_STATUS] = {GC_ERR_ERROR, DEVICE_ACCESS_STATUS_BUSY, 4};
  list = QueryAllDeviceInformation(lib.get(), nullptr);
  ASSERT_EQ(list.size(), 3u);
  for (const GENTL_DEVICE_INFO& info : list) {
    EXPECT_EQ(info.strDeviceID + info.strVendor + info.strModel + info.strTLType + info.strDisplayName, "");
    EXPECT_EQ(info.nAccessStatus, 0);
    EXPECT_FALSE(info.bDeviceIDValid || info.bVendorValid || info.bModelValid || info.bTLTypeValid ||
                 info.bDisplayNameValid || info.bAccessStatusValid);
  }

  // No device: no ID and no information is asked.
  p.ids.clear();
  p.calls.clear();
  p.idCalls = 0;
  EXPECT_TRUE(QueryAllDeviceInformation(lib.get(), nullptr).empty());
  EXPECT_TRUE(QueryAllInterfaceInformation(lib.get(), nullptr).empty());
  EXPECT_TRUE(p.calls.empty());
  EXPECT_EQ(p.idCalls, 0);
}

// A count is input: a list ends at the first index the producer calls invalid and never holds
// more than the module cap, however large the count.
TEST(GenTLInfo, ListsAreBoundedByTheIndexesAndTheCap) {
  fake::Producer p;
  p.ids = {"if0", "if1", "if2"};
  p.count = 0xFFFFFFFFu;
  auto lib = p.MakeLib();
  std::vector<GENTL_INTERFACE_INFO> list = QueryAllInterfaceInformation(lib.get(), nullptr);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(p.idCalls, 7);  // two calls per ID; the fourth index answered GC_ERR_INVALID_INDEX
  EXPECT_EQ(QueryAllDeviceInformation(lib.get(), nullptr).size(), 3u);

  p.ids.assign(GENTL_MAX_MODULE_COUNT + 10, fake::Text("dev"));
  EXPECT_EQ(QueryAllDeviceInformation(lib.get(), nullptr).size(), size_t{GENTL_MAX_MODULE_COUNT});
  EXPECT_EQ(ReadModuleIDs<CDataStreamID>(nullptr, 0xFFFFFFFFu, lib.get()).size(), size_t{GENTL_MAX_MODULE_COUNT});
  p.count = 5;  // fewer than the producer has: the count holds
  EXPECT_EQ(ReadModuleIDs<CDataStreamID>(nullptr, 5, lib.get()).size(), 5u);
}

TEST(GenTLInfo, CountsMustSucceed) {
  fake::Producer p;
  p.countStatus = GC_ERR_RESOURCE_IN_USE;
  auto lib = p.MakeLib();
  try {
    QueryAllInterfaceInformation(lib.get(), nullptr);
    ADD_FAILURE();
  } catch (const CUnexpectedError& e) {
    EXPECT_EQ(e.GetErrorCode(), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(e.GetDescription(), "producer error text");
    EXPECT_EQ(e.GetFunction(), "CAllInterfaceInformationFromTLHandle::GetAllInterfaceInformation");
  }
  p.missing = {"IFGetNumDevices"};
  auto incomplete = p.MakeLib();
  try {
    QueryAllDeviceInformation(incomplete.get(), nullptr);
    ADD_FAILURE();
  } catch (const CUnexpectedError& e) {
    EXPECT_EQ(e.GetDescription(), "The TL library is not complete");
  }
}

TEST(GenTLInfo, ModuleIDs) {
  fake::Producer p;
  p.ids = {"id0", std::string("id1\0junk", 8), "id2", "id3"};
  p.ids[2].reportedSize = 0;
  p.ids[3].reportedSize = SIZE_MAX;
  auto lib = p.MakeLib();
  EXPECT_EQ(CInterfaceID(nullptr, 0, lib.get()).GetIDString(), "id0");
  EXPECT_EQ(CDeviceID(nullptr, 1, lib.get()).GetIDString(), "id1");
  p.idCalls = 0;
  EXPECT_EQ(CDataStreamID(nullptr, 2, lib.get()).GetIDString(), "");
  EXPECT_EQ(p.idCalls, 1);  // a size of 0 asks no copy
  EXPECT_EQ(CDataStreamID(nullptr, 3, lib.get()).GetIDString(), "");
  EXPECT_EQ(CDataStreamID(nullptr, 9, lib.get()).GetIDString(), "");
}

TEST(GenTLInfo, BufferRecord) {
  fake::Producer p;
  int memory = 0;
  p.numbers[BUFFER_INFO_BASE] = {GC_ERR_SUCCESS, reinterpret_cast<uint64_t>(&memory), 8};
  p.numbers[BUFFER_INFO_SIZE] = {GC_ERR_SUCCESS, 4096, 8};
  p.numbers[BUFFER_INFO_WIDTH] = {GC_ERR_ERROR, 640, 8};
  p.numbers[BUFFER_INFO_IS_INCOMPLETE] = {GC_ERR_SUCCESS, 2, 1};  // any non-zero byte is true
  auto lib = p.MakeLib();
  GENTL_BUFFER_INFO info = CBufferInformationFromHandle(nullptr, nullptr, lib.get()).GetBufferInformation();
  EXPECT_EQ(p.Asked("DSGetBufferInfo"), (Commands{0, 1, 9, 10, 11, 12, 13, 14, 15, 18, 19, 3, 16, 20, 21, 2, 7}));
  EXPECT_TRUE(info.bBaseValid);
  EXPECT_EQ(info.pBase, &memory);
  EXPECT_TRUE(info.bSizeValid);
  EXPECT_EQ(info.nSize, 4096u);
  EXPECT_FALSE(info.IsWidthValid());
  EXPECT_EQ(info.GetWidth(), 0u);
  EXPECT_FALSE(info.bFilledSizeValid || info.bFrameIDValid || info.bUserPointerValid || info.IsPixelFormatValid());
  EXPECT_TRUE(info.bIncompleteValid);
  EXPECT_TRUE(info.bIncomplete);
  EXPECT_EQ(info.nPayloadSize, 0u);
}

// The flags of a buffer record, by the command they belong to.
std::map<int32_t, bool> BufferFlags(const GENTL_BUFFER_INFO& i) {
  return {{BUFFER_INFO_BASE, i.bBaseValid},
          {BUFFER_INFO_SIZE, i.bSizeValid},
          {BUFFER_INFO_SIZE_FILLED, i.bFilledSizeValid},
          {BUFFER_INFO_WIDTH, i.IsWidthValid()},
          {BUFFER_INFO_HEIGHT, i.IsHeightValid()},
          {BUFFER_INFO_XOFFSET, i.IsOffsetXValid()},
          {BUFFER_INFO_YOFFSET, i.IsOffsetYValid()},
          {BUFFER_INFO_XPADDING, i.IsPaddingXValid()},
          {BUFFER_INFO_YPADDING, i.IsPaddingYValid()},
          {BUFFER_INFO_IMAGEOFFSET, i.IsImageOffsetValid()},
          {BUFFER_INFO_PAYLOADTYPE, i.IsPayloadTypeValid()},
          {BUFFER_INFO_TIMESTAMP, i.bTimeStampValid},
          {BUFFER_INFO_FRAMEID, i.bFrameIDValid},
          {BUFFER_INFO_PIXELFORMAT, i.IsPixelFormatValid()},
          {BUFFER_INFO_PIXELFORMAT_NAMESPACE, i.IsPixelFormatNamespaceValid()},
          {BUFFER_INFO_USER_PTR, i.bUserPointerValid},
          {BUFFER_INFO_IS_INCOMPLETE, i.bIncompleteValid}};
}

// One record reused for every fill, as a stream does: each fill starts afresh.
TEST(GenTLInfo, BufferRecordFlagsFollowEachFill) {
  int memory = 0;
  std::map<int32_t, fake::Number> everything;
  for (const auto& [command, flag] : BufferFlags(GENTL_BUFFER_INFO())) {
    (void)flag;
    everything[command] = {GC_ERR_SUCCESS, 1000u + static_cast<uint64_t>(command), 8};
  }
  everything[BUFFER_INFO_BASE].value = reinterpret_cast<uint64_t>(&memory);
  everything[BUFFER_INFO_IS_INCOMPLETE] = {GC_ERR_SUCCESS, 1, 1};
  const fake::Number base{GC_ERR_SUCCESS, reinterpret_cast<uint64_t>(&memory), 8};
  struct Case {
    const char* what;
    std::map<int32_t, fake::Number> answers;
    bool withoutEntryPoint;
    std::set<int32_t> valid;
    bool incomplete;
  } cases[] = {
      {"every value", everything, false, {0, 1, 2, 3, 7, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21}, true},
      {"base and size only", {{BUFFER_INFO_BASE, base}, {BUFFER_INFO_SIZE, {GC_ERR_SUCCESS, 64, 8}}}, false, {0, 1}, false},
      {"marked complete", {{BUFFER_INFO_IS_INCOMPLETE, {GC_ERR_SUCCESS, 0, 1}}}, false, {7}, false},
      {"cannot tell", {{BUFFER_INFO_IS_INCOMPLETE, {GC_ERR_NOT_AVAILABLE, 1, 1}}}, false, {}, false},
      {"every value, no DSGetBufferInfo", everything, true, {}, false},
  };
  GENTL_BUFFER_INFO info;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::Producer p;
    p.numbers = c.answers;
    if (c.withoutEntryPoint) p.missing = {"DSGetBufferInfo"};
    auto lib = p.MakeLib();
    info = CBufferInformationFromHandle(nullptr, nullptr, lib.get()).GetBufferInformation();
    for (const auto& [command, flag] : BufferFlags(info)) EXPECT_EQ(flag, c.valid.count(command) == 1) << command;
    EXPECT_EQ(info.bIncomplete, c.incomplete);
    EXPECT_EQ(info.pBase, c.valid.count(BUFFER_INFO_BASE) ? &memory : nullptr);
    EXPECT_EQ(info.nSize, c.valid.count(BUFFER_INFO_SIZE) ? c.answers.at(BUFFER_INFO_SIZE).value : 0u);
    EXPECT_EQ(info.nFrameID, c.valid.count(BUFFER_INFO_FRAMEID) ? 1016u : 0u);
    if (c.withoutEntryPoint) {
      EXPECT_TRUE(p.calls.empty());
    }
  }
}

}  // namespace
