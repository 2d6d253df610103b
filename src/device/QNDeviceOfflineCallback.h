#pragma once
// CQNDeviceOfflineCallback: the adapter between the device's offline event and the host's
// IDeviceOfflineCallbackHandler. Nothing the handler throws reaches the offline thread.
#include <string>

#include "IDeviceOfflineCallback.h"
#include "IDeviceOfflineCallbackHandler.h"

class CQNDeviceOfflineCallback : public IDeviceOfflineCallback {
 public:
  CQNDeviceOfflineCallback(void* pUserParam, IDeviceOfflineCallbackHandler* pHandler, std::string strDeviceID)
      : m_pUserParam(pUserParam), m_pHandler(pHandler), m_strDeviceID(std::move(strDeviceID)) {}

  IDeviceOfflineCallback* Clone() const override;
  void DoOnDeviceOfflineCallback() override;

 private:
  void* m_pUserParam;
  IDeviceOfflineCallbackHandler* m_pHandler;
  std::string m_strDeviceID;
};
