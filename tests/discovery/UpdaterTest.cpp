// Scheduling of the updaters: who is waited for, who is stopped, what a failed start means.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "FakeModules.h"
#include "ParallelUpdater.h"
#include "TraceCapture.h"
#include "UpdateAgency.h"
#include "Updater.h"

namespace {

// An updater whose state the test sets.
class ScriptedUpdater : public IUpdater {
 public:
  ScriptedUpdater(bool bFinished, bool bSearched, bool bChanged = false) : m_bFinished(bFinished) {
    _SetResult(bChanged, bSearched);
  }
  void DoUpdate(uint64_t nTimeoutMs) override {
    ++m_nStarts;
    m_nTimeout = nTimeoutMs;
    m_started = std::chrono::steady_clock::now();
  }
  bool IsUpdateFinished() override { return m_bFinished; }
  void DoStopUpdate() override { ++m_nStops; }

  bool m_bFinished;
  int m_nStarts = 0;
  int m_nStops = 0;
  uint64_t m_nTimeout = 0;
  std::chrono::steady_clock::time_point m_started;
};

std::shared_ptr<ScriptedUpdater> Scripted(bool bFinished, bool bSearched, bool bChanged = false) {
  return std::make_shared<ScriptedUpdater>(bFinished, bSearched, bChanged);
}

TEST(UpdaterLists, EmptyAndNullEntries) {
  const UpdaterList vecEmpty;
  EXPECT_TRUE(AreAllUpdatesFinished(vecEmpty));
  EXPECT_FALSE(IsAnyUpdateFinished(vecEmpty));
  EXPECT_TRUE(IsAnySearchFinished(vecEmpty));
  EXPECT_FALSE(IsAnyListChanged(vecEmpty));
  const UpdaterList vecNulls{nullptr, nullptr};
  EXPECT_TRUE(AreAllUpdatesFinished(vecNulls));
  EXPECT_FALSE(IsAnyUpdateFinished(vecNulls));
  EXPECT_TRUE(WaitAnyUpdateFinished(vecNulls));
  StartAllUpdaters(vecNulls, 5, 1);
  StopUnfinishedUpdates(vecNulls);
  EXPECT_TRUE(CreateTLUpdaterList({nullptr}).empty());
  EXPECT_TRUE(CreateIFUpdaterList({nullptr}).empty());
}

TEST(UpdaterLists, OnlyAFinishedSearchEndsTheOthers) {
  struct Case {
    const char* name;
    bool bFinishedA, bSearchedA, bFinishedB, bSearchedB, bExpected;
  };
  const Case cases[] = {
      {"nothing finished", false, true, false, true, false},
      {"one searched and finished", true, true, false, true, true},
      {"finished without searching", true, false, false, true, false},
      {"all finished, none searched", true, false, true, false, true},
  };
  for (const Case& c : cases) {
    const UpdaterList vec{Scripted(c.bFinishedA, c.bSearchedA), nullptr, Scripted(c.bFinishedB, c.bSearchedB)};
    EXPECT_EQ(IsAnySearchFinished(vec), c.bExpected) << c.name;
  }
}

TEST(UpdaterLists, StopsOnlyTheUnfinishedOnceAndStartsInOrder) {
  auto pDone = Scripted(true, true);
  auto pRunning = Scripted(false, true);
  auto pAlsoRunning = Scripted(false, false, true);
  const UpdaterList vec{pDone, pRunning, nullptr, pAlsoRunning};
  StartAllUpdaters(vec, 1234, 0);
  StopUnfinishedUpdates(vec);
  EXPECT_EQ(pDone->m_nStops, 0);
  EXPECT_EQ(pRunning->m_nStops, 1);
  EXPECT_EQ(pAlsoRunning->m_nStops, 1);
  for (const auto& p : {pDone, pRunning, pAlsoRunning}) {
    EXPECT_EQ(p->m_nStarts, 1);
    EXPECT_EQ(p->m_nTimeout, 1234u);
  }
  EXPECT_TRUE(IsAnyListChanged(vec));
}

// The pause between two starts; none after the last, and a null entry is no start.
TEST(UpdaterLists, StartsArePacedByTheInterval) {
  using Clock = std::chrono::steady_clock;
  using Ms = std::chrono::milliseconds;
  struct Case {
    uint64_t nIntervalMs;
    size_t nUpdaters;
  };
  for (const Case& c : {Case{0, 3}, Case{100, 3}, Case{300, 1}}) {
    SCOPED_TRACE(c.nIntervalMs);
    std::vector<std::shared_ptr<ScriptedUpdater>> vecScripted;
    UpdaterList vec;
    for (size_t i = 0; i < c.nUpdaters; ++i) {
      vecScripted.push_back(Scripted(false, false));
      vec.push_back(vecScripted.back());
      vec.push_back(nullptr);
    }
    StartAllUpdaters(vec, 9, c.nIntervalMs);
    const Clock::time_point returned = Clock::now();
    for (size_t i = 0; i < vecScripted.size(); ++i) {
      EXPECT_EQ(vecScripted[i]->m_nStarts, 1);
      if (i > 0) {
        EXPECT_GE(vecScripted[i]->m_started - vecScripted[i - 1]->m_started, Ms(c.nIntervalMs));
      }
    }
    if (c.nIntervalMs != 0) {
      EXPECT_LT(returned - vecScripted.back()->m_started, Ms(c.nIntervalMs));
    }
  }
}

TEST(ParallelUpdate, EmptyListsStartNothing) {
  bool bChanged = true;
  ParallelUpdateTLs({}, 0, &bChanged);
  EXPECT_FALSE(bChanged);
  bChanged = true;
  ParallelUpdateInterfaces({}, 100, 1, &bChanged);
  EXPECT_FALSE(bChanged);
}

TEST(ParallelUpdate, SystemModulesGetTheTimeOutAndReportAnyChange) {
  auto pSlow = std::make_shared<FakeTL>(false, 50);
  auto pChanged = std::make_shared<FakeTL>(true);
  bool bChanged = false;
  ParallelUpdateTLs({pSlow, nullptr, pChanged}, 0, &bChanged);
  EXPECT_TRUE(bChanged);
  EXPECT_EQ(pSlow->m_nUpdates, 1);  // waited for, although the other ended first
  EXPECT_EQ(pChanged->m_nUpdates, 1);
  EXPECT_EQ(pSlow->m_nLastTimeout, 0u);
  bChanged = true;
  ParallelUpdateTLs({pSlow}, 7, &bChanged);
  EXPECT_FALSE(bChanged);
  EXPECT_EQ(pSlow->m_nLastTimeout, 7u);
}

// A refresh that hangs in the producer holds the discovery only for the caller's time-out plus
// the grace: the module contributes nothing, and its thread finishes on its own afterwards,
// touching only what it holds (ASan and TSan watch it).
TEST(ParallelUpdate, AModuleThatDoesNotAnswerIsGivenUpAfterTheTimeOutAndTheGrace) {
  TraceCapture trace;
  auto pHanging = std::make_shared<FakeTL>(true, static_cast<uint32_t>(kDiscoveryGraceMs + 1000));
  auto pQuick = std::make_shared<FakeTL>(false);
  bool bChanged = true;
  ParallelUpdateTLs({pHanging, pQuick}, 0, &bChanged);
  EXPECT_EQ(pHanging->m_nUpdates, 0);  // had not answered when the update returned
  EXPECT_EQ(pQuick->m_nUpdates, 1);
  EXPECT_FALSE(bChanged);  // the late change is not counted
  std::weak_ptr<FakeTL> pWatch = pHanging;
  pHanging.reset();  // only the worker holds it now
  EXPECT_TRUE(PollUntil([] { return ReapAbandonedWorkerThreads() == 0; }, 30000));
  EXPECT_TRUE(pWatch.expired());
}

TEST(ParallelUpdate, ReturnsOnlyWhenEveryInterfaceHasEnded) {
  // The closed interface ends at once without searching; without a node map the others
  // cannot be stopped, so each runs to its end and is waited for.
  TraceCapture trace;
  auto pClosed = std::make_shared<FakeInterface>(false);
  auto pSlow = std::make_shared<FakeInterface>(true, 80, true);
  auto pFast = std::make_shared<FakeInterface>(true, 0);
  bool bChanged = false;
  ParallelUpdateInterfaces({pClosed, pSlow, pFast}, 500, 1, &bChanged);
  EXPECT_TRUE(pSlow->m_bSearchEnded);
  EXPECT_TRUE(pFast->m_bSearchEnded);
  EXPECT_FALSE(pClosed->m_bSearchEnded);
  EXPECT_TRUE(bChanged);
}

TEST(ParallelUpdate, GevUpdaterSearchesOnlyGigEInterfaces) {
  auto pTL = std::make_shared<FakeTL>();
  auto pGev = std::make_shared<FakeInterface>(true);
  pTL->AddChild(pGev);
  CGevParallelUpdater updater({pTL});
  EXPECT_EQ(updater.GetInterfaceList().size(), 1u);
  bool bChanged = true;
  updater.DoUpdateDeviceList(10, 0, &bChanged);
  EXPECT_TRUE(pGev->m_bSearchEnded);
  EXPECT_FALSE(bChanged);
  pTL->ClearChildren();
}

// A refresh that fails with a standard or GenApi exception: its text is traced, it reports no
// change, the others are updated as usual.
TEST(ParallelUpdate, AFailingRefreshIsTracedAndCountsAsUnchanged) {
  const std::function<void()> failures[] = {
      [] { throw std::runtime_error("refresh failed: standard"); },
      [] { throw GenICam::RuntimeException("refresh failed: GenApi", "FakeTL.cpp", 1); },
  };
  for (const std::function<void()>& fail : failures) {
    TraceCapture trace;
    auto pFailing = std::make_shared<FakeTL>(true);
    pFailing->m_throw = fail;
    auto pOther = std::make_shared<FakeTL>(false, 20);
    bool bChanged = true;
    ParallelUpdateTLs({pFailing, pOther}, 0, &bChanged);
    EXPECT_FALSE(bChanged);
    EXPECT_EQ(pOther->m_nUpdates, 1);
    EXPECT_EQ(trace.Count("refresh failed: "), 1u);
  }
}

// *pbChanged of both agencies: the interface lists or the device lists changed.
TEST(ParallelUpdate, AgenciesReportAnyChange) {
  for (const bool bGev : {false, true}) {
    for (const bool bInterfaces : {false, true}) {
      for (const bool bDevices : {false, true}) {
        SCOPED_TRACE(testing::Message() << "gev " << bGev << " interfaces " << bInterfaces << " devices " << bDevices);
        auto pTL = std::make_shared<FakeTL>(bInterfaces);
        pTL->AddChild(std::make_shared<FakeInterface>(true, 0, bDevices));
        pTL->AddChild(std::make_shared<FakeInterface>(true, 0, false));
        const std::vector<std::shared_ptr<CTL>> vecTLs{pTL};
        bool bChanged = !(bInterfaces || bDevices);
        if (bGev) {
          CGevUpdateAgency(std::make_unique<CGevParallelUpdater>(vecTLs)).DoUpdateByLimitedBroadcast(5, 0, &bChanged);
        } else {
          CGenericUpdateAgency(std::make_unique<CGenericParallelUpdater>(vecTLs)).DoUpdate(5, 0, &bChanged);
        }
        EXPECT_EQ(bChanged, bInterfaces || bDevices);
        EXPECT_EQ(pTL->m_nLastTimeout, 0u);
        pTL->ClearChildren();
      }
    }
  }
}

TEST(WorkerThreads, ARefusedThreadIsTracedAndCountsAsFinished) {
  TraceCapture trace;
  auto pTL = std::make_shared<FakeTL>(true);
  auto pInterface = std::make_shared<FakeInterface>(true, 0, true);
  {
    RefuseWorkerThreads refuse;
    CTLUpdater tlUpdater(pTL);
    tlUpdater.DoUpdate(0);
    EXPECT_TRUE(tlUpdater.IsUpdateFinished());
    EXPECT_FALSE(tlUpdater.IsChanged());
    CIFUpdater ifUpdater(pInterface);
    ifUpdater.DoUpdate(0);
    EXPECT_TRUE(ifUpdater.IsUpdateFinished());
    EXPECT_FALSE(ifUpdater.HasSearched());
    bool bChanged = true;
    ParallelUpdateInterfaces({pInterface, pInterface}, 100, 1, &bChanged);
    EXPECT_FALSE(bChanged);
  }
  EXPECT_EQ(pTL->m_nUpdates, 0);
  EXPECT_FALSE(pInterface->m_bSearchEnded);
  EXPECT_EQ(trace.Count("'CTLUpdater::DoUpdate':Failed to start thread"), 1u);
  EXPECT_EQ(trace.Count("'CIFUpdater::DoUpdate':Failed to start thread"), 3u);
}

TEST(WorkerThreads, AnUpdaterRunsAgainOnceFinished) {
  auto pTL = std::make_shared<FakeTL>(true, 200);
  CTLUpdater updater(pTL);
  updater.DoUpdate(3);
  updater.DoUpdate(4);  // still running: ignored
  WaitAllUpdatesFinished({std::shared_ptr<IUpdater>(&updater, [](IUpdater*) {})});
  EXPECT_EQ(pTL->m_nUpdates, 1);
  EXPECT_EQ(pTL->m_nLastTimeout, 3u);
  EXPECT_TRUE(updater.IsChanged());
  updater.DoUpdate(5);
  WaitAllUpdatesFinished({std::shared_ptr<IUpdater>(&updater, [](IUpdater*) {})});
  EXPECT_EQ(pTL->m_nUpdates, 2);
  EXPECT_EQ(pTL->m_nLastTimeout, 5u);
}

TEST(WorkerThreads, StopWithoutNodeMapIsTraced) {
  TraceCapture trace;
  CIFUpdater updater(std::make_shared<FakeInterface>(true));
  updater.DoStopUpdate();
  EXPECT_EQ(trace.Count("'CIFUpdater::DoStopUpdate':Null IFeatureControl pointer"), 1u);
}

}  // namespace

