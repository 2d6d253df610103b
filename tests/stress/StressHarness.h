#pragma once
// What every stress run shares: a watchdog that aborts a hung run with the operation each thread
// was in, the accounting of the codes the calls failed with, a run budget scaled for the
// sanitizer builds, and the simulated tree the runs open their cameras in.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "IQNFactory.h"
#include "NimbraException.h"
#include "SimCamControlLib.h"
#include "platform/ServiceControl.h"

namespace stress {

// How much slower the build runs, and how long each case of the table goes on, so that the
// whole program stays within a minute in every build.
#if defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 8;
constexpr int kCaseBudgetMs = 600;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 3;
constexpr int kCaseBudgetMs = 700;
#else
constexpr int kSlowdown = 1;
constexpr int kCaseBudgetMs = 900;
#endif

using Clock = std::chrono::steady_clock;

inline IQNFactory& Factory() { return IQNFactory::GetInstance(); }

inline SimCamControlLib& Sim() {
  // Never destroyed: the producer must not be unloaded while the program exits.
  static SimCamControlLib* s_pSim = new SimCamControlLib(std::string(VEXA_CTI_DIR) + "/VexaSimCam.cti");
  return *s_pSim;
}

inline void SetKillIgnored(bool bIgnored) {
  auto fn = reinterpret_cast<PSimCam_SetEventKillIgnored>(Sim().Symbol("SimCam_SetEventKillIgnored"));
  ASSERT_NE(fn, nullptr);
  fn(bIgnored ? 1 : 0);
}

// The serial numbers, MACs and IPs of the cameras below.
struct Camera {
  const char* szSerial;
  const char* szMac;
  const char* szIp;
};
constexpr Camera kCamA{"SA", "00-1A-2B-00-01-01", "10.0.0.21"};
constexpr Camera kCamB{"SB", "00-1A-2B-00-01-02", "10.0.0.22"};
constexpr Camera kCamC{"SC", "00-1A-2B-00-01-03", "10.0.0.23"};
constexpr Camera kCamD{"SD", "00-1A-2B-00-01-04", "10.0.0.24"};
constexpr Camera kCamE{"SE", "00-1A-2B-00-01-05", "10.0.0.25"};
constexpr Camera kCamSlow{"SF", "00-1A-2B-00-01-06", "10.0.0.26"};  // 5 frames a second: waits block

inline const char* TreeConfig() {
  return "[VexaSimCam.cti]\n"
         "system tltype=GEV\n"
         "interface id=NIC0 display=Front mac=00-0C-29-00-01-01 ip=10.0.0.1 mask=255.255.255.0 "
         "gateway=10.0.0.254\n"
         "device id=CAMA interfaces=NIC0 serial=SA width=64 height=32 pixelformat=Mono8 fps=0 "
         "mac=00-1A-2B-00-01-01 ip=10.0.0.21\n"
         "device id=CAMB interfaces=NIC0 serial=SB width=64 height=32 pixelformat=Mono8 fps=0 "
         "mac=00-1A-2B-00-01-02 ip=10.0.0.22\n"
         "device id=CAMC interfaces=NIC0 serial=SC width=64 height=32 pixelformat=Mono8 fps=500 "
         "mac=00-1A-2B-00-01-03 ip=10.0.0.23\n"
         "device id=CAMD interfaces=NIC0 serial=SD width=64 height=32 pixelformat=Mono8 fps=0 "
         "mac=00-1A-2B-00-01-04 ip=10.0.0.24\n"
         "device id=CAME interfaces=NIC0 serial=SE width=64 height=32 pixelformat=Mono8 fps=0 "
         "mac=00-1A-2B-00-01-05 ip=10.0.0.25\n"
         "device id=CAMF interfaces=NIC0 serial=SF width=64 height=32 pixelformat=Mono8 fps=5 "
         "mac=00-1A-2B-00-01-06 ip=10.0.0.26\n";
}

// Aborts the process when a run outlives its limit: prints the run, the operation every
// tracked thread is inside and, with VEXA_STRESS_GDB=1, every thread's stack.
class Watchdog {
 public:
  static constexpr int kSlots = 64;
  struct Slot {
    std::atomic<const char*> szRole{nullptr};
    std::atomic<const char*> szOp{nullptr};
  };

