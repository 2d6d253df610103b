// Offline callbacks for the tests: clones that log their calls into one shared record, and a
// gate that holds a callback inside its call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "IDeviceOfflineCallback.h"

// What the clones of one test callback share: the order of calls and an optional action.
struct CallLog {
  std::mutex lock;
  std::vector<std::string> calls;
  std::function<void(const std::string&)> onCall;
  void Add(const std::string& strName) {
    std::lock_guard<std::mutex> guard(lock);
    calls.push_back(strName);
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> guard(lock);
    return calls;
  }
};

class TestCallback : public IDeviceOfflineCallback {
 public:
  TestCallback(std::shared_ptr<CallLog> pLog, std::string strName, bool bThrowOnClone = false)
      : m_pLog(std::move(pLog)), m_strName(std::move(strName)), m_bThrowOnClone(bThrowOnClone) {}
  IDeviceOfflineCallback* Clone() const override {
    if (m_bThrowOnClone) throw std::runtime_error("clone refused");
    return new TestCallback(m_pLog, m_strName);
  }
  void DoOnDeviceOfflineCallback() override {
    if (m_pLog->onCall) m_pLog->onCall(m_strName);
    m_pLog->Add(m_strName);  // touches the clone after the action: a freed clone shows here
  }

 private:
  std::shared_ptr<CallLog> m_pLog;
  std::string m_strName;
  bool m_bThrowOnClone;
};

// Lets a test hold a callback inside its call until released. Both waits are bounded (30 s), so
// a fault fails the test instead of hanging it.
class Gate {
 public:
  void Enter() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_bEntered = true;
    m_changed.notify_all();
    m_changed.wait_for(guard, std::chrono::seconds(30), [this] { return m_bOpen; });
  }
  // false when no callback entered in time.
  bool WaitEntered() {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::seconds(30), [this] { return m_bEntered; });
  }
  void Open() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bOpen = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_bEntered = false;
  bool m_bOpen = false;
};
