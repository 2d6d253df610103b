#include "DeviceOfflineEvent.h"

#include <algorithm>

#include <GenICam/GCException.h>

#include "DebugTrace.h"
#include "Log.h"
#include "QnException.h"

namespace {
constexpr const char* kRegisterRefusal = "Can't register offline callback in callback";
constexpr const char* kUnregisterRefusal = "Can't unregister offline callback in callback";
constexpr const char* kThreadFunction = "CDeviceOfflineEvent::__OnThreadGetDeviceOfflineEvent";
thread_local bool t_bInPass = false;

// Marks the calling thread as running a pass for a scope.
class CPassMark {
 public:
  CPassMark() { t_bInPass = true; }
  ~CPassMark() { t_bInPass = false; }
  CPassMark(const CPassMark&) = delete;
  CPassMark& operator=(const CPassMark&) = delete;
};
}  // namespace

bool CDeviceOfflineEvent::IsCallerInPass() { return t_bInPass; }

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
  if (__IsPassOfAnotherThread()) __RefuseDuringPass(strDeviceID, "CDeviceOfflineEvent::RegisterDeviceOfflineCallback", kRegisterRefusal);
  CallbackPtr pClone(pCallback->Clone());
  if (!pClone) QN_THROW(CUnexpectedError, "NULL pointer dereferenced", "CDeviceOfflineEvent::RegisterDeviceOfflineCallback");
  m_vecCallbacks.push_back(pClone);
  return pClone.get();
}

IDeviceOfflineCallback* CDeviceOfflineEvent::RegisterDeviceOfflineCallback(IDeviceOfflineCallback* pCallback,
                                                                          PORT_HANDLE hPort,
                                                                          const std::string& strDeviceID) {
  bool bFirst = false;
  try {
    CScopedLock control(m_csControl);
    {
      // Refused before the producer is touched: a pass may run after a shutdown.
      CScopedLock list(m_csList);
      if (__IsPassOfAnotherThread()) __RefuseDuringPass(strDeviceID, "CDeviceOfflineEvent::RegisterDeviceOfflineCallback", kRegisterRefusal);
    }
    bFirst = !m_bEventRegistered;
    if (bFirst) RegisterDeviceOfflineEvent(hPort, strDeviceID);
    StartGetDeviceOfflineEventThread();
    return RegisterDeviceOfflineCallback(pCallback, strDeviceID);
  } catch (...) {
    // Only the first registration set the event up; later ones must not take it away from
    // the callbacks already registered. Undone without the control lock, which a shutdown
    // takes only after its own.
    if (bFirst) ShutDown();
    throw;
  }
}

void CDeviceOfflineEvent::UnRegisterDeviceOfflineCallback(void* hCallback, const std::string& strDeviceID) {
  CallbackPtr pRemoved;  // deleted after the lock is left; a running clone lives until its call returns
  CScopedLock lock(m_csList);
  if (__IsPassOfAnotherThread()) __RefuseDuringPass(strDeviceID, "CDeviceOfflineEvent::UnRegisterDeviceOfflineCallback", kUnregisterRefusal);
  auto it = std::find_if(m_vecCallbacks.begin(), m_vecCallbacks.end(),
                         [hCallback](const CallbackPtr& p) { return p.get() == hCallback; });
  if (it == m_vecCallbacks.end()) return;
  pRemoved = *it;
  m_vecCallbacks.erase(it);
}

void CDeviceOfflineEvent::UnRegisterAllDeviceOfflineCallback() {
  std::vector<CallbackPtr> vecRemoved;
  CScopedLock lock(m_csList);
  // Another thread waits for a running pass, which so calls every callback it started with.
  m_cvPassEnded.wait(m_csList, [this] { return !__IsPassOfAnotherThread(); });
  vecRemoved.swap(m_vecCallbacks);
}

bool CDeviceOfflineEvent::__IsPassOfAnotherThread() const {
  return m_bDispatching && m_nPassThread != vexa::platform::CurrentThreadId();
}

void CDeviceOfflineEvent::__RefuseDuringPass(const std::string& strDeviceID, const char* szFunction,
                                             const char* szRefusal) {
  QN_LOG_ERROR(strDeviceID.c_str(), "[%s]", szRefusal);
  QN_THROW(CInvalidCallError, szRefusal, szFunction);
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
  vexa::platform::Thread* pThread = nullptr;
  {
    CScopedLock control(m_csControl);
    {
      CScopedLock flag(m_csFlag);
      m_bShutDown = true;  // an event that fires from now on calls nobody
      m_bOffline = false;
    }
    if (m_thread.hThread && vexa::platform::CurrentThreadId() == m_thread.nThreadId) {
      // Called back on the offline thread: it has left the producer's wait for good, and it
      // cannot wait for itself; it ends once the callback returns.
      __UnRegisterProducerEvent();
      return;
    }
  }
  CScopedLock serial(m_csShutDown);  // one waiting shutdown at a time, so the record stays
  {
    CScopedLock control(m_csControl);
    if (m_thread.hThread) {
      m_nativeEvent.EventKill();
      pThread = m_thread.hThread.get();
    }
  }
  // No lock while waiting: a running callback may still call into this object. The producer's
  // event is unregistered only after the thread has left its wait, since a producer may free
  // the event object there.
  if (pThread != nullptr) pThread->Wait(vexa::platform::kInfinite);
  CScopedLock control(m_csControl);
  __UnRegisterProducerEvent();
  __JoinThread();
}

void CDeviceOfflineEvent::__UnRegisterProducerEvent() {
  if (!m_bEventRegistered) return;
  m_nativeEvent.UnRegisterDeviceOfflineEvent();
  m_bEventRegistered = false;
}

// Joins an ended thread; nothing on the thread itself.
void CDeviceOfflineEvent::__JoinThread() noexcept {
  if (!m_thread.hThread) return;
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
  const GC_ERROR nStatus = m_nativeEvent.GetOfflineEvent([this] {
    CScopedLock flag(m_csFlag);
    return m_bShutDown;
  });
  if (nStatus == GC_ERR_SUCCESS && __BeginPass()) {
    if (!__CallCallbacks(pAlive)) return;
    CScopedLock list(m_csList);
    m_bDispatching = false;
    m_nPassThread = 0;
    m_cvPassEnded.notify_all();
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
  m_nPassThread = vexa::platform::CurrentThreadId();
  return true;
}

// Calls the registered callbacks in order, the list read again before each call: other threads
// cannot change it meanwhile, but a callback may on this thread. False when the object was
// destroyed by a callback.
bool CDeviceOfflineEvent::__CallCallbacks(const std::shared_ptr<std::atomic<bool>>& pAlive) {
  const CPassMark mark;
  for (size_t i = 0;; ++i) {
    CallbackPtr pCallback;  // keeps a clone that is removed during its own call
    {
      CScopedLock list(m_csList);
      if (i >= m_vecCallbacks.size()) return true;
      pCallback = m_vecCallbacks[i];
    }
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
    if (bFailed) return true;
  }
}
