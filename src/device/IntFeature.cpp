/*
 * Gives access to an integer node's limits, increment and value. Public calls run under the
 * frame's guards and log after their "__" helper has returned; the helpers make the node calls and
 * turn GenApi exceptions into internal ones.
 */
#include "IntFeature.h"

CIntFeature::CIntFeature(GenApi::IInteger* pNode, CQNFeatureControl* pFeatureControl)
    : CFeatureFrame(pNode, pFeatureControl, QN_FEATURE_CONSTRUCT("CIntFeature::CIntFeature")) {}

// The integer getters differ only in the node call and the text of their success line.
#define QN_INT_GETTER(Name)                                                                  \
  std::int64_t CIntFeature::Name() {                                                        \
    return QN_FEATURE_PUBLIC("CIntFeature::" #Name, [&] {                                   \
      const std::int64_t nValue = __##Name();                                               \
      QN_LOG_INFO(_DevID(), "[" #Name " success! Feature name: %s, value: %lld]",           \
                  _Name().c_str(), static_cast<long long>(nValue));                         \
      return nValue;                                                                        \
    });                                                                                     \
  }
// Expands to CIntFeature::GetMin, which returns the result of __GetMin; the other uses follow the
// same naming.
QN_INT_GETTER(GetMin)
QN_INT_GETTER(GetMax)
QN_INT_GETTER(GetInc)
QN_INT_GETTER(GetValue)
#undef QN_INT_GETTER

void CIntFeature::SetValue(std::int64_t nValue) {
  QN_FEATURE_PUBLIC("CIntFeature::SetValue", [&] {
    __SetValue(nValue);
    // The cast matches %lld on platforms where std::int64_t is long rather than long long.
    QN_LOG_INFO(_DevID(), "[SetValue success! Feature name: %s, value: %lld]", _Name().c_str(),
                static_cast<long long>(nValue));
  });
}

std::int64_t CIntFeature::__GetMin() {
  return QN_NODE_READ("CIntFeature::__GetMin", [&] { return m_pNode->GetMin(); });
}
std::int64_t CIntFeature::__GetMax() {
  return QN_NODE_READ("CIntFeature::__GetMax", [&] { return m_pNode->GetMax(); });
}
std::int64_t CIntFeature::__GetInc() {
  // An integer node has no HasInc to ask first, unlike a float node.
  return QN_NODE_READ("CIntFeature::__GetInc", [&] { return m_pNode->GetInc(); });
}
std::int64_t CIntFeature::__GetValue() {
  // Neither verifies nor forces a fresh read, so a cached value may be returned.
  return QN_NODE_READ("CIntFeature::__GetValue", [&] { return m_pNode->GetValue(false, false); });
}
void CIntFeature::__SetValue(std::int64_t nValue) {
  // Verification is on: a value outside the node's range or access raises an exception, which is
  // converted as a write failure.
  QN_NODE_WRITE("CIntFeature::__SetValue", [&] { m_pNode->SetValue(nValue, true); });
}
