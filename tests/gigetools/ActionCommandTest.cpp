// Action commands through every GigE Vision interface: argument checks in their order, the
// acknowledgements merged within the caller's capacity, the scheduled time, and what happens
// when producers fail.
#include <algorithm>
#include <cinttypes>
#include <functional>

#include "GigEToolsFixture.h"
#include "LogCapture.h"

namespace {

using Result = GenTL::Client::S_GIGE_ACTION_COMMAND_RESULT;

// Both forms, so that every rule is tested on each.
struct Form {
  const char* szName;
  const char* szProducerFunction;
  bool bScheduled;
};
const Form kForms[] = {{"immediate", "IFIssueActionCommand", false},
                       {"scheduled", "IFIssueScheduledActionCommand", true}};

class ActionCommand : public GigEToolsFixture, public ::testing::WithParamInterface<Form> {
 protected:
  void Issue(std::uint32_t nGroupMask, const char* szBroadcast, const char* szSpecial, std::uint32_t nTimeout,
             std::uint32_t* pCount, Result* pResults, std::uint32_t nDeviceKey = 1, std::uint64_t nTime = 0) {
    if (GetParam().bScheduled) {
      Factory().GigEIssueScheduledActionCommand(nDeviceKey, 1, nGroupMask, nTime, szBroadcast, szSpecial, nTimeout,
                                                pCount, pResults);
    } else {
      Factory().GigEIssueActionCommand(nDeviceKey, 1, nGroupMask, szBroadcast, szSpecial, nTimeout, pCount,
                                       pResults);
    }
  }
  std::uint64_t Sent() const { return Sim().GetCallCount(GetParam().szProducerFunction); }
  static std::vector<std::string> Addresses(const Result* pResults, std::uint32_t nCount) {
    std::vector<std::string> vec;
    for (std::uint32_t i = 0; i < nCount; ++i) vec.emplace_back(pResults[i].szDeviceAddress);
    return vec;
  }
};

// The checks in their order; each rejection comes before anything is sent and leaves the
// caller's count and array alone.
TEST_P(ActionCommand, ArgumentsAreCheckedInOrderBeforeAnythingIsSent) {
  Start();
  struct Case {
    const char* szWhat;
    std::uint32_t nMask;
    const char *szBroadcast, *szSpecial;
    std::uint32_t nTimeout;
    bool bCount, bArray;
    std::uint32_t nCapacity;
    int nCode;
    const char* szText;
  };
  const Case cases[] = {
      {"mask 0 before the addresses", 0, "abc", "0.0.0.0", 500, false, false, 4, -5,
       "No action can be triggered. The parameter GroupMask must not be 0."},
      {"empty broadcast", 1, "", "", 500, true, true, 4, -5, "Invalid Broadcast IP"},
      {"broadcast abc", 1, "abc", "", 500, true, true, 4, -5, "Invalid Broadcast IP"},
      {"limited broadcast", 1, "255.255.255.255", "", 500, true, true, 4, 0, ""},
      {"subnet broadcast", 1, "192.168.1.255", "", 500, true, true, 4, 0, ""},
      {"special 0.0.0.0", 1, "255.255.255.255", "0.0.0.0", 500, true, true, 4, -5, "Invalid Special IP"},
      {"special ending in 255", 1, "255.255.255.255", "10.0.0.255", 500, true, true, 4, -5, "Invalid Special IP"},
      {"special first part 0", 1, "255.255.255.255", "0.1.2.3", 500, true, true, 4, -5, "Invalid Special IP"},
      {"special part above 255", 1, "255.255.255.255", "256.1.1.1", 500, true, true, 4, -5, "Invalid Special IP"},
      {"special 10.0.0.254", 1, "255.255.255.255", "10.0.0.254", 500, true, true, 4, 0, ""},
      {"null count", 1, "255.255.255.255", "", 500, false, true, 4, -5, "NULL Pointer"},
      {"null array", 1, "255.255.255.255", "", 500, true, false, 4, -5, "NULL Pointer"},
      {"capacity 0", 1, "255.255.255.255", "", 500, true, true, 0, -5, "pNumResults should not be 0"},
      {"no time-out, null pointers", 1, "255.255.255.255", "", 0, false, false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    Result results[4] = {};
    std::memset(results, 0x5A, sizeof results);
    std::uint32_t nCount = c.nCapacity;
    const std::uint64_t nSentBefore = Sent();
    std::string strText;
    LogCapture log;
    const int nCode = CodeOf([&] { Issue(c.nMask, c.szBroadcast, c.szSpecial, c.nTimeout, c.bCount ? &nCount : nullptr,
                                         c.bArray ? results : nullptr); },
                             &strText);
    EXPECT_EQ(nCode, c.nCode) << c.szWhat;
    // The two address refusals name the address in their ERROR line.
    const bool bBroadcast = std::string(c.szText) == "Invalid Broadcast IP";
    const bool bSpecial = std::string(c.szText) == "Invalid Special IP";
    if (bBroadcast || bSpecial) {
      const std::string strLine = std::string("[") + c.szText + ", IP: " + (bBroadcast ? c.szBroadcast : c.szSpecial) + "]";
      const std::vector<std::string> vecLines = log.Lines();
      EXPECT_TRUE(std::any_of(vecLines.begin(), vecLines.end(), [&](const std::string& l) {
        return l.size() >= strLine.size() && l.compare(l.size() - strLine.size(), strLine.size(), strLine) == 0;
      })) << c.szWhat;
    }
    if (c.nCode == 0) {
      EXPECT_EQ(Sent(), nSentBefore + 2) << c.szWhat;  // one call per interface
      continue;
    }
    EXPECT_NE(strText.find(c.szText), std::string::npos) << c.szWhat << ": " << strText;
    EXPECT_EQ(Sent(), nSentBefore) << c.szWhat;
    EXPECT_EQ(nCount, c.nCapacity) << c.szWhat;
    EXPECT_EQ(static_cast<unsigned char>(results[0].szDeviceAddress[0]), 0x5Au) << c.szWhat;
  }
}

TEST_P(ActionCommand, WithoutTimeOutTheCountIsLeftAlone) {
  Start();
  std::uint32_t nCount = 3;
  Result results[3] = {};
  Issue(1, "255.255.255.255", "", 0, &nCount, results);
  EXPECT_EQ(nCount, 3u);
  EXPECT_EQ(LastArg(GetParam().szProducerFunction, "pResults"), "0x0");
  EXPECT_EQ(results[0].szDeviceAddress[0], '\0');
}

// Five acknowledgements on two interfaces, capacity 2: the first interface's come first.
TEST_P(ActionCommand, TheCapacityBoundsTheMergedAcknowledgements) {
  Start(kTwoCards);
  Result results[8] = {};
  std::uint32_t nCount = 2;
  Issue(1, "255.255.255.255", "", 500, &nCount, results);
  ASSERT_EQ(nCount, 2u);
  EXPECT_EQ(Addresses(results, nCount), (std::vector<std::string>{"10.0.0.11", "10.0.0.12"}));
  EXPECT_EQ(results[1].status, GetParam().bScheduled ? 0x8016u : 2u);  // time 0 is late
  EXPECT_EQ(results[2].szDeviceAddress[0], '\0');  // nothing beyond the count
  nCount = 8;
  Issue(1, "255.255.255.255", "", 500, &nCount, results);
  ASSERT_EQ(nCount, 5u);
  EXPECT_EQ(Addresses(results, nCount),
            (std::vector<std::string>{"10.0.0.11", "10.0.0.12", "10.0.0.13", "10.0.1.21", "10.0.1.22"}));
  if (!GetParam().bScheduled) { EXPECT_EQ(results[4].status, 5u); }
  // The special address reaches one camera only.
  nCount = 8;
  Issue(1, "255.255.255.255", "10.0.1.22", 500, &nCount, results);
  EXPECT_EQ(Addresses(results, nCount), std::vector<std::string>{"10.0.1.22"});
}

TEST_P(ActionCommand, NoGigEVisionProducerMeansAnEmptyList) {
  Start("", "VexaSimCam2.cti");
  std::uint32_t nCount = 4;
  Result results[4] = {};
  std::string strText;
  EXPECT_EQ(CodeOf([&] { Issue(1, "255.255.255.255", "", 500, &nCount, results); }, &strText), -1);
  EXPECT_NE(strText.find("TL list is empty!"), std::string::npos) << strText;
  EXPECT_EQ(nCount, 4u);
}

// When every interface fails, the command fails with the first failure; one that takes it
// is enough for success.
TEST_P(ActionCommand, FailsOnlyWhenNoInterfaceTookIt) {
  Start();
  const char* szFunction = GetParam().szProducerFunction;
  std::uint32_t nCount = 4;
  Result results[4] = {};
  ASSERT_EQ(Sim().InjectStatus(szFunction, 1, GC_ERR_ACCESS_DENIED, 1), 0);
  Issue(1, "255.255.255.255", "", 500, &nCount, results);
  EXPECT_EQ(nCount, 2u);  // the other card's two cameras
  ASSERT_EQ(Sim().InjectStatus(szFunction, 1, GC_ERR_ACCESS_DENIED, 2), 0);
  nCount = 4;
  EXPECT_EQ(CodeOf([&] { Issue(1, "255.255.255.255", "", 500, &nCount, results); }), -8);
  EXPECT_EQ(nCount, 4u);
  ASSERT_EQ(Sim().InjectStatus(szFunction, 1, GC_ERR_RESOURCE_IN_USE, 2), 0);
  EXPECT_EQ(CodeOf([&] { Issue(1, "255.255.255.255", "", 0, nullptr, nullptr); }), GC_ERR_RESOURCE_IN_USE);
}

TEST_P(ActionCommand, AProducerWithoutTheExtensionIsIncomplete) {
  Start("", "VexaSimCamNoExt.cti");
  std::string strText;
  EXPECT_EQ(CodeOf([&] { Issue(1, "255.255.255.255", "", 0, nullptr, nullptr); }, &strText), -1);
  EXPECT_NE(strText.find("The TL library is not complete"), std::string::npos) << strText;
  // Beside a complete producer it is only traced.
  Factory().Uninit();
  Start("", "VexaSimCam.cti;VexaSimCamNoExt.cti");
  std::uint32_t nCount = 8;
  Result results[8] = {};
  Issue(1, "255.255.255.255", "", 500, &nCount, results);
  EXPECT_EQ(nCount, 4u);
}

// The device key authorises the action: the log shows it masked.
TEST_P(ActionCommand, TheEntryLineMasksTheDeviceKey) {
  Start();
  LogCapture log;
  std::uint32_t nCount = 4;
  Result results[4] = {};
  Issue(1, "255.255.255.255", "", 500, &nCount, results, 0x5EC12E7, 77);
  nCount = 4;
  Issue(1, "255.255.255.255", "", 500, &nCount, results, 1, 77);  // answered
  bool bEntry = false;
  for (const std::string& strLine : log.Lines()) {
    EXPECT_EQ(strLine.find(std::to_string(0x5EC12E7)), std::string::npos) << strLine;
    if (strLine.find("deviceKey:********, groupKey:1, groupMask:1") == std::string::npos) continue;
    bEntry = true;
    EXPECT_NE(strLine.find("strBroadcastAddress:255.255.255.255"), std::string::npos) << strLine;
    EXPECT_NE(strLine.find(", \t\t\t\t "), std::string::npos) << strLine;
    if (GetParam().bScheduled) { EXPECT_NE(strLine.find("actiontimeNs:77"), std::string::npos) << strLine; }
  }
  EXPECT_TRUE(bEntry);
}

INSTANTIATE_TEST_SUITE_P(BothForms, ActionCommand, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.szName); });