  Watchdog(std::string strName, std::chrono::milliseconds limit) : m_strName(std::move(strName)) {
    s_pCurrent = this;
    m_thread = std::thread([this, limit] {
      std::unique_lock<std::mutex> lock(m_lock);
      if (m_cv.wait_for(lock, limit, [this] { return m_bDone; })) return;
      Bark(limit);
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_bDone = true;
    }
    m_cv.notify_all();
    m_thread.join();
    s_pCurrent = nullptr;
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void SetRound(int nRound) { m_nRound = nRound; }
  static Watchdog* Current() { return s_pCurrent; }
  Slot* Claim(const char* szRole) {
    for (Slot& slot : m_slots) {
      const char* szFree = nullptr;
      if (slot.szRole.compare_exchange_strong(szFree, szRole)) return &slot;
    }
    return nullptr;
  }
  static void Release(Slot* pSlot) {
    if (pSlot == nullptr) return;
    pSlot->szOp = nullptr;
    pSlot->szRole = nullptr;
  }

 private:
  void Bark(std::chrono::milliseconds limit) {
    std::fprintf(stderr, "\nSTRESS WATCHDOG: %s hung (more than %lld ms, round %d); threads inside:\n",
                 m_strName.c_str(), static_cast<long long>(limit.count()), m_nRound.load());
    for (Slot& slot : m_slots) {
      const char* szRole = slot.szRole;
      if (szRole == nullptr) continue;
      const char* szOp = slot.szOp;
      std::fprintf(stderr, "  %-12s %s\n", szRole, szOp != nullptr ? szOp : "(between calls)");
    }
    const char* szGdb = std::getenv("VEXA_STRESS_GDB");
    if (szGdb != nullptr && std::string(szGdb) == "1") {
      const std::string strCommand = "gdb -p " + std::to_string(getpid()) +
                                     " -batch -ex 'thread apply all bt' 1>&2 2>/dev/null";
      if (std::system(strCommand.c_str()) != 0) std::fprintf(stderr, "  (gdb failed)\n");
    }
    std::fflush(stderr);
    std::abort();
  }

  inline static std::atomic<Watchdog*> s_pCurrent{nullptr};
  std::string m_strName;
  std::atomic<int> m_nRound{0};
  Slot m_slots[kSlots];
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_bDone = false;
  std::thread m_thread;
};

// The codes a run accepts and what its calls failed with. Any other code, any exception that is
// not a CNimbraException, is kept for the report.
class Ledger {
 public:
  explicit Ledger(std::set<int> accepted, bool bAcceptAll = false)
      : m_accepted(std::move(accepted)), m_bAcceptAll(bAcceptAll) {}

  // Runs fn; true when it returned normally.
  bool Call(const char* szOp, const std::function<void()>& fn) {
    try {
      fn();
      Count(szOp, 0);
      return true;
    } catch (const CNimbraException& e) {
      const int nCode = e.GetErrorCode();
      Count(szOp, nCode);
      if (!m_bAcceptAll && m_accepted.count(nCode) == 0 && !StaleRecord(szOp, nCode, e.what())) {
        Unexpected(szOp, "code " + std::to_string(nCode) + " " + e.what());
      }
    } catch (const std::exception& e) {
      Unexpected(szOp, std::string("not a CNimbraException: ") + e.what());
    } catch (...) {
      Unexpected(szOp, "not a CNimbraException: unknown exception");
    }
    return false;
  }
  // A code the run accepts from now on (an injected producer status).
  void Accept(int nCode) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_accepted.insert(nCode);
  }
  void Unexpected(const char* szOp, const std::string& strWhat) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_unexpected.size() < 20) m_unexpected.push_back(std::string(szOp) + ": " + strWhat);
    ++m_nUnexpected;
  }
  std::vector<std::string> UnexpectedLines() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_unexpected;
  }
  size_t UnexpectedCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nUnexpected;
  }
  // "op: code xN, ..." for the run's summary line.
  std::string Summary() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::string strText;
    for (const auto& [key, n] : m_counts) {
      if (!strText.empty()) strText += ", ";
      strText += key.first + (key.second == 0 ? std::string(" ok") : " " + std::to_string(key.second)) + " x" + std::to_string(n);
    }
    return strText;
  }

 private:
  // A DQBuf record whose acquisition ended under it: its QBuf may be refused in any way, and a
  // DQBuf meanwhile may find the pool of records empty (-1 with that text).
  static bool StaleRecord(const char* szOp, int nCode, const std::string& strText) {
    const std::string strOp = szOp;
    if (strOp == "QBuf") {
      return (nCode == -1 && strText == "{Can not queue a buffer before announcing it}") ||
             (nCode == -1006 && strText == "{unknown buffer handle}");
    }
    return strOp == "DQBuf" && nCode == -1 && strText == "{ImgData queue length is 0}";
  }
  void Count(const char* szOp, int nCode) {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_counts[{szOp, nCode}];
  }
  std::mutex m_lock;
  std::set<int> m_accepted;
  bool m_bAcceptAll;
  std::map<std::pair<std::string, int>, uint64_t> m_counts;
  std::vector<std::string> m_unexpected;
  size_t m_nUnexpected = 0;
};

