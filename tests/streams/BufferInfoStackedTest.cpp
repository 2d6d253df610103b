// A delivered buffer's information asked in stacked calls where the producer has them: the same
// record as the single calls give, fewer calls per frame, and the single calls where it has not.
#include <cstring>

#include "BufferInfo.h"
#include "GenTLLib.h"
#include "StreamFixture.h"

namespace {

#define EVERY_LAYOUT                                                                                    \
  EBufferLayout::Width, EBufferLayout::Height, EBufferLayout::OffsetX, EBufferLayout::OffsetY,          \
      EBufferLayout::PaddingX, EBufferLayout::PaddingY, EBufferLayout::ImageOffset,                     \
      EBufferLayout::PayloadType, EBufferLayout::PixelFormat, EBufferLayout::PixelFormatNamespace
constexpr EBufferLayout kEveryLayout[] = {EVERY_LAYOUT};

// A stream of 4 buffers on the producer file named.
class StackedInfoTest : public StreamTest {
 protected:
  explicit StackedInfoTest(const char* szProducer = "VexaSimCam4.cti") { m_strProducer = szProducer; }
  void SetUp() override {
    StreamTest::SetUp();
    m_pStream->DoOpenDataStream();
    m_pStream->SetAcqusitionBufferNumber(4);
  }
  CBuffer* Next(GENTL_BUFFER_INFO& info) {
    CBuffer* pBuffer = m_pStream->GetBuffer(&info, 5000, true);
    EXPECT_NE(pBuffer, nullptr);
    return pBuffer;
  }
  // Calls of the two buffer-information functions since the last Calls().
  std::pair<uint64_t, uint64_t> Calls() {
    const uint64_t nSingle = Sim().Count("DSGetBufferInfo"), nStacked = Sim().Count("DSGetBufferInfoStacked");
    const std::pair<uint64_t, uint64_t> delta(nSingle - m_nSingle, nStacked - m_nStacked);
    m_nSingle = nSingle;
    m_nStacked = nStacked;
    return delta;
  }
  uint64_t m_nSingle = 0, m_nStacked = 0;
};

// Every per-frame and layout value, and its flag, alike in both records; the layout read last,
// as the height's cut can mark the frame incomplete.
void ExpectSameRecord(const GENTL_BUFFER_INFO& stacked, const GENTL_BUFFER_INFO& single) {
  for (EBufferLayout e : kEveryLayout) {
    SCOPED_TRACE(static_cast<int>(e));
    EXPECT_EQ(stacked.IsLayoutValid(e), single.IsLayoutValid(e));
    EXPECT_EQ(stacked.GetLayout(e), single.GetLayout(e));
  }
  EXPECT_EQ(stacked.bFilledSizeValid, single.bFilledSizeValid);
  EXPECT_EQ(stacked.nFilledSize, single.nFilledSize);
  EXPECT_EQ(stacked.bFrameIDValid, single.bFrameIDValid);
  EXPECT_EQ(stacked.nFrameID, single.nFrameID);
  EXPECT_EQ(stacked.bTimeStampValid, single.bTimeStampValid);
  EXPECT_EQ(stacked.nTimeStamp, single.nTimeStamp);
  EXPECT_EQ(stacked.bIncompleteValid, single.bIncompleteValid);
  EXPECT_EQ(stacked.bIncomplete, single.bIncomplete);
  EXPECT_EQ(stacked.nPayloadSize, single.nPayloadSize);
}

// The stream's record of a frame (stacked calls) against one made by single calls of the same
// buffer while it is still delivered: through a table of the same loaded producer without its
// stacked entry point. Each field is refused in turn, and one fill claims more than its buffer.
TEST_F(StackedInfoTest, TheStackedRecordIsTheRecordOfTheSingleCalls) {
  struct Case {
    const char* what;
    int32_t nRefused;  // -1: none
    bool bOversized;
  };
  // The oversized fill first: the fault marks the next buffer filled.
  std::vector<Case> cases = {{"information beyond the buffer", -1, true}, {"everything answered", -1, false}};
  for (int32_t nCommand : {BUFFER_INFO_SIZE_FILLED, BUFFER_INFO_FRAMEID, BUFFER_INFO_TIMESTAMP, BUFFER_INFO_IS_INCOMPLETE,
                           BUFFER_INFO_WIDTH, BUFFER_INFO_HEIGHT, BUFFER_INFO_XOFFSET, BUFFER_INFO_YOFFSET,
                           BUFFER_INFO_XPADDING, BUFFER_INFO_YPADDING, BUFFER_INFO_IMAGEOFFSET, BUFFER_INFO_PAYLOADTYPE,
                           BUFFER_INFO_PIXELFORMAT, BUFFER_INFO_PIXELFORMAT_NAMESPACE}) {
    cases.push_back({"one refused", nCommand, false});
  }
  void* hFile = Sim().Library();
  CGenTLLib singles([hFile](const char* szName) {
    return std::strcmp(szName, "DSGetBufferInfoStacked") == 0 ? nullptr : dlsym(hFile, szName);
  });
  ASSERT_TRUE(singles.DSGetBufferInfo);
  ASSERT_FALSE(singles.DSGetBufferInfoStacked);
  CGenTLLib stacked([hFile](const char* szName) { return dlsym(hFile, szName); });
  ASSERT_TRUE(stacked.DSGetBufferInfoStacked);
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.nRefused));
    if (c.nRefused >= 0) Sim().SetBufferInfoAvailable(c.nRefused, false);
    if (c.bOversized) Sim().InjectBufferFault("ST0001", SIMCAM_FAULT_OVERSIZED_INFO);
    GENTL_BUFFER_INFO info;
    CBuffer* pBuffer = Next(info);
    ASSERT_NE(pBuffer, nullptr);
    Calls();
    info.AskLayout({EVERY_LAYOUT});
    EXPECT_EQ(Calls(), std::make_pair(uint64_t{0}, uint64_t{1})) << "every layout value in one call";
    GENTL_BUFFER_INFO single = CBufferInformationFromHandle(pBuffer->GetStreamHandle(), pBuffer->GetHandle(), &singles)
                                   .GetFrameInformation(pBuffer->GetMemory(), pBuffer->GetSize(), info.pUserPointer);
    single.nPayloadSize = info.nPayloadSize;
    single.ClampToBuffer(pBuffer->GetSize());
    ExpectSameRecord(info, single);
    EXPECT_EQ(Calls().second, 0u) << "the stacked record asked nothing more";
    // The frame's values and the image geometry in one call, as a consumer of records asks.
    GENTL_BUFFER_INFO merged = CBufferInformationFromHandle(pBuffer->GetStreamHandle(), pBuffer->GetHandle(), &stacked)
                                   .GetFrameInformation(pBuffer->GetMemory(), pBuffer->GetSize(), info.pUserPointer,
                                                        {EBufferLayout::Height, EBufferLayout::Width, EBufferLayout::PixelFormat});
    EXPECT_EQ(Calls(), std::make_pair(uint64_t{0}, uint64_t{1})) << "frame and geometry in one call";
    merged.nPayloadSize = info.nPayloadSize;
    merged.ClampToBuffer(pBuffer->GetSize());
    merged.AskLayout({EBufferLayout::Height, EBufferLayout::Width, EBufferLayout::PixelFormat});
    EXPECT_EQ(Calls(), std::make_pair(uint64_t{0}, uint64_t{0})) << "nothing of the geometry left to ask";
    ExpectSameRecord(merged, single);
    if (c.nRefused == BUFFER_INFO_HEIGHT) { EXPECT_FALSE(info.IsHeightValid()); }
    if (c.nRefused == BUFFER_INFO_IS_INCOMPLETE) { EXPECT_FALSE(info.bIncompleteValid); }
    if (c.bOversized) {
      EXPECT_EQ(info.GetHeight(), 48u);
      EXPECT_TRUE(info.bIncomplete);
    }
    if (c.nRefused >= 0) Sim().SetBufferInfoAvailable(c.nRefused, true);
    pBuffer->QueueBuffer();
  }
  Stop();
}