class ActionCommandLog : public GigEToolsFixture {};

// The immediate form names the first record after the copy, and only when there is one.
TEST_F(ActionCommandLog, TheClosingLinesNameWhatWasCopied) {
  Start();
  LogCapture log;
  std::uint32_t nCount = 4;
  Result results[4] = {};
  Factory().GigEIssueActionCommand(9, 1, 1, "255.255.255.255", "", 500, &nCount, results);  // nobody answers
  EXPECT_EQ(nCount, 0u);
  nCount = 4;
  Factory().GigEIssueActionCommand(1, 1, 1, "255.255.255.255", "192.168.10.12", 500, &nCount, results);
  nCount = 4;
  Factory().GigEIssueScheduledActionCommand(1, 1, 1, 0, "255.255.255.255", "", 500, &nCount, results);
  std::vector<std::string> vecClosing;
  for (const std::string& strLine : log.Lines()) {
    const std::size_t nAt = strLine.find("] ");
    if (strLine.find("FINISH") != std::string::npos || strLine.find("success! number") != std::string::npos) {
      vecClosing.push_back(strLine.substr(nAt + 2));
    }
  }
  EXPECT_EQ(vecClosing, (std::vector<std::string>{
                            "IssueActionCommand FINISH will back to user! param status:0, ip:192.168.10.12",
                            "GigEIssueScheduledActionCommand success! number:4"}));
}

