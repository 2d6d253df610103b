/*
 * Gives access to a float node's limits, increment, unit and value. A public call passes the
 * frame's guards, runs the "__" helper of the same name and logs its result. The helper makes the
 * node call inside the wrapper that converts GenApi exceptions, so a failure skips the success
 * line.
 */
#include "FloatFeature.h"

CFloatFeature::CFloatFeature(GenApi::IFloat* pNode, CQNFeatureControl* pFeatureControl)
    : CFeatureFrame(pNode, pFeatureControl, QN_FEATURE_CONSTRUCT("CFloatFeature::CFloatFeature")) {}

// Name is both pasted and turned into text: GetMin yields CFloatFeature::GetMin, which calls
// __GetMin and logs "[GetMin success! ...". A getter added here therefore needs a "__" helper of
// exactly that name.
#define QN_FLOAT_GETTER(Name)                                                                 \
  double CFloatFeature::Name() {                                                             \
    return QN_FEATURE_PUBLIC("CFloatFeature::" #Name, [&] {                                  \
      const double dValue = __##Name();                                                      \
      QN_LOG_INFO(_DevID(), "[" #Name " success! Feature name: %s, value: %f]", _Name().c_str(), \
                  dValue);                                                                   \
      return dValue;                                                                         \
    });                                                                                      \
  }
QN_FLOAT_GETTER(GetMin)
QN_FLOAT_GETTER(GetMax)
QN_FLOAT_GETTER(GetInc)
QN_FLOAT_GETTER(GetValue)
#undef QN_FLOAT_GETTER

bool CFloatFeature::HasInc() {
  return QN_FEATURE_PUBLIC("CFloatFeature::HasInc", [&] {
    const bool bValue = __HasInc();
    QN_LOG_INFO(_DevID(), "[HasInc success! Feature name: %s, value: %d]", _Name().c_str(), bValue ? 1 : 0);
    return bValue;
  });
}

VexaCPP::qnstring CFloatFeature::GetUnit() {
  return QN_FEATURE_PUBLIC("CFloatFeature::GetUnit", [&] {
    VexaCPP::qnstring strUnit = __GetUnit();
    QN_LOG_INFO(_DevID(), "[GetUnit success! Feature name: %s, value: %s]", _Name().c_str(), strUnit.c_str());
    return strUnit;
  });
}

void CFloatFeature::SetValue(double dValue) {
  QN_FEATURE_PUBLIC("CFloatFeature::SetValue", [&] {
    __SetValue(dValue);
    // %f keeps six decimals, so 0.0000004 is logged as 0.000000 although the node received the
    // full value.
    QN_LOG_INFO(_DevID(), "[SetValue success! Feature name: %s, value: %f]", _Name().c_str(), dValue);
  });
}

double CFloatFeature::__GetMin() {
  return QN_NODE_READ("CFloatFeature::__GetMin", [&] { return m_pNode->GetMin(); });
}
double CFloatFeature::__GetMax() {
  return QN_NODE_READ("CFloatFeature::__GetMax", [&] { return m_pNode->GetMax(); });
}
bool CFloatFeature::__HasInc() {
  return QN_NODE_READ("CFloatFeature::__HasInc", [&] { return m_pNode->HasInc(); });
}
double CFloatFeature::__GetInc() {
  // A float node may have no increment, so HasInc is asked first; 0.0 then means none, and no
  // exception is raised.
  return QN_NODE_READ("CFloatFeature::__GetInc", [&] { return m_pNode->HasInc() ? m_pNode->GetInc() : 0.0; });
}
VexaCPP::qnstring CFloatFeature::__GetUnit() {
  return QN_NODE_READ("CFloatFeature::__GetUnit", [&] { return VexaCPP::qnstring(m_pNode->GetUnit().c_str()); });
}
double CFloatFeature::__GetValue() {
  // The flags ask for no verification and allow a cached value, so this need not reach the device.
  return QN_NODE_READ("CFloatFeature::__GetValue", [&] { return m_pNode->GetValue(false, false); });
}
void CFloatFeature::__SetValue(double dValue) {
  // With verification on, the node checks access and range before it writes.
  QN_NODE_WRITE("CFloatFeature::__SetValue", [&] { m_pNode->SetValue(dValue, true); });
}
