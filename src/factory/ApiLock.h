#pragma once
// CApiLock: the factory's update lock (Init, Uninit, the producers' restart, the device-list
// updates, the action commands and the IP tools). Re-entrant for its holder.
//
// Uninit and the producers' restart close devices while they hold it, and a device's close
// waits for the library's callback threads (an offline pass, a capture callback, a call in
// progress). A callback thread that asks for the lock then would wait for the thread that
// waits for it: it is refused instead (CInvalidCallError), also when it was already waiting
// when the closing began. Every other caller waits for the holder, whose work is bounded.
// Lock order and the callback rule: src/LOCKS.md.
#include <condition_variable>
#include <mutex>
#include <thread>

class CApiLock {
 public:
  CApiLock() = default;
  CApiLock(const CApiLock&) = delete;
  CApiLock& operator=(const CApiLock&) = delete;

  // bCallbackThread: the caller runs on a thread that a device close may wait for. Throws
  // CInvalidCallError "Can't close device in event callback" (szFunction) when refused.
  void Lock(bool bCallbackThread, const char* szFunction);
  void Unlock();
  // The holder marks the span in which it closes devices (counted, so it nests).
  void BeginClosingDevices();
  void EndClosingDevices();

 private:
  std::mutex m_mtx;
  std::condition_variable m_cv;
  std::thread::id m_owner;
  int m_nDepth = 0;
  int m_nClosing = 0;
};

// Holds the lock for a scope.
class CApiLockGuard {
 public:
  CApiLockGuard(CApiLock& lock, bool bCallbackThread, const char* szFunction) : m_lock(lock) {
    m_lock.Lock(bCallbackThread, szFunction);
  }
  ~CApiLockGuard() { m_lock.Unlock(); }
  CApiLockGuard(const CApiLockGuard&) = delete;
  CApiLockGuard& operator=(const CApiLockGuard&) = delete;

 private:
  CApiLock& m_lock;
};

// Marks a closing span of the holder for a scope.
class CClosingDevicesScope {
 public:
  explicit CClosingDevicesScope(CApiLock& lock) : m_lock(lock) { m_lock.BeginClosingDevices(); }
  ~CClosingDevicesScope() { m_lock.EndClosingDevices(); }
  CClosingDevicesScope(const CClosingDevicesScope&) = delete;
  CClosingDevicesScope& operator=(const CClosingDevicesScope&) = delete;

 private:
  CApiLock& m_lock;
};
