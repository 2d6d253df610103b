#include "CommandFeature.h"

CCommandFeature::CCommandFeature(GenApi::ICommand* pNode, CQNFeatureControl* pFeatureControl)
    : CFeatureFrame(pNode, pFeatureControl, QN_FEATURE_CONSTRUCT("CCommandFeature::CCommandFeature")) {}

void CCommandFeature::Execute() {
  QN_FEATURE_PUBLIC("CCommandFeature::Execute", [&] {
    __Execute();
    QN_LOG_INFO(_DevID(), "[Execute success! Command: %s]", _Name().c_str());
  });
}

void CCommandFeature::__Execute() {
  // A command is told apart like a read: access errors only.
  QN_NODE_READ("CCommandFeature::__Execute", [&] { m_pNode->Execute(true); });
}
