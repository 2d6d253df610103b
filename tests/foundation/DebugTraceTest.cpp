#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "DebugTrace.h"
#include "platform/DebugOutput.h"

namespace {

// The channel is process-wide: every test starts and ends in the initial holding mode, with
// the debugger output captured.
class DebugTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vexa::platform::SetDebugOutputSink([this](const std::string& s) { m_out.push_back(s); });
    m_trace->SetMode(CDebugTrace::MODE_FILE);
    m_trace->EnableTimeStamp(true);
  }
  void TearDown() override {
    m_trace->SetMode(CDebugTrace::MODE_FILE);
    m_trace->EnableTimeStamp(true);
    vexa::platform::SetDebugOutputSink(nullptr);
  }
  CDebugTrace* m_trace = CDebugTrace::GetInstance();
  std::vector<std::string> m_out;
};

TEST(FormatTraceMessageTest, JoinsPlaceAndText) {
  EXPECT_EQ(FormatTraceMessage("Failed to start thread", "Broadcast.cpp",
                               "CIFBroadcast::DoIssueActionCommand", 108),
            "Broadcast.cpp(108):'CIFBroadcast::DoIssueActionCommand':Failed to start thread");
  EXPECT_EQ(FormatTraceMessage("t", nullptr, nullptr, 1), "(1):'':t");
  EXPECT_EQ(FormatTraceMessage(std::string(2000, 'x'), "f", "g", 1).size(), 1023u);
}

TEST_F(DebugTraceTest, DebuggerModeSendsStampedLines) {
  m_trace->SetMode(CDebugTrace::MODE_DEBUGGER);
  const std::string text = FormatTraceMessage("Failed to start thread", "Broadcast.cpp",
                                              "CIFBroadcast::DoIssueActionCommand", 108);
  m_trace->Write(text);
  ASSERT_EQ(m_out.size(), 1u);
  ASSERT_EQ(m_out[0].size(), 24 + text.size() + 1);
  EXPECT_TRUE(std::regex_match(m_out[0].substr(0, 24),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )")))
      << m_out[0];
  EXPECT_EQ(m_out[0].substr(24), text + "\n");
  m_trace->EnableTimeStamp(false);
  QN_TRACE("plain", "CTest::Run");
  ASSERT_EQ(m_out.size(), 2u);
  EXPECT_EQ(m_out[1].rfind("DebugTraceTest.cpp(", 0), 0u) << m_out[1];
  EXPECT_NE(m_out[1].find("):'CTest::Run':plain\n"), std::string::npos) << m_out[1];
}

// Lines written from several threads at once carry time stamps in the order they come out.
TEST_F(DebugTraceTest, StampsRiseInTheOrderOfTheLines) {
  m_trace->SetMode(CDebugTrace::MODE_DEBUGGER);
  std::vector<std::thread> vecThreads;
  for (int t = 0; t < 4; ++t)
    vecThreads.emplace_back([this] {
      for (int i = 0; i < 2000; ++i) m_trace->Write("line");
    });
  for (std::thread& thread : vecThreads) thread.join();
  ASSERT_EQ(m_out.size(), 8000u);
  for (size_t i = 1; i < m_out.size(); ++i)
    ASSERT_LE(m_out[i - 1].substr(0, 23), m_out[i].substr(0, 23)) << "line " << i;
}

TEST_F(DebugTraceTest, DropModeEmitsAndHoldsNothing) {
  m_trace->SetMode(CDebugTrace::MODE_DROP);
  const std::size_t held = m_trace->GetPendingCount();
  m_trace->Write("dropped");
  m_trace->SetMode(7);  // unknown modes drop too
  m_trace->Write("dropped");
  EXPECT_TRUE(m_out.empty());
  EXPECT_EQ(m_trace->GetPendingCount(), held);
}

TEST_F(DebugTraceTest, HoldingModeKeepsLinesWithoutAFile) {
  m_trace->EnableTimeStamp(false);
  const std::size_t bytes = m_trace->GetPendingBytes();
  const std::size_t count = m_trace->GetPendingCount();
  const std::size_t toThreshold = bytes < 1024 ? 1024 - bytes : 10;
  m_trace->Write(std::string(toThreshold, 'h'));  // reaches the flush threshold
  m_trace->Write("more");
  EXPECT_EQ(m_trace->GetPendingCount(), count + 2);
  EXPECT_EQ(m_trace->GetPendingBytes(), bytes + toThreshold + 4);
  m_trace->SetMode(CDebugTrace::MODE_DEBUGGER);  // held lines are not shown afterwards
  EXPECT_TRUE(m_out.empty());
  EXPECT_EQ(m_trace->GetPendingCount(), count + 2);
}

TEST_F(DebugTraceTest, HeldLinesAreBounded) {
  m_trace->EnableTimeStamp(false);
  const std::string line(64 * 1024, 'b');
  for (int i = 0; i < 40; ++i) m_trace->Write(line);
  EXPECT_LE(m_trace->GetPendingBytes(), 1024u * 1024u);
  EXPECT_GT(m_trace->GetPendingBytes(), 900u * 1024u);
}

}  // namespace
