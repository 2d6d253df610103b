#pragma once
// CQNFeatureCallback: the adapter between a node callback of the node-map wrapper and the
// host's IFeatureCallbackHandler. It never lets the host's exception reach the engine.
#include <string>

#include "IFeatureCallback.h"
#include "IFeatureCallbackHandler.h"

class CQNFeatureCallback : public IFeatureCallback {
 public:
  CQNFeatureCallback(void* pUserParam, IFeatureCallbackHandler* pHandler, std::string strFeatureName)
      : m_pUserParam(pUserParam), m_pFeatureCallbackHandler(pHandler), m_strFeatureName(std::move(strFeatureName)) {}

  // Calls the host with the name as it was registered; anything it throws is traced.
  void DoOnFeatureCallback(GenApi::INode* pNode) override;
  IFeatureCallback* Clone() const override;
  // Whether the calling thread is inside a host's feature handler (which runs under the
  // node-map lock of the feature's module).
  static bool IsInHostCallback();

 private:
  void* m_pUserParam;
  IFeatureCallbackHandler* m_pFeatureCallbackHandler;
  std::string m_strFeatureName;
};
