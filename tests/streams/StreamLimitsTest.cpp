// The producer's announce minimum and buffer alignment: the buffer count is raised to the
// minimum, and payload sizes and the library's buffer addresses follow the alignment.
#include <cstdint>
#include <cstdlib>

#include "StreamFixture.h"

namespace {

struct LimitCase {
  const char* szDevice;
  uint64_t nPayload;
  size_t nCount;         // buffers the start provides
  // The payload rounded up to the next multiple of the alignment: 600 * 500 = 300000 bytes at 4096
  // is 73.2 units, so 74 * 4096 = 303104.
  uint64_t nAlignedSize;
  uint64_t nAlignment;
};

class StreamLimitsTest : public StreamTest, public ::testing::WithParamInterface<LimitCase> {
 protected:
  void Open(const char* szDevice) {
    OpenDevice(szDevice);
    // The alignment is queried before Start, so the stream has to be open by then.
    m_pStream->DoOpenDataStream();
  }
};

TEST_P(StreamLimitsTest, LibraryBuffersFollowTheMinimumAndTheAlignment) {
  const LimitCase& c = GetParam();
  Open(c.szDevice);
  uint64_t nAligned = 0, nAlignment = 0;
  m_pStream->GetAlignPayloadSize(c.nPayload, &nAligned, &nAlignment);
  EXPECT_EQ(nAligned, c.nAlignedSize);
  EXPECT_EQ(nAlignment, c.nAlignment);

  Start(c.nPayload);
  ASSERT_EQ(m_pStream->GetBuffers().size(), c.nCount);
  for (CBuffer* p : m_pStream->GetBuffers()) {
    EXPECT_EQ(p->GetSize(), c.nAlignedSize);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p->GetMemory()) % c.nAlignment, 0u);
    EXPECT_TRUE(p->IsAnnounced());
  }
  GENTL_BUFFER_INFO info;
  // Waits for a real frame, which shows that the producer accepts the aligned buffers and that the
  // info describes the same memory as the returned object.
  CBuffer* pBuffer = m_pStream->GetBuffer(&info, 5000, true);
  ASSERT_NE(pBuffer, nullptr);
  EXPECT_EQ(info.pBase, pBuffer->GetMemory());
  pBuffer->QueueBuffer();
  Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Producers, StreamLimitsTest,
    ::testing::Values(LimitCase{"STR-DEV3", 600 * 500, 40, 74 * 4096, 4096},  // automatic 27, raised
                      LimitCase{"STR-DEV3", 100000, 83, 25 * 4096, 4096},     // automatic 83 kept
                      LimitCase{"STR-DEV4", 600 * 5, 256, 47 * 64, 64}));     // automatic 450, cut

// The producer asks 8 bytes; frames are copied out of these buffers, fastest from a cache line.
TEST_F(StreamLimitsTest, LibraryBuffersStartOnACacheLineAtASmallerAlignment) {
  Open("STR-DEV0");
  uint64_t nAligned = 0, nAlignment = 0;
  m_pStream->GetAlignPayloadSize(64 * 48, &nAligned, &nAlignment);
  EXPECT_EQ(nAlignment, 8u);
  Start(64 * 48);
  // Without this check the loop below would pass on an empty list.
  ASSERT_FALSE(m_pStream->GetBuffers().empty());
  for (CBuffer* p : m_pStream->GetBuffers()) EXPECT_EQ(reinterpret_cast<uintptr_t>(p->GetMemory()) % 64, 0u);
  Stop();
}

