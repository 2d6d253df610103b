/*
 * Forwards a device's offline event to the host's handler and records which threads are inside
 * such a call. DoOnDeviceOfflineCallback enters the gate before the handler runs and leaves it on
 * return or throw. The device's close asks the same gate whether it is itself inside a handler,
 * and if not waits for the others. Clones share the gate, so calls made through different copies
 * are counted together.
 */
#include "QNDeviceOfflineCallback.h"

#include "DebugTrace.h"
#include "Log.h"

#include <algorithm>
#include <chrono>

void COfflineCallGate::Enter() {
  std::lock_guard<std::mutex> lock(m_mtx);
  m_vecRunning.push_back(std::this_thread::get_id());
}

// Takes out one entry, not all of this thread's, so an outer nested call stays counted until it
// leaves too.
void COfflineCallGate::Leave() {
  {
    std::lock_guard<std::mutex> lock(m_mtx);
    const auto it = std::find(m_vecRunning.begin(), m_vecRunning.end(), std::this_thread::get_id());
    if (it != m_vecRunning.end()) m_vecRunning.erase(it);
  }
  m_cv.notify_all();
}

bool COfflineCallGate::IsInsideOnThisThread() {
  std::lock_guard<std::mutex> lock(m_mtx);
  return std::find(m_vecRunning.begin(), m_vecRunning.end(), std::this_thread::get_id()) != m_vecRunning.end();
}

// The caller's own entries are ignored, so it cannot wait for itself, and an empty list passes at
// once. On time-out the result is the condition's last value.
bool COfflineCallGate::WaitOthers(std::uint64_t nTimeoutMs) {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(m_mtx);
  return m_cv.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), [&] {
    return std::all_of(m_vecRunning.begin(), m_vecRunning.end(), [&](std::thread::id id) { return id == self; });
  });
}

IDeviceOfflineCallback* CQNDeviceOfflineCallback::Clone() const {
  return new CQNDeviceOfflineCallback(m_pUserParam, m_pHandler, m_strDeviceID, m_pGate);
}

void CQNDeviceOfflineCallback::DoOnDeviceOfflineCallback() {
  static const char* const kFunction = "CQNDeviceOfflineCallback::DoOnDeviceOfflineCallback";
  struct CInside {
    COfflineCallGate* pGate;
    explicit CInside(COfflineCallGate* p) : pGate(p) {
      if (pGate != nullptr) pGate->Enter();
    }
    ~CInside() {
      if (pGate != nullptr) pGate->Leave();
    }
  } inside(m_pGate.get());
  try {
    if (m_pHandler != nullptr) m_pHandler->OnDeviceOfflineCallback(m_pUserParam);
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoOnDeviceOfflineCallback success!]");
  } catch (...) {
    // Building or writing the trace may throw as well, and that must not reach the offline thread
    // either.
    try {
      const std::string strText =
          FormatTraceMessage("DoOnDeviceOfflineCallback Exception", kFunction, kFunction, __LINE__);
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", strText.c_str());
      CDebugTrace::GetInstance()->Write(strText);
    } catch (...) {
    }
  }
}
