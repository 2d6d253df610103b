/*
 * Starts, joins and frees worker threads, and keeps a stop signal as an event paired with a count
 * of its requests.
 */
#include "HelperSync.h"

#include <new>

void DeleteThreadHandle(CThreadHandle* pHandle) {
  if (pHandle == nullptr) return;
  if (pHandle->hThread) {
    pHandle->hThread->Join();
    pHandle->hThread.reset();
    pHandle->nThreadId = 0;
  }
  delete pHandle;
}

bool StartThreadHandle(CThreadHandle& handle, std::function<void()> body,
                       vexa::platform::ThreadPriority ePriority) {
  auto hThread = vexa::platform::Thread::CreateSuspended(std::move(body));
  if (!hThread) return false;
  hThread->SetPriority(ePriority);
  // The id is stored before the thread runs, so the body can read it; hThread is filled in only
  // after the resume.
  handle.nThreadId = hThread->Id();
  hThread->Resume();
  handle.hThread = std::move(hThread);
  return true;
}

CCountedEvent::CCountedEvent() : m_hEvent(new (std::nothrow) vexa::platform::AutoResetEvent()) {}

void CCountedEvent::Set() {
  {
    CScopedLock lock(m_cs);
    ++m_nCount;
  }
  if (m_hEvent) m_hEvent->Set();
}

bool CCountedEvent::TryTake() {
  {
    CScopedLock lock(m_cs);
    if (m_nCount > 0) --m_nCount;
  }
  return m_hEvent && m_hEvent->Wait(0);
}

void CCountedEvent::Reset() {
  if (!m_hEvent) return;
  CScopedLock lock(m_cs);
  while (m_nCount > 0) {
    // Several requests can share one signal, so the timeout keeps the loop from hanging on the
    // others.
    m_hEvent->Wait(1);
    --m_nCount;
  }
}

std::uint32_t CCountedEvent::GetCount() {
  CScopedLock lock(m_cs);
  return m_nCount;
}