// A stacked call the producer refuses as a whole leaves the record to the single calls.
TEST_F(StackedInfoTest, ARefusedStackedCallFallsBackToSingleCalls) {
  Start();
  Sim().Inject("DSGetBufferInfoStacked", 1, GC_ERR_IO, 0);
  GENTL_BUFFER_INFO info;
  Calls();
  CBuffer* pBuffer = Next(info);
  ASSERT_NE(pBuffer, nullptr);
  EXPECT_EQ(Calls(), std::make_pair(uint64_t{4}, uint64_t{1}));
  EXPECT_TRUE(info.bFilledSizeValid && info.bFrameIDValid && info.bTimeStampValid && info.bIncompleteValid);
  EXPECT_EQ(info.nFilledSize, kPayload);
  info.AskLayout({EBufferLayout::Height, EBufferLayout::Width, EBufferLayout::PixelFormat});
  EXPECT_EQ(Calls(), std::make_pair(uint64_t{0}, uint64_t{1}));
  EXPECT_EQ(info.GetWidth(), 64u);
  EXPECT_EQ(info.GetHeight(), 48u);
  EXPECT_EQ(info.GetPixelFormat(), 0x01080001u);
  EXPECT_EQ(Calls().first, 5u) << "width, height, pixel format and the cut's padding and offset, one call each";
  pBuffer->QueueBuffer();
  Stop();
}

