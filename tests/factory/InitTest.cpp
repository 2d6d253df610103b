// Start-up and shutdown of the factory.
#include <algorithm>
#include <atomic>
#include <thread>

#include "FactoryFixture.h"
#include "DebugTrace.h"
#include "QnException.h"
#include "platform/DebugOutput.h"
#include "TLManager.h"

namespace {

using FactoryInit = FactoryFixture;

// Many threads released at once on a process without a factory yet (as each test runs):
// several of them find none at the first look, and only the look under the lock keeps them
// from making one each.
TEST_F(FactoryInit, GetInstanceGivesOneFactoryToRacingThreads) {
  // The threads meet at a gate in two steps: each counts itself into nReady and then spins on bGo,
  // and the main thread opens the gate only once all 64 are counted. Without the count, early
  // threads could finish before late ones had started and there would be no race to test.
  constexpr std::size_t kThreads = 64;
  std::vector<std::thread> threads;
  std::vector<IQNFactory*> vecSeen(kThreads, nullptr);
  std::atomic<std::size_t> nReady{0};
  std::atomic<bool> bGo{false};
  for (std::size_t i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ++nReady;
      while (!bGo.load(std::memory_order_acquire)) std::this_thread::yield();
      // Each thread writes only its own element, and the vector has its full size before the first
      // thread starts, so no lock is needed. The joins below make the writes visible to the main
      // thread.
      vecSeen[i] = &IQNFactory::GetInstance();
    });
  }
  while (nReady.load() < kThreads) std::this_thread::yield();
  bGo.store(true, std::memory_order_release);
  for (auto& t : threads) t.join();
  for (IQNFactory* p : vecSeen) EXPECT_EQ(p, &Factory());
}

// Every guarded entry of the factory, called the way a host would.
std::vector<std::pair<const char*, std::function<void()>>> GuardedCalls() {
  // GetInstance does not initialise the factory, so this table can be built before Init. The
  // lambdas are used after this function returns; they refer to the factory object itself, not to
  // a local.
  CQNFactory& f = CQNFactory::GetInstance();
  return {
      {"UpdateDeviceList", [&f] { VexaCPP::TList_vector l; f.UpdateDeviceList(100, l); }},
      {"UpdateAllDeviceList", [&f] { VexaCPP::TList_vector l; f.UpdateAllDeviceList(100, l); }},
      {"UpdateAllDeviceListEx",
       [&f] { VexaCPP::TList_vector l; f.UpdateAllDeviceListEx(15, 100, l); }},
      {"OpenDeviceBySN", [&f] { f.OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL); }},
      {"OpenDeviceByMAC", [&f] { f.OpenDeviceByMAC("00-1A-2B-00-00-01", QN_ACCESS_CONTROL); }},
      {"OpenDeviceByUserID", [&f] { f.OpenDeviceByUserID("Left", QN_ACCESS_CONTROL); }},
      {"OpenDeviceByIP", [&f] { f.OpenDeviceByIP("192.168.10.11", QN_ACCESS_CONTROL); }},
      {"GetAllInterfaceInfo", [&f] { VexaCPP::TList_Interface_vector l; f.GetAllInterfaceInfo(l); }},
      {"GetInterface", [&f] { f.GetInterface(1); }},
  };
}

// The calls carry plausible arguments, and each list is fresh and empty, so the missing
// initialisation is the thing left to refuse. The first loop runs on a factory that never had
// Init, the second on one that was shut down, and both must give -13.
TEST_F(FactoryInit, EveryEntryRefusesBeforeInitAndAfterUninit) {
  for (const auto& [szName, call] : GuardedCalls()) {
    std::string strText;
    EXPECT_EQ(CodeOf(call, &strText), -13) << szName;
    EXPECT_EQ(strText, "Not init API") << szName;
  }
  Start();
  Factory().Uninit();
  for (const auto& [szName, call] : GuardedCalls()) EXPECT_EQ(CodeOf(call), -13) << szName;
}

// Uninit without a preceding Init and a second Init on a running factory both have to succeed
// quietly. The count of 3 after the repeated Init shows that the cameras are not listed twice.
TEST_F(FactoryInit, RepeatedInitAndUninitStartTheProducersAgain) {
  EXPECT_EQ(CodeOf([] { CQNFactory::GetInstance().Uninit(); }), 0);
  EXPECT_FALSE(CTLManager::GetInstance()->IsInitialized());
  Start();
  EXPECT_EQ(CodeOf([] { CQNFactory::GetInstance().Init(); }), 0);
  EXPECT_EQ(Update().size(), 3u);
  Factory().Uninit();
  EXPECT_FALSE(CTLManager::GetInstance()->IsInitialized());
  // Init is called directly instead of Start because the producer list and the environment set by
  // Start stay in force until TearDown.
  Factory().Init();
  EXPECT_EQ(Update().size(), 3u);
}

