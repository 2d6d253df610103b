// Action commands end to end: the GigE Vision producer's two network cards answer for the
// cameras they list (GEV-IF0: 192.168.10.11 and .12, GEV-IF1: 192.168.10.12 and
// 192.168.20.13); the producer without vendor extensions answers nothing.
#include <gtest/gtest.h>

#include <string>

#include "Broadcast.h"
#include "Registry.h"
#include "SimCam.h"
#include "TraceCapture.h"
#include "UpdateAgency.h"

namespace {

const std::vector<std::string> kGevFiles{"VexaSimCam.cti", "VexaSimCamNoExt.cti"};

class ActionCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    SimCam("VexaSimCam.cti").Reset();
    CGevUpdateAgency agency(std::make_unique<CGevParallelUpdater>(FindTLs(kGevFiles)));
    bool bChanged = false;
    agency.DoUpdateByLimitedBroadcast(0, 1, &bChanged);
    m_param.nDeviceKey = 1;
    m_param.nGroupKey = 1;
    m_param.nGroupMask = 0x4;
    m_param.nTimeout = 500;
    m_param.szBroadcastAddress = "255.255.255.255";
    m_param.szSpecialAddress = "";
  }
  void TearDown() override { SimCam("VexaSimCam.cti").Reset(); }

  // Issues the command over the GigE Vision producers; returns the addresses received.
  std::vector<std::string> Issue(uint32_t nCapacity, bool bScheduled = false) {
    CGevParallelUpdater updater(FindTLs(kGevFiles));
    std::vector<S_GIGE_ACTION_COMMAND_RESULT> vecResults(nCapacity + 1);
    m_nCount = nCapacity;
    ParallelIssueActionCommand(updater, &m_param, &m_nCount, vecResults.data(), bScheduled);
    std::vector<std::string> vecAddresses;
    for (uint32_t i = 0; i < m_nCount && i < nCapacity; ++i) vecAddresses.emplace_back(vecResults[i].szDeviceAddress);
    return vecAddresses;
  }

  GIGE_ACTION_COMMAND_PARAM m_param;
  uint32_t m_nCount = 0;
};

using Addresses = std::vector<std::string>;

TEST_F(ActionCommand, AllAcknowledgementsInInterfaceOrder) {
  TraceCapture trace;
  EXPECT_EQ(Issue(8), (Addresses{"192.168.10.11", "192.168.10.12", "192.168.10.12", "192.168.20.13"}));
  EXPECT_EQ(m_nCount, 4u);
  // The producer without the extension is asked too and only traced.
  EXPECT_GE(trace.Count("CGevInterface::DoIssueActionCommand"), 1u);
}

TEST_F(ActionCommand, TheCapacityCutsInListOrder) {
  EXPECT_EQ(Issue(3), (Addresses{"192.168.10.11", "192.168.10.12", "192.168.10.12"}));
  EXPECT_EQ(Issue(1), (Addresses{"192.168.10.11"}));
}

TEST_F(ActionCommand, SomeOrNoCamerasAnswer) {
  m_param.szSpecialAddress = "192.168.10.12";
  EXPECT_EQ(Issue(8), (Addresses{"192.168.10.12", "192.168.10.12"}));
  m_param.szSpecialAddress = "";
  m_param.nGroupKey = 2;
  EXPECT_EQ(Issue(8), Addresses{});
  EXPECT_EQ(m_nCount, 0u);
}

TEST_F(ActionCommand, WithoutTimeOutTheProducersGetNoArrayAndTheCountStays) {
  SimCam gev("VexaSimCam.cti");
  m_param.nTimeout = 0;
  Issue(5);
  EXPECT_EQ(m_nCount, 5u);
  EXPECT_EQ(gev.CallCount("IFIssueActionCommand"), 2u);
  EXPECT_EQ(gev.LastArg("IFIssueActionCommand", "pResults"), "0x0");
  EXPECT_EQ(gev.LastArg("IFIssueActionCommand", "iTimeout"), "0");
}

TEST_F(ActionCommand, TheScheduledCommandCarriesItsTime) {
  SimCam gev("VexaSimCam.cti");
  m_param.nActionTime = 987654321;
  EXPECT_EQ(Issue(8, true).size(), 4u);
  EXPECT_EQ(gev.CallCount("IFIssueScheduledActionCommand"), 2u);
  EXPECT_EQ(gev.CallCount("IFIssueActionCommand"), 0u);
  EXPECT_EQ(gev.LastArg("IFIssueScheduledActionCommand", "iActionTime"), "987654321");
  EXPECT_EQ(gev.LastArg("IFIssueScheduledActionCommand", "iGroupMask"), "4");
}

TEST_F(ActionCommand, FailingInterfacesContributeNothing) {
  SimCam gev("VexaSimCam.cti");
  gev.InjectStatus("IFIssueActionCommand", 1, GC_ERR_ERROR, 1);  // one of the two cards fails
  const Addresses vecOne = Issue(8);
  EXPECT_EQ(vecOne.size(), 2u);
  EXPECT_EQ(vecOne.at(1), vecOne.at(0) == "192.168.10.11" ? "192.168.10.12" : "192.168.20.13");
  gev.InjectStatus("IFIssueActionCommand", 1, GC_ERR_ERROR, 0);  // both fail
  EXPECT_EQ(Issue(8), Addresses{});
  EXPECT_EQ(m_nCount, 0u);
}

TEST_F(ActionCommand, SlowInterfacesAreWaitedFor) {
  SimCam gev("VexaSimCam.cti");
  gev.SetDelay("IFIssueActionCommand", 150);
  EXPECT_EQ(Issue(8).size(), 4u);
}

TEST_F(ActionCommand, NoInterfaceGivesCountZero) {
  CGevParallelUpdater updater(std::vector<std::shared_ptr<CTL>>{});
  S_GIGE_ACTION_COMMAND_RESULT results[2];
  uint32_t nCount = 2;
  ParallelIssueActionCommand(updater, &m_param, &nCount, results, false);
  EXPECT_EQ(nCount, 0u);
}

TEST_F(ActionCommand, RefusedThreadsSendNothing) {
  SimCam gev("VexaSimCam.cti");
  {
    RefuseWorkerThreads refuse;
    EXPECT_EQ(Issue(8), Addresses{});
  }
  EXPECT_EQ(m_nCount, 0u);
  EXPECT_EQ(gev.CallCount("IFIssueActionCommand"), 0u);
}

}  // namespace