class StreamMinimumTest : public StreamTest {
 protected:
  static constexpr uint64_t kBigPayload = 600 * 500;
  // 299008 bytes is a whole number of 4096 units, so such a buffer passes the alignment check and
  // fails on its size alone against 303104.
  static constexpr uint64_t kSmallSize = 73 * 4096;  // below the aligned payload 74 * 4096
  void SetUp() override {
    StreamTest::SetUp();
    OpenDevice("STR-DEV3");
    m_pStream->DoOpenDataStream();
  }
  void TearDown() override {
    // The base closes the device first; the registered memory may be freed only once the stream
    // has ended.
    StreamTest::TearDown();
    for (void* p : m_vecMemory) std::free(p);
  }
  void* Alloc(size_t nSize) {
    // aligned_alloc wants a size that is a multiple of the alignment, which kSmallSize is.
    m_vecMemory.push_back(std::aligned_alloc(4096, nSize));
    return m_vecMemory.back();
  }
  // Error has to be named by the caller. An exception of another type passes through and fails the
  // test, and a call that succeeds gives a text that matches no expected message.
  template <class Error>
  static std::string Message(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const Error& e) {
      return e.GetDescription();
    }
    return "no exception";
  }
  std::vector<void*> m_vecMemory;
};

TEST_F(StreamMinimumTest, RequestedCountBelowTheMinimumIsRefusedAndOneAboveIsKept) {
  EXPECT_EQ(Message<COutOfRangeError>([&] { m_pStream->SetAcqusitionBufferNumber(39); }),
            "Acquisition buffers is less than the minimum");
  m_pStream->SetAcqusitionBufferNumber(41);
  Start(kBigPayload);
  EXPECT_EQ(m_pStream->GetBuffers().size(), 41u);
  Stop();
}

TEST_F(StreamMinimumTest, UserBuffersAreCheckedAgainstTheMinimumAndTheAlignedPayload) {
  char* p = static_cast<char*>(Alloc(kSmallSize));
  // The size, 72 * 4096, is aligned and the payload is 1, so the address offset of 64 is the one
  // cause left for the refusal.
  EXPECT_EQ(Message<CInvalidParameterError>([&] { m_pStream->DoRegisterBuffer(p + 64, kSmallSize - 4096, nullptr, 1); }),
            "Buffer address or size need align to 4096");
  EXPECT_EQ(Message<CInvalidParameterError>([&] { m_pStream->DoRegisterBuffer(p, kSmallSize, nullptr, kBigPayload); }),
            "Buffer size is less than align payload size: 303104");
  // Registration checks against the payload given here, so the buffer is accepted although it is
  // too small for kBigPayload.
  m_pStream->DoRegisterBuffer(p, kSmallSize, nullptr, kSmallSize);
  EXPECT_EQ(Message<COutOfRangeError>([&] { Start(kBigPayload); }), "Acquisition buffers is less than the minimum 40");
  // Starts at 1 because p is already registered: 39 more make the minimum of 40, and the next
  // start gets past the count to the size check.
  for (int i = 1; i < 40; ++i) m_pStream->DoRegisterBuffer(Alloc(kSmallSize), kSmallSize, nullptr, kSmallSize);
  EXPECT_EQ(Message<CInvalidParameterError>([&] { Start(kBigPayload); }),
            "Buffer size is less than align payload size: 303104");
  EXPECT_FALSE(m_pStream->IsAcquiring());
  // The refused starts left the registered buffers usable, so the same forty serve a payload of
  // exactly their size.
  Start(kSmallSize);  // forty buffers that hold the payload
  EXPECT_TRUE(m_pStream->IsAcquiring());
  Stop();
}

// A minimum above the stream's buffer maximum is refused with the stream's own error instead of
// raising the count to it (2^31 buffers).
TEST_F(StreamTest, AnAnnounceMinimumAboveTheMaximumIsRefused) {
  OpenDevice("STR-DEV5");
  m_pStream->DoOpenDataStream();
  try {
    Start();
    ADD_FAILURE() << "started";
  } catch (const COutOfRangeError& e) {
    EXPECT_EQ(e.GetDescription(), "Acquisition buffers is greater than the maximum 256");
  }
  // The refusal must come before any buffer is provided, leaving the stream idle and its list
  // empty.
  EXPECT_FALSE(m_pStream->IsAcquiring());
  EXPECT_TRUE(m_pStream->GetBuffers().empty());
}

}  // namespace