// One thread of a run: its slot on the watchdog, and every call through the ledger named on it.
class Actor {
 public:
  Actor(Ledger& ledger, const char* szRole) : m_ledger(ledger) {
    if (Watchdog* p = Watchdog::Current()) m_pSlot = p->Claim(szRole);
  }
  ~Actor() { Watchdog::Release(m_pSlot); }
  Actor(const Actor&) = delete;
  Actor& operator=(const Actor&) = delete;

  bool Call(const char* szOp, const std::function<void()>& fn) {
    if (m_pSlot != nullptr) m_pSlot->szOp = szOp;
    const bool bOk = m_ledger.Call(szOp, fn);
    if (m_pSlot != nullptr) m_pSlot->szOp = nullptr;
    return bOk;
  }
  Ledger& Books() { return m_ledger; }

 private:
  Ledger& m_ledger;
  Watchdog::Slot* m_pSlot = nullptr;
};

// Threads of one round, joined on destruction.
class Crew {
 public:
  ~Crew() { Join(); }
  void Add(std::function<void()> fn) { m_threads.emplace_back(std::move(fn)); }
  void Join() {
    for (std::thread& t : m_threads) {
      if (t.joinable()) t.join();
    }
    m_threads.clear();
  }

 private:
  std::vector<std::thread> m_threads;
};

// The simulated tree of this process and a logging service the log-type calls can start.
class Tree {
 public:
  Tree() {
    setenv("GENICAM_GENTL64_PATH", VEXA_CTI_DIR, 0);  // direct runs get what CTest sets
    m_strDir = "/tmp/vexa-stress-" + std::to_string(getpid());
    m_strConfig = m_strDir + ".cfg";
    std::ofstream(m_strConfig) << TreeConfig();
    setenv("VEXA_SIMCAM_CONFIG", m_strConfig.c_str(), 1);
    setenv("ALLUSERSPROFILE", m_strDir.c_str(), 1);
    std::system(("mkdir -p '" + m_strDir + "/Nimbra/cfg/log'").c_str());
    std::ofstream properties(m_strDir + "/Nimbra/cfg/log/LogClientCfg.properties");
    properties << "log4cplus.rootLogger=TRACE, A\nlog4cplus.logger.A=TRACE, A\nlog4cplus.appender.A=log4cplus::NullAppender\n";
    for (int n = 1; n <= 6; ++n) properties << "log4cplus.appender.A.filters." << n << ".AcceptOnMatch=true\n";
    // Stopped until the first log-type call starts it.
    vexa::platform::SetServiceControlOverride({[this](const std::string&) { return m_bServiceRunning.load(); },
                                               [this](const std::string&) {
                                                 m_bServiceRunning = true;
                                                 return true;
                                               }});
    Sim().Reset();
  }
  ~Tree() {
    try {
      Factory().Uninit();
    } catch (const CNimbraException& e) {
      ADD_FAILURE() << "final Uninit: " << e.what();
    }
    Sim().Reset();
    vexa::platform::SetServiceControlOverride({});
    unsetenv("VEXA_SIMCAM_CONFIG");
    std::remove(m_strConfig.c_str());
    std::system(("rm -rf '" + m_strDir + "'").c_str());
  }
  const std::string& Dir() const { return m_strDir; }
  void StopService() { m_bServiceRunning = false; }

 private:
  std::string m_strDir;
  std::string m_strConfig;
  std::atomic<bool> m_bServiceRunning{false};
};

// Small random numbers for one thread.
class Dice {
 public:
  explicit Dice(uint64_t nSeed) : m_n(nSeed * 0x9E3779B97F4A7C15ULL + 1) {}
  uint64_t Next() {
    m_n ^= m_n << 13;
    m_n ^= m_n >> 7;
    m_n ^= m_n << 17;
    return m_n;
  }
  int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<uint64_t>(n)); }

 private:
  uint64_t m_n;
};

inline void SleepMs(int nMs) { std::this_thread::sleep_for(std::chrono::milliseconds(nMs)); }
inline void SleepUs(int nUs) { std::this_thread::sleep_for(std::chrono::microseconds(nUs)); }

}  // namespace stress
