#include "UpdaterThread.h"

#include <atomic>
#include <cstdint>
#include <limits>

#include <GenICam/GCException.h>

#include "DebugTrace.h"
#include "platform/Clock.h"

namespace {

bool StartNormalPriorityThread(CThreadHandle& handle, std::function<void()> body) {
  return StartThreadHandle(handle, std::move(body), vexa::platform::ThreadPriority::Normal);
}

std::atomic<WorkerThreadStarter> g_pfnStarter{&StartNormalPriorityThread};

}  // namespace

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

bool PollUntil(const std::function<bool()>& condition) {
  using vexa::platform::PerformanceCounter;
  using vexa::platform::PerformanceFrequency;
  const double dLimitMs = static_cast<double>(std::numeric_limits<uint64_t>::max());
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
