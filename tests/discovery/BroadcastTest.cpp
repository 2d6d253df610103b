// Action commands over scripted interfaces: which acknowledgements reach the caller.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Broadcast.h"
#include "FakeModules.h"
#include "ParallelUpdater.h"
#include "TraceCapture.h"

namespace {

GIGE_ACTION_COMMAND_PARAM Param(uint32_t nTimeout, uint64_t nActionTime = 0) {
  GIGE_ACTION_COMMAND_PARAM p;
  p.nDeviceKey = 1;
  p.nGroupKey = 1;
  p.nGroupMask = 1;
  p.nActionTime = nActionTime;
  p.nTimeout = nTimeout;
  p.szBroadcastAddress = "255.255.255.255";
  p.szSpecialAddress = "";
  return p;
}

std::shared_ptr<FakeInterface> Answering(std::vector<S_GIGE_ACTION_COMMAND_RESULT> vecAcks) {
  auto p = std::make_shared<FakeInterface>();
  p->m_issue = Answer(std::move(vecAcks));
  return p;
}

std::vector<std::string> Addresses(const S_GIGE_ACTION_COMMAND_RESULT* pResults, uint32_t n) {
  std::vector<std::string> vec;
  for (uint32_t i = 0; i < n; ++i) vec.emplace_back(pResults[i].szDeviceAddress);
  return vec;
}

TEST(AcknowledgedAddress, KeepsOnlyTerminatedIPv4OtherThanAllOnes) {
  struct Case {
    std::string strAddress;
    bool bKept;
  };
  const Case cases[] = {
      {"192.168.10.11", true},     {"0.0.0.0", true},
      {"255.255.255.255", false},  {"abc", false},
      {"", false},                 {"192.168.100.100", true},   // 15 characters and the NUL
      {"192.168.100.1001", false}, {"1111111111111111", false},  // 16 characters, no NUL in the field
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAcknowledgedAddress(Ack(c.strAddress)), c.bKept) << c.strAddress;
  }
}

