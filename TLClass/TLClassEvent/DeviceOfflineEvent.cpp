#include "DeviceOfflineEvent.h"

#include <algorithm>

#include <GenICam/GCException.h>

#include "DebugTrace.h"
#include "Log.h"
#include "QnException.h"

namespace {
constexpr const char* kRefusal = "Can't register offline callback in callback";
constexpr const char* kThreadFunction = "CDeviceOfflineEvent::__OnThreadGetDeviceOfflineEvent";
}  // namespace

CDeviceOfflineEvent::CDeviceOfflineEvent(CGenTLLib* pLib) : m_nativeEvent(pLib) {}

CDeviceOfflineEvent::~CDeviceOfflineEvent() {
  UnRegisterAllDeviceOfflineCallback();
  ShutDown();
  std::unique_ptr<vexa::platform::Thread> hThread;
  {
    CScopedLock control(m_csControl);
    if (!m_thread.hThread) return;
    if (vexa::platform::CurrentThreadId() == m_thread.nThreadId) {
      // Destroyed from inside a callback: the thread cannot join itself. It leaves as soon as
      // the callback returns, without touching this object; its small record is given up.
      m_pAlive->store(false);
      (void)m_thread.hThread.release();
      QN_TRACE("Offline event destroyed on its own thread", "CDeviceOfflineEvent::~CDeviceOfflineEvent");
      return;
    }
    hThread = std::move(m_thread.hThread);
  }
  hThread->Join();  // waits, without a lock, for a pass that is still calling back
}

IDeviceOfflineCallback* CDeviceOfflineEvent::RegisterDeviceOfflineCallback(IDeviceOfflineCallback* pCallback,
                                                                          const std::string& strDeviceID) {
  if (pCallback == nullptr) {
    QN_THROW(CInvalidParameterError, "NULL Pointer", "CDeviceOfflineEvent::RegisterDeviceOfflineCallback");
  }
  CScopedLock lock(m_csList);
  if (m_bDispatching) __RefuseDuringPass(strDeviceID, "CDeviceOfflineEvent::RegisterDeviceOfflineCallback");
  CallbackPtr pClone(pCallback->Clone());
  if (!pClone) QN_THROW(CUnexpectedError, "NULL pointer dereferenced", "CDeviceOfflineEvent::RegisterDeviceOfflineCallback");
  m_vecCallbacks.push_back(pClone);
  return pClone.get();
}

IDeviceOfflineCallback* CDeviceOfflineEvent::RegisterDeviceOfflineCallback(IDeviceOfflineCallback* pCallback,
                                                                          PORT_HANDLE hPort,
                                                                          const std::string& strDeviceID) {
  CScopedLock control(m_csControl);
  {
    // Refused before the producer is touched: a pass may run after a shutdown.
    CScopedLock list(m_csList);
    if (m_bDispatching) __RefuseDuringPass(strDeviceID, "CDeviceOfflineEvent::RegisterDeviceOfflineCallback");
  }
  const bool bFirst = !m_bEventRegistered;
  try {
    if (bFirst) RegisterDeviceOfflineEvent(hPort, strDeviceID);
    StartGetDeviceOfflineEventThread();
    return RegisterDeviceOfflineCallback(pCallback, strDeviceID);
  } catch (...) {
    // Only the first registration set the event up; later ones must not take it away from
    // the callbacks already registered.
    if (bFirst) ShutDown();
    throw;
  }
}

void CDeviceOfflineEvent::UnRegisterDeviceOfflineCallback(void* hCallback, const std::string& strDeviceID) {
  CallbackPtr pRemoved;  // deleted after the lock is left
  CScopedLock lock(m_csList);
  if (m_bDispatching) __RefuseDuringPass(strDeviceID, "CDeviceOfflineEvent::UnRegisterDeviceOfflineCallback");
  auto it = std::find_if(m_vecCallbacks.begin(), m_vecCallbacks.end(),
                         [hCallback](const CallbackPtr& p) { return p.get() == hCallback; });
  if (it == m_vecCallbacks.end()) return;
  pRemoved = *it;
  m_vecCallbacks.erase(it);
}

void CDeviceOfflineEvent::UnRegisterAllDeviceOfflineCallback() {
  std::vector<CallbackPtr> vecRemoved;
  CScopedLock lock(m_csList);
  vecRemoved.swap(m_vecCallbacks);
}

void CDeviceOfflineEvent::__RefuseDuringPass(const std::string& strDeviceID, const char* szFunction) {
  QN_LOG_ERROR(strDeviceID.c_str(), "[%s]", kRefusal);
  QN_THROW(CInvalidCallError, kRefusal, szFunction);
}

