#pragma once
// The worker threads of discovery and action commands: started suspended, given normal
// priority, then resumed, and tested for their end without blocking.
//
// Thread-safety: a CThreadHandle belongs to the thread that started it (its owner starts,
// tests and joins it); the starter may be called from any thread.
#include <functional>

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

// Polls the condition every 1 ms, without a practical limit, until it holds; true then.
// false only after 18446744073709551615 ms.
bool PollUntil(const std::function<bool()>& condition);
