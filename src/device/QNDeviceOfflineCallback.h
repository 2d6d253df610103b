#pragma once
// CQNDeviceOfflineCallback: the adapter between the device's offline event and the host's
// IDeviceOfflineCallbackHandler. Nothing the handler throws reaches the offline thread.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IDeviceOfflineCallback.h"
#include "IDeviceOfflineCallbackHandler.h"

// The handler calls of one device in progress, so that a close on another thread returns only
// after them (the host may free its handler then). Shared with the adapters: it outlives the
// device object when a handler closes its own device.
class COfflineCallGate {
 public:
  void Enter();
  void Leave();
  bool IsInsideOnThisThread();
  // Waits for the calls running on other threads at most nTimeoutMs; false when some still run.
  bool WaitOthers(std::uint64_t nTimeoutMs);

 private:
  std::mutex m_mtx;  // leaf
  std::condition_variable m_cv;
  std::vector<std::thread::id> m_vecRunning;
};

class CQNDeviceOfflineCallback : public IDeviceOfflineCallback {
 public:
  CQNDeviceOfflineCallback(void* pUserParam, IDeviceOfflineCallbackHandler* pHandler, std::string strDeviceID,
                           std::shared_ptr<COfflineCallGate> pGate)
      : m_pUserParam(pUserParam), m_pHandler(pHandler), m_strDeviceID(std::move(strDeviceID)), m_pGate(std::move(pGate)) {}

  IDeviceOfflineCallback* Clone() const override;
  void DoOnDeviceOfflineCallback() override;

 private:
  void* m_pUserParam;
  IDeviceOfflineCallbackHandler* m_pHandler;
  std::string m_strDeviceID;
  std::shared_ptr<COfflineCallGate> m_pGate;
};
