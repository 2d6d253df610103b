/*
 * Reads and writes a boolean node in two layers: the public methods run guarded through the frame
 * and log success, while the "__" helpers make the node call and convert its exceptions.
 */
#include "BoolFeature.h"

CBoolFeature::CBoolFeature(GenApi::IBoolean* pNode, CQNFeatureControl* pFeatureControl)
    : CFeatureFrame(pNode, pFeatureControl, QN_FEATURE_CONSTRUCT("CBoolFeature::CBoolFeature")) {}

bool CBoolFeature::GetValue() {
  return QN_FEATURE_PUBLIC("CBoolFeature::GetValue", [&] {
    // Logging comes after the helper, so a throwing read leaves no success line.
    const bool bValue = __GetValue();
    QN_LOG_INFO(_DevID(), "[GetValue success! Feature name: %s, value:%d]", _Name().c_str(), bValue ? 1 : 0);
    return bValue;
  });
}

void CBoolFeature::SetValue(bool bValue) {
  QN_FEATURE_PUBLIC("CBoolFeature::SetValue", [&] {
    __SetValue(bValue);
    QN_LOG_INFO(_DevID(), "SetValue success! Feature name: %s, value:%d", _Name().c_str(), bValue ? 1 : 0);
  });
}

bool CBoolFeature::__GetValue() {
  return QN_NODE_READ("CBoolFeature::__GetValue", [&] { return m_pNode->GetValue(false, false); });
}
void CBoolFeature::__SetValue(bool bValue) {
  QN_NODE_WRITE("CBoolFeature::__SetValue", [&] { m_pNode->SetValue(bValue, true); });
}