// The numbers of the lines are printed signed; without acknowledgements (time-out 0) neither
// form writes a closing line.
TEST_F(ActionCommandLog, TheLinesPrintNumbersSignedAndNoClosingLineWithoutAcknowledgements) {
  Start();
  LogCapture log;
  Factory().GigEIssueActionCommand(1, 0x80000000u, 0xFFFFFFFFu, "255.255.255.255", "", 0, nullptr, nullptr);
  Factory().GigEIssueScheduledActionCommand(1, 7, 0xFFFFFFFFu, 77, "255.255.255.255", "", 0, nullptr, nullptr);
  std::vector<std::string> vecInfo;
  for (const std::string& strLine : log.Lines(log4cplus::INFO_LOG_LEVEL)) {
    if (strLine.find("ActionCommand") != std::string::npos) vecInfo.push_back(strLine.substr(strLine.find("] ") + 2));
  }
  EXPECT_EQ(vecInfo, (std::vector<std::string>{
                         "[GigEIssueActionCommand deviceKey:********, groupKey:-2147483648, groupMask:-1, "
                         "strBroadcastAddress:255.255.255.255, \t\t\t\t strSpecialAddress:, timeoutMs:0, "
                         "pNumResults:(nil), pResults:(nil)]",
                         "[GigEIssueScheduledActionCommand deviceKey:********, groupKey:7, groupMask:-1, "
                         "actiontimeNs:77, \t\t\t\t strBroadcastAddress:255.255.255.255, strSpecialAddress:, "
                         "timeoutMs:0, pNumResults:(nil), pResults:(nil)]"}));
}

