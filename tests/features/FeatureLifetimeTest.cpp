// Feature objects beyond their control and owner, and calls racing the owner's close.
#include <atomic>
#include <thread>
#include <vector>

#include "FeatureFixture.h"

namespace {

TEST_F(FeatureTest, FeatureKeptBeyondItsControlAnswersClosed) {
  QNSmartPtr<IIntFeature> ptrInt = Control().GetIntFeature("IntRW");
  QNSmartPtr<IEnumFeature> ptrEnum = Control().GetEnumFeature("Mode");
  m_ptrControl = QNSmartPtr<IQNFeatureControl>();  // the control is gone, the node map lives
  const int nBefore = Port().m_nAccesses;
  std::string strText;
  EXPECT_EQ(CodeOf([&] { ptrInt->GetValue(); }, &strText), -6);
  EXPECT_EQ(strText, "{Device object has been closed}");
  EXPECT_EQ(CodeOf([&] { ptrEnum->GetEnumEntryList(); }), -6);
  EXPECT_EQ(Port().m_nAccesses, nBefore);
  m_pMap.reset();  // and now the node map too: a call must not reach it
  EXPECT_EQ(CodeOf([&] { ptrInt->SetValue(5); }), -6);
}

// Readers on several threads while another closes: every call either completes on a live
// node map or gives -6; once the close returned nothing reaches the port.
TEST_F(FeatureTest, CloseWaitsForCallsInProgress) {
  QNSmartPtr<IIntFeature> ptrInt = Control().GetIntFeature("IntRW");
  std::atomic<bool> bStop{false};
  std::atomic<int> nClosed{0};
  std::vector<std::thread> vecThreads;
  for (int i = 0; i < 4; ++i) {
    vecThreads.emplace_back([&] {
      while (!bStop) {
        const int nCode = CodeOf([&] { ptrInt->SetValue(10); ptrInt->GetValue(); });
        if (nCode == -6) ++nClosed;
        else EXPECT_EQ(nCode, 0);
      }
    });
  }
  while (Port().m_nAccesses < 200) std::this_thread::yield();
  Close();
  const int nAfterClose = Port().m_nAccesses;
  while (nClosed < 8) std::this_thread::yield();
  bStop = true;
  for (auto& t : vecThreads) t.join();
  EXPECT_EQ(Port().m_nAccesses, nAfterClose);
}

}  // namespace

namespace {

// Threads asking for the same new name at once all get the one cached object.
TEST_F(FeatureTest, ConcurrentGettersShareOneObject) {
  std::vector<IIntFeature*> vecSeen(6, nullptr);
  std::vector<std::thread> vecThreads;
  for (std::size_t i = 0; i < vecSeen.size(); ++i)
    vecThreads.emplace_back([&, i] { vecSeen[i] = Control().GetIntFeature("IntRO").getPtr(); });
  for (auto& t : vecThreads) t.join();
  for (IIntFeature* p : vecSeen) EXPECT_EQ(p, vecSeen.front());
  EXPECT_EQ(*Control().GetIntFeature("IntRO").getUse(), 2);
}

}  // namespace
