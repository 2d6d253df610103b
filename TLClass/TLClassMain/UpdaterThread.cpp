#include "UpdaterThread.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include <GenICam/GCException.h>

#include "DebugTrace.h"
#include "platform/Clock.h"

namespace {

bool StartNormalPriorityThread(CThreadHandle& handle, std::function<void()> body) {
  return StartThreadHandle(handle, std::move(body), vexa::platform::ThreadPriority::Normal);
}

std::atomic<WorkerThreadStarter> g_pfnStarter{&StartNormalPriorityThread};

// Workers whose owner stopped waiting for them. Never destroyed: a worker may still run when
// the process ends.
struct SAbandoned {
  std::mutex mtx;
  std::vector<CThreadHandlePtr> threads;
};
SAbandoned& Abandoned() {
  static auto* s_pAbandoned = new SAbandoned;
  return *s_pAbandoned;
}

}  // namespace

size_t ReapAbandonedWorkerThreads() {
  std::vector<CThreadHandlePtr> vecEnded;  // joined after the lock is left
  SAbandoned& abandoned = Abandoned();
  std::lock_guard<std::mutex> lock(abandoned.mtx);
  for (auto it = abandoned.threads.begin(); it != abandoned.threads.end();) {
    if (IsWorkerThreadRunning(**it)) {
      ++it;
    } else {
      vecEnded.push_back(std::move(*it));
      it = abandoned.threads.erase(it);
    }
  }
  return abandoned.threads.size();
}

void CWorkerThread::Abandon() {
  if (!IsRunning()) {
    Join();
    return;
  }
  ReapAbandonedWorkerThreads();
  SAbandoned& abandoned = Abandoned();
  std::lock_guard<std::mutex> lock(abandoned.mtx);
  abandoned.threads.push_back(std::move(m_pThread));
}

bool StartWorkerThread(CThreadHandle& handle, std::function<void()> body) {
  return g_pfnStarter.load()(handle, std::move(body));
}

WorkerThreadStarter SetWorkerThreadStarter(WorkerThreadStarter pfnStarter) {
  return g_pfnStarter.exchange(pfnStarter != nullptr ? pfnStarter : &StartNormalPriorityThread);
}

bool IsWorkerThreadRunning(const CThreadHandle& handle) {
  return handle.hThread != nullptr && !handle.hThread->HasEnded();
}

bool CWorkerThread::Start(std::function<void()> body) {
  m_pThread.reset(new CThreadHandle);
  return StartWorkerThread(*m_pThread, std::move(body));
}

bool PollUntil(const std::function<bool()>& condition, uint64_t nLimitMs) {
  using vexa::platform::PerformanceCounter;
  using vexa::platform::PerformanceFrequency;
  const double dLimitMs = static_cast<double>(nLimitMs);
  const int64_t nStart = PerformanceCounter();
  if (condition()) return true;
  for (;;) {
    const double dElapsedMs =
        static_cast<double>(PerformanceCounter() - nStart) * 1000.0 / static_cast<double>(PerformanceFrequency());
    if (dElapsedMs > dLimitMs) return false;
    vexa::platform::SleepMilliseconds(1);
    if (condition()) return true;
  }
}

bool TraceExceptions(const std::function<void()>& fn) {
  try {
    fn();
    return true;
  } catch (const std::exception& e) {
    CDebugTrace::GetInstance()->Write(e.what());
  } catch (const GenICam::GenericException& e) {
    CDebugTrace::GetInstance()->Write(e.what());
  }
  return false;
}
