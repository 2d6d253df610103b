#pragma once
// The worker threads of discovery and action commands: started suspended, given normal
// priority, then resumed, and tested for their end without blocking; and the error policy of
// both: standard and GenApi exceptions become trace lines.
//
// Thread-safety: a CWorkerThread belongs to the thread that drives it (start, test, join);
// the starter may be called from any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

#include "HelperSync.h"

// Starts body on a new thread recorded in handle (which must hold none). false when the
// system refused the thread; handle then stays empty.
using WorkerThreadStarter = bool (*)(CThreadHandle& handle, std::function<void()> body);

bool StartWorkerThread(CThreadHandle& handle, std::function<void()> body);

// Replaces the starter behind StartWorkerThread, so tests can refuse threads; null restores
// the system's. Returns the previous one. Swap it only while no discovery or command runs.
WorkerThreadStarter SetWorkerThreadStarter(WorkerThreadStarter pfnStarter);

// true while the handle holds a thread whose body has not finished.
bool IsWorkerThreadRunning(const CThreadHandle& handle);

// One worker at a time: none, running, ended. The destructor waits without limit for it.
class CWorkerThread {
 public:
  CWorkerThread() = default;
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;

  bool IsRunning() const { return m_pThread && IsWorkerThreadRunning(*m_pThread); }
  // Starts body; call only when !IsRunning() (the ended thread is joined first). false when
  // the system refused the thread: nothing runs then, and IsRunning() stays false.
  bool Start(std::function<void()> body);
  // Waits without limit for the thread, if any.
  void Join() { m_pThread.reset(); }
  // Joins an ended thread; a running one is handed to the process-wide list of abandoned
  // workers, where it finishes on its own (its body must own everything it touches).
  void Abandon();

 private:
  CThreadHandlePtr m_pThread;
};

// Polls the condition every 1 ms until it holds (true) or nLimitMs have passed (false); the
// default is no practical limit.
bool PollUntil(const std::function<bool()>& condition,
               uint64_t nLimitMs = std::numeric_limits<uint64_t>::max());

// Joins the abandoned workers that have ended and returns how many still run. Thread-safe.
size_t ReapAbandonedWorkerThreads();

// Runs fn; a standard or GenApi exception is caught and its text written, unchanged, to the
// trace channel; false then. Other exceptions pass on.
bool TraceExceptions(const std::function<void()>& fn);