TEST(Broadcast, CapacityIsSharedInListOrder) {
  auto pFirst = Answering({Ack("10.0.0.1"), Ack("10.0.0.2"), Ack("10.0.0.3")});
  auto pSecond = Answering({Ack("10.0.1.1", 7), Ack("10.0.1.2"), Ack("10.0.1.3")});
  S_GIGE_ACTION_COMMAND_RESULT results[4];
  uint32_t nCount = 4;
  IssueActionCommandOnAllInterfaces({pFirst, pSecond}, Param(500), &nCount, results, false);
  ASSERT_EQ(nCount, 4u);
  EXPECT_EQ(Addresses(results, nCount), (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.1.1"}));
  EXPECT_EQ(results[3].status, 7u);
  EXPECT_EQ(pFirst->m_nLastCapacity, 4u);  // every worker may fill the whole capacity
  EXPECT_EQ(pSecond->m_nLastCapacity, 4u);
}

TEST(Broadcast, DroppedEntriesStillUseTheirWorkersShare) {
  const std::string strUnterminated = "1234567890123456";
  auto pFirst = Answering({Ack("255.255.255.255"), Ack("abc"), Ack(strUnterminated), Ack("10.0.0.4")});
  auto pSecond = Answering({Ack("10.0.1.1"), Ack("10.0.1.2")});
  S_GIGE_ACTION_COMMAND_RESULT results[3];
  uint32_t nCount = 3;
  IssueActionCommandOnAllInterfaces({pFirst, pSecond}, Param(500), &nCount, results, false);
  // The first worker's share is 3 entries, all dropped; the second then fills the rest.
  EXPECT_EQ(Addresses(results, nCount), (std::vector<std::string>{"10.0.1.1", "10.0.1.2"}));
}

TEST(Broadcast, AWorkerThatFailedOrOverReportsContributesOnlyWhatWasWritten) {
  // A producer that fails leaves its count at the capacity and writes nothing.
  auto pFailed = std::make_shared<FakeInterface>();
  pFailed->m_issue = [](uint32_t*, S_GIGE_ACTION_COMMAND_RESULT*) {};
  // A producer that reports more than it was given is held to the capacity.
  auto pOverReporting = std::make_shared<FakeInterface>();
  pOverReporting->m_issue = [](uint32_t* pn, S_GIGE_ACTION_COMMAND_RESULT* p) {
    p[0] = Ack("10.0.2.1");
    p[1] = Ack("10.0.2.2");
    *pn = 1000;
  };
  S_GIGE_ACTION_COMMAND_RESULT results[2];
  uint32_t nCount = 2;
  IssueActionCommandOnAllInterfaces({pFailed, pOverReporting}, Param(500), &nCount, results, false);
  EXPECT_EQ(Addresses(results, nCount), (std::vector<std::string>{"10.0.2.1", "10.0.2.2"}));
}

TEST(Broadcast, NoTimeOutMeansNoArraysAndAnUntouchedCount) {
  auto p = Answering({Ack("10.0.0.1")});
  S_GIGE_ACTION_COMMAND_RESULT results[2];
  uint32_t nCount = 2;
  IssueActionCommandOnAllInterfaces({p}, Param(0), &nCount, results, false);
  EXPECT_EQ(nCount, 2u);
  EXPECT_EQ(p->m_nIssued, 1);
  EXPECT_FALSE(p->m_bGotResults);
}

TEST(Broadcast, ScheduledFlagAndActionTimeReachEveryInterface) {
  auto pA = Answering({});
  auto pB = Answering({});
  uint32_t nCount = 1;
  S_GIGE_ACTION_COMMAND_RESULT result;
  IssueActionCommandOnAllInterfaces({pA, nullptr, pB}, Param(100, 123456789), &nCount, &result, true);
  EXPECT_EQ(nCount, 0u);
  for (const auto& p : {pA, pB}) {
    EXPECT_EQ(p->m_nIssued, 1);
    EXPECT_TRUE(p->m_bLastScheduled);
    EXPECT_EQ(p->m_nLastActionTime, 123456789u);
  }
}

TEST(Broadcast, WithoutInterfacesTheCountBecomesZero) {
  uint32_t nCount = 5;
  S_GIGE_ACTION_COMMAND_RESULT results[5];
  IssueActionCommandOnAllInterfaces({}, Param(500), &nCount, results, false);
  EXPECT_EQ(nCount, 0u);

  // The updater knows no interface: its system modules are refreshed once, then nothing is sent.
  auto pTL = std::make_shared<FakeTL>();
  CGevParallelUpdater updater({pTL});
  nCount = 5;
  const GIGE_ACTION_COMMAND_PARAM param = Param(500);
  ParallelIssueActionCommand(updater, &param, &nCount, results, false);
  EXPECT_EQ(nCount, 0u);
  EXPECT_EQ(pTL->m_nUpdates, 1);
  EXPECT_EQ(pTL->m_nLastTimeout, 0u);
}

TEST(Broadcast, RefusedThreadsSendNothing) {
  TraceCapture trace;
  auto p = Answering({Ack("10.0.0.1")});
  uint32_t nCount = 3;
  S_GIGE_ACTION_COMMAND_RESULT results[3];
  {
    RefuseWorkerThreads refuse;
    IssueActionCommandOnAllInterfaces({p, p}, Param(500), &nCount, results, false);
  }
  EXPECT_EQ(nCount, 0u);
  EXPECT_EQ(p->m_nIssued, 0);
  EXPECT_EQ(trace.Count("'CIFBroadcast::DoIssueActionCommand':Failed to start thread"), 2u);
}

TEST(Broadcast, ASecondStartWhileRunningIsIgnored) {
  auto p = std::make_shared<FakeInterface>();
  p->m_issue = [](uint32_t*, S_GIGE_ACTION_COMMAND_RESULT*) { vexa::platform::SleepMilliseconds(200); };
  CIFBroadcast worker(p);
  const GIGE_ACTION_COMMAND_PARAM param = Param(0);
  worker.DoIssueActionCommand(param, nullptr, false);
  worker.DoIssueActionCommand(param, nullptr, true);
  WaitAllBroadcasts({std::shared_ptr<CIFBroadcast>(&worker, [](CIFBroadcast*) {})});
  EXPECT_EQ(p->m_nIssued, 1);
  EXPECT_FALSE(p->m_bLastScheduled);
}

TEST(Broadcast, NullParameterIsTraced) {
  TraceCapture trace;
  CGevParallelUpdater updater(std::vector<std::shared_ptr<CTL>>{});
  uint32_t nCount = 1;
  ParallelIssueActionCommand(updater, nullptr, &nCount, nullptr, false);
  EXPECT_EQ(nCount, 1u);
  EXPECT_EQ(trace.Count("NULL Pointer"), 1u);
}

}  // namespace
