// Start and stop of acquisition: buffers, the rollback of every step, revokes the producer
// refuses, the buffer count and the caller's own buffers.
#include <cstdlib>

#include "StreamFixture.h"

namespace {

class AcquisitionTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    m_pStream->DoOpenDataStream();
  }
  std::vector<void*> Memory() {
    std::vector<void*> vec;
    for (CBuffer* p : m_pStream->GetBuffers()) vec.push_back(p->GetMemory());
    return vec;
  }
};

TEST_F(AcquisitionTest, StartLocksAnnouncesAndStopsReleaseAndKeepTheBuffers) {
  m_pStream->SetAcqusitionBufferNumber(6);
  Start();
  EXPECT_TRUE(m_pStream->IsAcquiring());
  EXPECT_EQ(StreamTLParamsLocked(), 1);
  ASSERT_EQ(m_pStream->GetBuffers().size(), 6u);
  for (CBuffer* p : m_pStream->GetBuffers()) {
    EXPECT_TRUE(p->IsAnnounced());
    EXPECT_EQ(p->GetSize(), kPayload);
  }
  EXPECT_NE(Sim().LastArgs("DSStartAcquisition").find("iNumToAcquire=-1"), std::string::npos);
  const auto vecMemory = Memory();
  const uint64_t nCalls = Sim().Count("DSStartAcquisition");
  Start();  // while acquiring: nothing
  EXPECT_EQ(Sim().Count("DSStartAcquisition"), nCalls);

  Stop();
  EXPECT_FALSE(m_pStream->IsAcquiring());
  EXPECT_EQ(StreamTLParamsLocked(), 0);
  EXPECT_NE(Sim().LastArgs("DSStopAcquisition").find("iStopFlags=1"), std::string::npos);
  for (CBuffer* p : m_pStream->GetBuffers()) EXPECT_FALSE(p->IsAnnounced());

  Start();
  EXPECT_EQ(Memory(), vecMemory);  // same payload: the same memory
  Stop();
  Start(kPayload + 1);  // a new aligned size replaces it
  for (CBuffer* p : m_pStream->GetBuffers()) EXPECT_EQ(p->GetSize(), kPayload + 8);
  Stop();
}

TEST_F(AcquisitionTest, StartOfAClosedStreamOrWithoutPayloadIsRefused) {
  EXPECT_THROW(Start(0), CUnexpectedError);
  EXPECT_FALSE(m_pStream->IsAcquiring());
  EXPECT_EQ(StreamTLParamsLocked(), 0);
  m_pStream->DoCloseDataStream();
  try {
    Start();
    FAIL();
  } catch (const CUnexpectedError& e) {
    EXPECT_EQ(e.GetDescription(), "Can not start stream acquisition before open it");
  }
}

TEST_F(AcquisitionTest, BufferCountIsCheckedAgainstTheProducersLimits) {
  Start();
  EXPECT_EQ(m_pStream->GetBuffers().size(), 256u);  // automatic 450, cut to the producer's maximum
  Stop();
  try {
    m_pStream->SetAcqusitionBufferNumber(0);
    FAIL();
  } catch (const COutOfRangeError& e) {
    EXPECT_EQ(e.GetDescription(), "Acquisition buffers is less than the minimum");
  }
  m_pStream->SetAcqusitionBufferNumber(1000);
  EXPECT_EQ(m_pStream->GetAcqusitionBufferNumber(), 1000u);
  Start();
  EXPECT_EQ(m_pStream->GetBuffers().size(), 256u);  // a requested count is cut at the start
  Stop();
  m_pStream->SetAcqusitionBufferNumber(3);
  Start();
  EXPECT_EQ(m_pStream->GetBuffers().size(), 3u);  // surplus buffers revoked and freed
}

struct StartFailure {
  const char* szFunction;
  uint32_t nth;
  uint64_t nUnregister;  // GCUnregisterEvent calls of the undo
  uint64_t nRevoke;      // DSRevokeBuffer calls of the undo
};

class StartRollbackTest : public AcquisitionTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(StartRollbackTest, FailingStepLeavesNothingBehindAndTheNextStartWorks) {
  const StartFailure& c = GetParam();
  m_pStream->SetAcqusitionBufferNumber(4);
  std::atomic<int> nFrames{0};
  CFunctionCallback callback([&](const GENTL_BUFFER_INFO&, bool) { ++nFrames; });
  m_pStream->RegisterNewBufferCallback(&callback);
  Sim().Inject(c.szFunction, c.nth, GC_ERR_IO);
  EXPECT_THROW(Start(), CQnException);
  EXPECT_FALSE(m_pStream->IsAcquiring());
  EXPECT_EQ(StreamTLParamsLocked(), 0);
  EXPECT_EQ(Sim().Count("GCUnregisterEvent"), c.nUnregister);
  EXPECT_EQ(Sim().Count("DSRevokeBuffer"), c.nRevoke);
  EXPECT_EQ(Sim().Count("DSStopAcquisition"), 0u);
  EXPECT_FALSE(m_pStream->GetNativeNewBufferEvent()->IsEventRegistered());
  for (CBuffer* p : m_pStream->GetBuffers()) EXPECT_FALSE(p->IsAnnounced());

