// What a faulty producer hands back for a filled buffer: buffers the stream never announced,
// information that claims more than the buffer holds; and what a frame asks of the producer.
#include <set>
#include <thread>

#include "StreamFixture.h"

namespace {

using namespace std::chrono_literals;

class BufferFaultTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    m_pStream->DoOpenDataStream();
    m_pStream->SetAcqusitionBufferNumber(4);
  }
  std::set<const void*> Announced() {
    std::set<const void*> set;
    for (CBuffer* pBuffer : m_pStream->GetBuffers()) set.insert(pBuffer);
    return set;
  }
};

TEST_F(BufferFaultTest, ABufferTheStreamDidNotAnnounceIsDroppedAndTheWaitGoesOn) {
  for (int32_t nFault : {SIMCAM_FAULT_FOREIGN_BUFFER, SIMCAM_FAULT_SWAPPED_POINTER}) {
    SCOPED_TRACE(nFault);
    TraceLines trace;
    Start();
    Sim().InjectBufferFault("ST0001", nFault);
    const uint64_t nWaits = Sim().Count("EventGetData");
    GENTL_BUFFER_INFO info;
    CBuffer* pBuffer = m_pStream->GetBuffer(&info, 5000, true);
    ASSERT_NE(pBuffer, nullptr);
    EXPECT_EQ(Sim().Count("EventGetData"), nWaits + 2);  // the false delivery, then the real one
    EXPECT_EQ(Announced().count(pBuffer), 1u);
    EXPECT_EQ(info.pUserPointer, pBuffer);
    EXPECT_EQ(info.pBase, pBuffer->GetMemory());
    EXPECT_TRUE(trace.Contains("did not announce"));
    pBuffer->QueueBuffer();
    Stop();
  }
}

