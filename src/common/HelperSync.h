#pragma once
// Owners of the thread and lock resources used by the library's worker threads.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Event.h"
#include "platform/Lock.h"
#include "platform/Thread.h"

// A re-entrant lock: the holding thread may enter again (one Leave per Enter).
class CCriticalSection {
 public:
  CCriticalSection() = default;
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;

  void Enter() { m_cs.lock(); }
  void Leave() { m_cs.unlock(); }
  bool TryEnter() { return m_cs.try_lock(); }
  // Standard lockable names, for std::lock_guard and friends.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  vexa::platform::CriticalSection m_cs;
};

// Enters the section for its lifetime; a null section is not locked.
class CScopedLock {
 public:
  explicit CScopedLock(CCriticalSection* pcs) : m_pcs(pcs) {
    if (m_pcs != nullptr) m_pcs->Enter();
  }
  explicit CScopedLock(CCriticalSection& cs) : CScopedLock(&cs) {}
  ~CScopedLock() {
    if (m_pcs != nullptr) m_pcs->Leave();
  }
  CScopedLock(const CScopedLock&) = delete;
  CScopedLock& operator=(const CScopedLock&) = delete;

 private:
  CCriticalSection* m_pcs;
};

// A worker thread and its id; both empty until a thread is started.
struct CThreadHandle {
  std::unique_ptr<vexa::platform::Thread> hThread;
  std::uint32_t nThreadId = 0;
};

// Waits without limit for the held thread to end, then frees the record. Null is ignored.
void DeleteThreadHandle(CThreadHandle* pHandle);

struct CThreadHandleDeleter {
  void operator()(CThreadHandle* pHandle) const { DeleteThreadHandle(pHandle); }
};
using CThreadHandlePtr = std::unique_ptr<CThreadHandle, CThreadHandleDeleter>;

// Creates the thread suspended, sets its priority, resumes it and records it in the handle
// (which must hold no thread). false when the system could not create the thread.
bool StartThreadHandle(CThreadHandle& handle, std::function<void()> body,
                       vexa::platform::ThreadPriority ePriority);

// A stop signal that counts its requests, so a stop sent before the worker runs is not lost
// and stale ones can be drained before a restart. Thread-safe.
class CCountedEvent {
 public:
  CCountedEvent();
  CCountedEvent(const CCountedEvent&) = delete;
  CCountedEvent& operator=(const CCountedEvent&) = delete;

  // Adds one stop request and signals the event.
  void Set();
  // Takes one request when there is one; true when the event was signalled (the worker stops).
  bool TryTake();
  // Drains requests left from an earlier run (at most about 1 ms per pending request).
  void Reset();
  std::uint32_t GetCount();

 private:
  std::unique_ptr<vexa::platform::AutoResetEvent> m_hEvent;
  std::uint32_t m_nCount = 0;
  CCriticalSection m_cs;
};