  Start();
  EXPECT_TRUE(m_pStream->IsAcquiring());
  while (nFrames < 3) vexa::platform::SleepMilliseconds(1);
  Stop();
}

INSTANTIATE_TEST_SUITE_P(EachStep, StartRollbackTest,
                         ::testing::Values(StartFailure{"GCRegisterEvent", 1, 0, 0},
                                           StartFailure{"GCWritePort", 1, 1, 0},   // TLParamsLocked = 1
                                           StartFailure{"DSAnnounceBuffer", 3, 1, 2},
                                           StartFailure{"DSFlushQueue", 1, 1, 4},
                                           StartFailure{"DSStartAcquisition", 1, 1, 4}));

TEST_F(AcquisitionTest, RevokeThatTheProducerRefusesKeepsTheMemoryUntilItSucceeds) {
  m_pStream->SetAcqusitionBufferNumber(4);
  Start();
  Sim().Inject("DSRevokeBuffer", 1, GC_ERR_RESOURCE_IN_USE, 0);  // every revoke from now on
  const uint64_t nFlushes = Sim().Count("DSFlushQueue");
  Stop();
  EXPECT_FALSE(m_pStream->IsAcquiring());
  EXPECT_EQ(Sim().Count("DSRevokeBuffer"), 8u);         // each buffer, and again after the flush
  EXPECT_EQ(Sim().Count("DSFlushQueue"), nFlushes + 2);  // the stop's discard and the retry's
  const auto vecMemory = Memory();
  for (CBuffer* p : m_pStream->GetBuffers()) EXPECT_TRUE(p->IsAnnounced());
  // a changed payload size cannot replace memory the producer still holds
  EXPECT_THROW(Start(kPayload * 2), CUnexpectedError);
  EXPECT_EQ(Memory(), vecMemory);

  Sim().Reset();
  Start();  // the same size: the buffers that stayed announced are used again
  EXPECT_EQ(Memory(), vecMemory);
  Stop();
  for (CBuffer* p : m_pStream->GetBuffers()) EXPECT_FALSE(p->IsAnnounced());
}

TEST_F(AcquisitionTest, RefusedRevokeAtCloseFreesAfterTheProducerClosedItsStream) {
  Start();
  Sim().Inject("DSRevokeBuffer", 1, GC_ERR_RESOURCE_IN_USE, 0);
  m_pStream->DoCloseDataStream();  // ASan: nothing leaks, nothing is freed early
  EXPECT_FALSE(m_pStream->IsOpen());
  EXPECT_TRUE(m_pStream->GetBuffers().empty());
}

class UserBufferTest : public AcquisitionTest {
 protected:
  void TearDown() override {
    AcquisitionTest::TearDown();
    for (void* p : m_vecMemory) std::free(p);
  }
  void* Alloc(size_t nSize, size_t nAlignment = 64) {
    void* p = std::aligned_alloc(nAlignment, (nSize + nAlignment - 1) / nAlignment * nAlignment);
    m_vecMemory.push_back(p);
    return p;
  }
  std::vector<void*> m_vecMemory;
};

TEST_F(UserBufferTest, RegistrationIsCheckedAgainstTheAlignmentAndThePayload) {
  char* p = static_cast<char*>(Alloc(8192));
  struct Case {
    void* pAddress;
    uint64_t nSize;
    const char* szMessage;
  } cases[] = {{nullptr, 4096, "Buffer is NULL"},
               {p + 4, 4096, "Buffer address or size need align to 8"},
               {p, 4100, "Buffer address or size need align to 8"},
               {p, 3072 - 8, "Buffer size is less than align payload size: 3072"}};
  for (const Case& c : cases) {
    try {
      m_pStream->DoRegisterBuffer(c.pAddress, c.nSize, nullptr, kPayload);
      ADD_FAILURE() << c.szMessage;
    } catch (const CInvalidParameterError& e) {
      EXPECT_EQ(e.GetDescription(), c.szMessage);
    }
  }
  EXPECT_FALSE(m_pStream->IsUserBufferMode());
  EXPECT_THROW(m_pStream->DoUnRegisterBuffer(p), CInvalidAccessError);
}