namespace {

TEST(StopAndMode, EachInterfaceStillSearchingIsStoppedOnce) {
  auto pFast = std::make_shared<FakeInterface>(true, 0);
  auto pSlow = std::make_shared<FakeInterface>(true, 300);
  auto pSlow2 = std::make_shared<FakeInterface>(true, 300);
  FakeInterfaceNodeMap& fast = pFast->AddNodeMap(true);
  FakeInterfaceNodeMap& slow = pSlow->AddNodeMap(true);
  FakeInterfaceNodeMap& slow2 = pSlow2->AddNodeMap(true);
  ParallelUpdateInterfaces({pSlow, pFast, pSlow2}, 1000, 0, nullptr);
  EXPECT_EQ(fast.m_nStops, 0);
  EXPECT_EQ(slow.m_nStops, 1);
  EXPECT_EQ(slow2.m_nStops, 1);
}

TEST(StopAndMode, ARefusedStopIsTracedAndTheSearchRunsToItsEnd) {
  TraceCapture trace;
  auto pFast = std::make_shared<FakeInterface>(true, 0);
  auto pSlow = std::make_shared<FakeInterface>(true, 150);
  pSlow->AddNodeMap(true).m_bRefuseStop = true;
  ParallelUpdateInterfaces({pSlow, pFast}, 1000, 0, nullptr);
  EXPECT_TRUE(pSlow->m_bSearchEnded);
  EXPECT_EQ(trace.Count("stop refused"), 1u);
}

TEST(StopAndMode, ClosedOrRefusedInterfacesStopNobody) {
  auto pClosed = std::make_shared<FakeInterface>(false);
  auto pSlow = std::make_shared<FakeInterface>(true, 100);
  FakeInterfaceNodeMap& slow = pSlow->AddNodeMap(true);
  ParallelUpdateInterfaces({pClosed, pSlow}, 1000, 0, nullptr);
  EXPECT_EQ(slow.m_nStops, 0);
  EXPECT_TRUE(pSlow->m_bSearchEnded);
}

TEST(StopAndMode, TheSearchModeGoesToEveryInterfaceThatHasIt) {
  TraceCapture trace;
  auto pTL = std::make_shared<FakeTL>();
  auto pNoMap = std::make_shared<FakeInterface>();
  pNoMap->SetDisplayName("NIC without map");
  auto pNoFeature = std::make_shared<FakeInterface>();
  pNoFeature->SetDisplayName("NIC without mode");
  pNoFeature->AddNodeMap(false);
  auto pWithMode = std::make_shared<FakeInterface>();
  pWithMode->AddNodeMap(true);
  for (const auto& p : {pWithMode, pNoMap, pNoFeature}) pTL->AddChild(p);
  CGevUpdateAgency agency(std::make_unique<CGevParallelUpdater>(std::vector<std::shared_ptr<CTL>>{pTL}));
  agency.DoUpdateByLimitedBroadcast(0, 0, nullptr);
  EXPECT_EQ(pWithMode->GetFeatureControl()->DoGetEnum("DeviceUpdateListMode"), 1);
  EXPECT_EQ(trace.Count("Cannot find the feature control of the interface: NIC without map"), 1u);
  EXPECT_EQ(trace.Count("Cannot find the feature \"DeviceUpdateListMode\" from the interface \"NIC without mode\""), 1u);
  // An entry the interface lacks is traced; the others are still handled and all search.
  agency.DoUpdateByDirectedSubnetBroadcast(0, 0, nullptr);
  EXPECT_EQ(trace.Count("DirectedSubnetBroadcast"), 1u);
  EXPECT_EQ(pWithMode->GetFeatureControl()->DoGetEnum("DeviceUpdateListMode"), 1);
  EXPECT_EQ(trace.Count("Cannot find the feature control of the interface: NIC without map"), 2u);
  for (const auto& p : {pWithMode, pNoMap, pNoFeature}) EXPECT_TRUE(p->m_bSearchEnded);
  EXPECT_EQ(pTL->m_nUpdates, 2);
  EXPECT_EQ(pTL->m_nLastTimeout, 0u);
  pTL->ClearChildren();
}

}  // namespace