void CDeviceOfflineEvent::RegisterDeviceOfflineEvent(PORT_HANDLE hPort, const std::string& strDeviceID) {
  CScopedLock control(m_csControl);
  if (m_bEventRegistered) return;
  m_nativeEvent.RegisterDeviceOfflineEvent(hPort, strDeviceID);
  m_bEventRegistered = true;
}

bool CDeviceOfflineEvent::IsEventRegistered() {
  CScopedLock control(m_csControl);
  return m_bEventRegistered;
}

void CDeviceOfflineEvent::StartGetDeviceOfflineEventThread() {
  CScopedLock control(m_csControl);
  if (m_thread.hThread || m_nativeEvent.GetEventHandle() == nullptr) return;
  {
    CScopedLock flag(m_csFlag);
    m_bShutDown = false;
  }
  std::shared_ptr<std::atomic<bool>> pAlive = m_pAlive;
  const bool bStarted = StartThreadHandle(
      m_thread, [this, pAlive] { __OnThreadGetDeviceOfflineEvent(pAlive); },
      vexa::platform::ThreadPriority::TimeCritical);
  if (!bStarted) {
    QN_THROW(CUnexpectedError, "Failed to start __OnThreadGetDeviceOfflineEvent",
             "CDeviceOfflineEvent::StartGetDeviceOfflineEventThread");
  }
  m_nThreadId = m_thread.nThreadId;
}

void CDeviceOfflineEvent::ShutDown() {
  CScopedLock control(m_csControl);
  {
    CScopedLock flag(m_csFlag);
    m_bShutDown = true;  // an event that fires from now on calls nobody
    m_bOffline = false;
  }
  if (m_thread.hThread) m_nativeEvent.EventKill();
  if (m_bEventRegistered) {
    m_nativeEvent.UnRegisterDeviceOfflineEvent();
    m_bEventRegistered = false;
  }
  __JoinThread();
}

// Joins a thread that waits or has ended; one that is calling back (or is this thread) is
// left to end by itself.
void CDeviceOfflineEvent::__JoinThread() noexcept {
  if (!m_thread.hThread) return;
  {
    CScopedLock flag(m_csFlag);
    CScopedLock list(m_csList);
    if (m_bDispatching && !m_thread.hThread->HasEnded()) return;
  }
  if (vexa::platform::CurrentThreadId() == m_thread.nThreadId) return;
  m_thread.hThread->Join();
  m_thread.hThread.reset();
  m_thread.nThreadId = 0;
  m_nThreadId = 0;
}

bool CDeviceOfflineEvent::IsThreadRunning() const {
  CScopedLock control(m_csControl);
  return m_thread.hThread && !m_thread.hThread->HasEnded();
}

bool CDeviceOfflineEvent::IsOffline() {
  CScopedLock flag(m_csFlag);
  return m_bOffline;
}

void CDeviceOfflineEvent::__OnThreadGetDeviceOfflineEvent(const std::shared_ptr<std::atomic<bool>>& pAlive) {
  // Killed at close or failed: nobody is called.
  if (m_nativeEvent.GetOfflineEvent() == GC_ERR_SUCCESS && __BeginPass()) {
    if (!__CallCallbacks(pAlive)) return;
    CScopedLock list(m_csList);
    m_bDispatching = false;
  }
  // No callback runs on this thread any more; its id may be given to another thread.
  m_nThreadId = 0;
}

// Marks the device offline and the pass as running, unless the detection was shut down.
bool CDeviceOfflineEvent::__BeginPass() {
  CScopedLock flag(m_csFlag);
  if (m_bShutDown) return false;
  m_bOffline = true;
  CScopedLock list(m_csList);
  m_bDispatching = true;
  return true;
}

// Calls the callbacks registered when the pass began, skipping those removed meanwhile. False
// when the object was destroyed by a callback.
bool CDeviceOfflineEvent::__CallCallbacks(const std::shared_ptr<std::atomic<bool>>& pAlive) {
  std::vector<CallbackPtr> vecPass;
  {
    CScopedLock list(m_csList);
    vecPass = m_vecCallbacks;
  }
  for (const CallbackPtr& pCallback : vecPass) {
    if (!__IsRegistered(pCallback)) continue;
    bool bFailed = true;
    try {
      pCallback->DoOnDeviceOfflineCallback();
      bFailed = false;
    } catch (const std::exception& e) {
      QN_TRACE(e.what(), kThreadFunction);
    } catch (const GenICam::GenericException& e) {
      QN_TRACE(e.what(), kThreadFunction);
    } catch (...) {
      QN_TRACE("{UnKnown Exception}", kThreadFunction);
    }
    if (!pAlive->load()) return false;
    if (bFailed) break;
  }
  return true;
}

bool CDeviceOfflineEvent::__IsRegistered(const CallbackPtr& pCallback) {
  CScopedLock list(m_csList);
  return std::find(m_vecCallbacks.begin(), m_vecCallbacks.end(), pCallback) != m_vecCallbacks.end();
}