// A producer that reports no alignment imposes none.
TEST_F(UserBufferTest, WithoutAnAlignmentAnyAddressAndSizeAreTaken) {
  Sim().Inject("DSGetInfo", 1, GC_ERR_NOT_AVAILABLE, 0);  // every stream information call
  uint64_t nAligned = 0, nAlignment = 7;
  m_pStream->GetAlignPayloadSize(1001, &nAligned, &nAlignment);
  EXPECT_EQ(nAligned, 1001u);
  EXPECT_EQ(nAlignment, 0u);
  char* p = static_cast<char*>(Alloc(8192));
  m_pStream->DoRegisterBuffer(p + 3, kPayload + 1, nullptr, kPayload);
  EXPECT_TRUE(m_pStream->IsUserBufferMode());
  ASSERT_EQ(m_pStream->GetBuffers().size(), 1u);
  EXPECT_EQ(m_pStream->GetBuffers()[0]->GetMemory(), p + 3);
  Sim().Inject("DSGetInfo", 0, 0, 0);
}

TEST_F(UserBufferTest, UserBuffersReplaceLibraryBuffersAndReceiveTheFrames) {
  m_pStream->SetAcqusitionBufferNumber(3);
  Start();
  Stop();
  ASSERT_EQ(m_pStream->GetBuffers().size(), 3u);
  int nUser = 0;
  std::vector<void*> vecAddresses;
  for (int i = 0; i < 2; ++i) {
    vecAddresses.push_back(Alloc(kPayload));
    m_pStream->DoRegisterBuffer(vecAddresses.back(), kPayload, &nUser, kPayload);
  }
  m_pStream->DoRegisterBuffer(vecAddresses[0], kPayload, &nUser, kPayload);  // kept once
  EXPECT_TRUE(m_pStream->IsUserBufferMode());
  ASSERT_EQ(m_pStream->GetBuffers().size(), 2u);
  EXPECT_EQ(m_pStream->GetBuffers()[0]->GetUserPointer(), &nUser);

  Start();
  for (int i = 0; i < 4; ++i) {
    GENTL_BUFFER_INFO info;
    CBuffer* pBuffer = m_pStream->GetBuffer(&info, 5000, true);
    ASSERT_NE(pBuffer, nullptr);
    EXPECT_TRUE(info.pBase == vecAddresses[0] || info.pBase == vecAddresses[1]);
    EXPECT_EQ(info.pUserPointer, pBuffer);
    EXPECT_EQ(pBuffer->GetUserPointer(), &nUser);
    pBuffer->QueueBuffer();
  }
  Stop();
  try {
    m_pStream->DoUnRegisterBuffer(&nUser);
    FAIL();
  } catch (const CInvalidParameterError& e) {
    EXPECT_EQ(e.GetDescription(), "Buffer is not registered");
  }
  m_pStream->DoUnRegisterBuffer(vecAddresses[0]);
  EXPECT_TRUE(m_pStream->IsUserBufferMode());
  m_pStream->DoUnRegisterBuffer(vecAddresses[1]);
  EXPECT_FALSE(m_pStream->IsUserBufferMode());
  Start();  // library buffers again
  EXPECT_EQ(m_pStream->GetBuffers().size(), 3u);
  EXPECT_FALSE(m_pStream->GetBuffers()[0]->IsUserBuffer());
}

TEST_F(UserBufferTest, StartChecksTheCountAndTheSizeOfUserBuffers) {
  for (int i = 0; i < 257; ++i) m_pStream->DoRegisterBuffer(Alloc(kPayload), kPayload, nullptr, kPayload);
  try {
    Start();
    FAIL();
  } catch (const COutOfRangeError& e) {
    EXPECT_EQ(e.GetDescription(), "Acquisition buffers is greater than the maximum 256");
  }
  EXPECT_EQ(StreamTLParamsLocked(), 0);
  m_pStream->DoUnRegisterBuffer(m_pStream->GetBuffers().back()->GetMemory());
  try {
    Start(kPayload * 2);
    FAIL();
  } catch (const CInvalidParameterError& e) {
    EXPECT_EQ(e.GetDescription(), "Buffer size is less than align payload size: 6144");
  }
  EXPECT_FALSE(m_pStream->IsAcquiring());
}

TEST_F(UserBufferTest, UnregisterOfABufferTheProducerHoldsIsRefused) {
  void* p = Alloc(kPayload);
  m_pStream->DoRegisterBuffer(p, kPayload, nullptr, kPayload);
  Start();
  m_pStream->StopNewBufferEvent();
  Sim().Inject("DSRevokeBuffer", 1, GC_ERR_RESOURCE_IN_USE, 0);
  m_pStream->DoStopDataStreamAcqusition();
  EXPECT_THROW(m_pStream->DoUnRegisterBuffer(p), CUnexpectedError);
  EXPECT_EQ(m_pStream->GetBuffers().size(), 1u);
  Sim().Reset();
  m_pStream->DoUnRegisterBuffer(p);
  EXPECT_TRUE(m_pStream->GetBuffers().empty());
}

}  // namespace