// Calls per delivered frame: the stream's record, then what the image record reads of it.
struct CallCase {
  const char* szProducer;
  uint64_t nFrameSingle, nFrameStacked;    // for the record of a delivered buffer
  uint64_t nLayoutSingle, nLayoutStacked;  // for height, width and pixel format
};

class CallsPerFrameTest : public StackedInfoTest, public ::testing::WithParamInterface<CallCase> {
 protected:
  CallsPerFrameTest() : StackedInfoTest(GetParam().szProducer) {}
};

TEST_P(CallsPerFrameTest, TheRecordAndTheImageGeometryTakeOneCallEachWhereTheProducerStacks) {
  const CallCase& c = GetParam();
  Start();
  for (int nFrame = 0; nFrame < 5; ++nFrame) {
    SCOPED_TRACE(nFrame);
    GENTL_BUFFER_INFO info;
    Calls();
    CBuffer* pBuffer = Next(info);
    ASSERT_NE(pBuffer, nullptr);
    EXPECT_EQ(Calls(), std::make_pair(c.nFrameSingle, c.nFrameStacked));  // filled size, frame ID, time stamp, incomplete
    EXPECT_TRUE(info.bFilledSizeValid && info.bFrameIDValid && info.bTimeStampValid && info.bIncompleteValid);
    EXPECT_TRUE(info.bBaseValid && info.bSizeValid && info.bUserPointerValid);  // known from the announce
    EXPECT_EQ(info.nSize, pBuffer->GetSize());
    info.AskLayout({EBufferLayout::Height, EBufferLayout::Width, EBufferLayout::PixelFormat});
    EXPECT_EQ(info.GetHeight(), 48u);
    EXPECT_EQ(info.GetWidth(), 64u);
    EXPECT_EQ(info.GetPixelFormat(), 0x01080001u);
    EXPECT_EQ(Calls(), std::make_pair(c.nLayoutSingle, c.nLayoutStacked));
    const GENTL_BUFFER_INFO copy = info;  // keeps what was asked
    EXPECT_TRUE(copy.IsWidthValid());
    EXPECT_EQ(copy.GetWidth(), 64u);
    EXPECT_EQ(Calls(), std::make_pair(uint64_t{0}, uint64_t{0}));
    EXPECT_EQ(info.GetPayloadType(), static_cast<size_t>(PAYLOAD_TYPE_IMAGE));  // not asked yet: one call
    EXPECT_EQ(Calls(), std::make_pair(uint64_t{1}, uint64_t{0}));
    pBuffer->QueueBuffer();
  }
  Stop();
}

INSTANTIATE_TEST_SUITE_P(Producers, CallsPerFrameTest,
                         ::testing::Values(CallCase{"VexaSimCam4.cti", 0, 1, 0, 1},
                                           CallCase{"VexaSimCamNoLastError.cti", 4, 0, 5, 0}),
                         [](const ::testing::TestParamInfo<CallCase>& info) {
                           return std::string(info.param.nFrameStacked != 0 ? "Stacked" : "SingleCalls");
                         });

}  // namespace