// Mode 2 is chosen only when the text equals "1". The cases with a space before or after it and
// "11" show that the text is neither trimmed, matched by its prefix nor read as a number; they all
// give mode 1.
TEST_F(FactoryInit, ExceptionTextModeIsDetailedOnlyForExactlyOne) {
  const struct {
    const char* szText;
    int nMode;
  } cases[] = {{"1", 2}, {"0", 1}, {" 1", 1}, {"11", 1}, {"1 ", 1}};
  for (const auto& c : cases) {
    // The override has to be in place before Start, whose Init applies it. The Uninit at the end
    // of each round lets the next round initialise afresh with its own text.
    vexa::platform::OverrideStringResource(103, std::string(c.szText));
    Start();
    EXPECT_EQ(GetExceptionTextMode(), c.nMode) << '"' << c.szText << '"';
    Factory().Uninit();
  }
}

TEST_F(FactoryInit, TraceLinesAreShownOnlyForExactlyOne) {
  const struct {
    const char* szText;
    bool bShown;
  } cases[] = {{"1", true}, {"0", false}, {" 1", false}, {"11", false}};
  for (const auto& c : cases) {
    std::vector<std::string> vecLines;
    // The sink holds a reference to vecLines, which lives for one round only. It must therefore be
    // replaced by an empty one before the round ends, and only after Uninit, so that shutdown
    // traces still have somewhere to go.
    vexa::platform::SetDebugOutputSink([&vecLines](const std::string& s) { vecLines.push_back(s); });
    vexa::platform::OverrideStringResource(102, std::string(c.szText));
    Start();
    QN_TRACE("probe", "FactoryInit::Trace");
    Factory().Uninit();
    vexa::platform::SetDebugOutputSink({});
    // Only the function name and the text are searched for, since a trace line also carries other
    // parts and start-up or shutdown may add lines of their own.
    const bool bShown = std::any_of(vecLines.begin(), vecLines.end(), [](const std::string& s) {
      return s.find("'FactoryInit::Trace':probe") != std::string::npos;
    });
    EXPECT_EQ(bShown, c.bShown) << '"' << c.szText << '"';
  }
}

TEST_F(FactoryInit, AFailedStartUpLeavesTheFactoryRestartable) {
  const struct {
    unsigned nId;
    std::string strValue;
    int nCode;
  } cases[] = {
      {101, "", -1},            // no producer list at all
      {103, "", -1},            // an empty mode text
      {104, "\xff\xfe", -1},    // logger name not text: fails after the registry started
      {101, "Missing.cti", -2}, // the registry finds no producer
  };
  for (const auto& c : cases) {
    // A valid producer list is set first, so that in the 103 and 104 rows the resource under test
    // is the only bad one. In the 101 rows the next line replaces it.
    vexa::platform::OverrideStringResource(101, std::string("VexaSimCam.cti"));
    vexa::platform::OverrideStringResource(c.nId, c.strValue);
    std::string strText;
    // Start cannot be used here: it would set resource 101 again and so undo the bad value of the
    // 101 rows.
    EXPECT_EQ(CodeOf([] { CQNFactory::GetInstance().Init(); }, &strText), c.nCode)
        << c.nId << ": " << strText;
    EXPECT_FALSE(CTLManager::GetInstance()->IsInitialized()) << c.nId;
    EXPECT_EQ(CodeOf([] { CQNFactory::GetInstance().GetInterface(1); }), -13);
    // The bad value has to be dropped before Start, which overrides only resource 101; a bad 103
    // or 104 would otherwise make the second start-up fail too.
    vexa::platform::ResetStringResources();
    Start();
    EXPECT_EQ(Update().size(), 3u) << c.nId;
    Factory().Uninit();
  }
}

TEST_F(FactoryInit, RacingFirstInitsBothSucceed) {
  vexa::platform::OverrideStringResource(101, std::string("VexaSimCam.cti"));
  // The codes begin at 1, which is not the success value 0, so a thread that never stored its
  // result would fail the check.
  std::vector<int> vecCodes(4, 1);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < vecCodes.size(); ++i) {
    threads.emplace_back(
        [&vecCodes, i] { vecCodes[i] = CodeOf([] { CQNFactory::GetInstance().Init(); }); });
  }
  for (auto& t : threads) t.join();
  for (int nCode : vecCodes) EXPECT_EQ(nCode, 0);
  // Four threads called Init, yet the three cameras are listed once each, so the producers were
  // not registered once per call.
  EXPECT_EQ(Update().size(), 3u);
}

}  // namespace