// A scheduled time reaches every interface; a past one is acknowledged late, a future one
// waits in the camera.
TEST_F(ActionCommandLog, TheScheduledTimeReachesEveryInterface) {
  Start();
  using PCounts = PSimCam_GetActionCounts;
  const auto counts = reinterpret_cast<PCounts>(Sim().Symbol("SimCam_GetActionCounts"));
  ASSERT_NE(counts, nullptr);
  std::uint32_t nCount = 8;
  Result results[8] = {};
  Factory().GigEIssueScheduledActionCommand(1, 1, 1, 1, "255.255.255.255", "", 500, &nCount, results);
  ASSERT_EQ(nCount, 4u);
  for (std::uint32_t i = 0; i < nCount; ++i) EXPECT_EQ(results[i].status, 0x8016u) << i;
  EXPECT_EQ(Sim().GetCallCount("IFIssueScheduledActionCommand"), 2u);
  const std::uint64_t nFuture = std::uint64_t{1} << 62;
  nCount = 8;
  Factory().GigEIssueScheduledActionCommand(1, 1, 1, nFuture, "255.255.255.255", "", 500, &nCount, results);
  EXPECT_EQ(Sim().GetCallCount("IFIssueScheduledActionCommand"), 4u);
  EXPECT_EQ(LastArg("IFIssueScheduledActionCommand", "iActionTime"), std::to_string(nFuture));
  for (std::uint32_t i = 0; i < nCount; ++i) EXPECT_EQ(results[i].status, 0u) << i;
  std::uint64_t nExecuted = 0, nPending = 0;
  ASSERT_EQ(counts("VX0002", &nExecuted, &nPending), 0);  // listed by both cards
  EXPECT_EQ(nExecuted, 2u);
  EXPECT_EQ(nPending, 2u);
}

}  // namespace