TEST_F(BufferFaultTest, TheCaptureThreadSeesOnlyAnnouncedBuffersAndGoesOn) {
  TraceLines trace;
  std::mutex lock;
  std::set<const void*> seen;
  std::atomic<int> nFrames{0};
  CFunctionCallback callback([&](const GENTL_BUFFER_INFO& info, bool) {
    std::lock_guard<std::mutex> guard(lock);
    seen.insert(info.pUserPointer);
    ++nFrames;
  });
  m_pStream->RegisterNewBufferCallback(&callback);
  Start();
  for (int32_t nFault : {SIMCAM_FAULT_FOREIGN_BUFFER, SIMCAM_FAULT_SWAPPED_POINTER}) {
    Sim().InjectBufferFault("ST0001", nFault);
    const int nBefore = nFrames;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (nFrames < nBefore + 20 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_GE(nFrames, nBefore + 20) << "the capture thread stopped after fault " << nFault;
  }
  Stop();
  EXPECT_TRUE(trace.Contains("did not announce"));
  std::lock_guard<std::mutex> guard(lock);
  const std::set<const void*> announced = Announced();
  for (const void* p : seen) EXPECT_EQ(announced.count(p), 1u) << p;
}

TEST_F(BufferFaultTest, InformationBeyondTheBufferIsCutAndTheFrameMarkedIncomplete) {
  Start();
  Sim().InjectBufferFault("ST0001", SIMCAM_FAULT_OVERSIZED_INFO);
  GENTL_BUFFER_INFO info;
  CBuffer* pBuffer = m_pStream->GetBuffer(&info, 5000, true);
  ASSERT_NE(pBuffer, nullptr);
  ASSERT_EQ(pBuffer->GetSize(), kPayload);
  EXPECT_EQ(info.nFilledSize, kPayload);  // the producer said 4096 bytes more
  EXPECT_TRUE(info.bIncompleteValid && info.bIncomplete);
  EXPECT_EQ(info.GetHeight(), 48u);  // it said 192 lines of 64 bytes
  pBuffer->QueueBuffer();
  pBuffer = m_pStream->GetBuffer(&info, 5000, true);  // the next fill tells the truth
  EXPECT_EQ(info.nFilledSize, kPayload);
  EXPECT_FALSE(info.bIncomplete);
  EXPECT_EQ(info.GetHeight(), 48u);
  pBuffer->QueueBuffer();
  Stop();
}

// The record's bounds on its own, with values as a producer or the start record gives them.
TEST(BufferRecordBounds, SizesAndLinesBeyondTheBufferAreCut) {
  constexpr uint64_t kMono8 = 0x01080001, kMono16 = 0x01100007;
  struct Case {
    const char* what;
    size_t nFilled, nPayload;
    uint64_t nWidth, nHeight, nPixelFormat, nPaddingX, nImageOffset;
    size_t nWantFilled, nWantPayload;
    uint64_t nWantHeight;
    bool bWantIncomplete;
  } cases[] = {
      {"all inside", 1000, 1000, 10, 100, kMono8, 0, 0, 1000, 1000, 100, false},
      {"filled beyond", 1200, 1000, 10, 100, kMono8, 0, 0, 1000, 1000, 100, true},
      {"payload beyond", 800, 4000, 10, 80, kMono8, 0, 0, 800, 1000, 80, true},
      {"lines beyond", 1000, 1000, 10, 150, kMono8, 0, 0, 1000, 1000, 100, true},
      {"lines of 16 bits", 1000, 1000, 10, 60, kMono16, 0, 0, 1000, 1000, 50, true},
      {"padding and image offset", 1000, 1000, 10, 60, kMono8, 6, 200, 1000, 1000, 50, true},
      {"offset past the end", 1000, 1000, 10, 5, kMono8, 0, 5000, 1000, 1000, 0, true},
      {"format without a size", 1000, 1000, 10, 5000, 0, 0, 0, 1000, 1000, 5000, false},
      {"absurd width", 1000, 1000, UINT64_MAX, 1, kMono16, 0, 0, 1000, 1000, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GENTL_BUFFER_INFO info;
    info.nFilledSize = c.nFilled;
    info.bFilledSizeValid = true;
    info.nPayloadSize = c.nPayload;
    info.bIncompleteValid = true;
    info.SetLayout(EBufferLayout::Width, c.nWidth);
    info.SetLayout(EBufferLayout::Height, c.nHeight);
    if (c.nPixelFormat != 0) info.SetLayout(EBufferLayout::PixelFormat, c.nPixelFormat);
    if (c.nPaddingX != 0) info.SetLayout(EBufferLayout::PaddingX, c.nPaddingX);
    if (c.nImageOffset != 0) info.SetLayout(EBufferLayout::ImageOffset, c.nImageOffset);
    info.ClampToBuffer(1000);
    EXPECT_EQ(info.nFilledSize, c.nWantFilled);
    EXPECT_EQ(info.nPayloadSize, c.nWantPayload);
    EXPECT_EQ(info.GetHeight(), c.nWantHeight);
    EXPECT_EQ(info.bIncomplete, c.bWantIncomplete);
    EXPECT_TRUE(info.IsHeightValid());
  }
}

// The same on a producer without the stacked buffer information, where each value is one call.
class SingleCallBufferFaultTest : public BufferFaultTest {
 protected:
  SingleCallBufferFaultTest() { m_strProducer = "VexaSimCamNoLastError.cti"; }
};

// Per frame the stream asks what changes with each fill; geometry only when it is read, once.
TEST_F(SingleCallBufferFaultTest, AFrameAsksWhatChangesAndGeometryWhenRead) {
  Start();
  GENTL_BUFFER_INFO info;
  const uint64_t nBefore = Sim().Count("DSGetBufferInfo");
  CBuffer* pBuffer = m_pStream->GetBuffer(&info, 5000, true);
  ASSERT_NE(pBuffer, nullptr);
  EXPECT_EQ(Sim().Count("DSGetBufferInfo"), nBefore + 4);  // filled size, frame ID, time stamp, incomplete
  EXPECT_TRUE(info.bFilledSizeValid && info.bFrameIDValid && info.bTimeStampValid && info.bIncompleteValid);
  EXPECT_TRUE(info.bBaseValid && info.bSizeValid && info.bUserPointerValid);  // known from the announce
  EXPECT_EQ(info.nSize, pBuffer->GetSize());
  EXPECT_EQ(info.GetWidth(), 64u);
  EXPECT_EQ(Sim().Count("DSGetBufferInfo"), nBefore + 5);
  const GENTL_BUFFER_INFO copy = info;  // keeps what was asked
  EXPECT_TRUE(copy.IsWidthValid());
  EXPECT_EQ(copy.GetWidth(), 64u);
  EXPECT_EQ(Sim().Count("DSGetBufferInfo"), nBefore + 5);
  EXPECT_EQ(info.GetPixelFormat(), 0x01080001u);
  EXPECT_EQ(info.GetPayloadType(), static_cast<size_t>(PAYLOAD_TYPE_IMAGE));
  pBuffer->QueueBuffer();
  Stop();
}

}  // namespace
