/*
 * Keeps the lock as an owner, a depth and a closing count under a mutex that is held only briefly,
 * while blocked callers sleep on the condition variable until the depth is back at zero.
 */
#include "ApiLock.h"

#include "QnException.h"

void CApiLock::Lock(bool bCallbackThread, const char* szFunction) {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(m_mtx);
  if (m_nDepth > 0 && m_owner == self) {
    ++m_nDepth;
    return;
  }
  m_cv.wait(lock, [&] { return m_nDepth == 0 || (bCallbackThread && m_nClosing > 0); });
  // Still held after the wait means the refusal condition ended it, not a free lock.
  if (m_nDepth != 0) {
    lock.unlock();
    QN_THROW(CInvalidCallError, "Can't close device in event callback", szFunction);
  }
  m_owner = self;
  m_nDepth = 1;
}

void CApiLock::Unlock() {
  std::lock_guard<std::mutex> lock(m_mtx);
  if (--m_nDepth == 0) {
    m_owner = std::thread::id();
    m_cv.notify_all();
  }
}

void CApiLock::BeginClosingDevices() {
  std::lock_guard<std::mutex> lock(m_mtx);
  ++m_nClosing;
  m_cv.notify_all();  // waiting callback threads give up now
}

void CApiLock::EndClosingDevices() {
  std::lock_guard<std::mutex> lock(m_mtx);
  --m_nClosing;
}
