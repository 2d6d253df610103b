/*
 * Exposes a string node as text in the library's own string type. The public methods run the
 * private ones inside QN_FEATURE_PUBLIC and log the value once the node access has returned. The
 * private ones convert between qnstring and gcstring through c_str() within the node access
 * itself.
 */
#include "StringFeature.h"

CStringFeature::CStringFeature(GenApi::IString* pNode, CQNFeatureControl* pFeatureControl)
    : CFeatureFrame(pNode, pFeatureControl, QN_FEATURE_CONSTRUCT("CStringFeature::CStringFeature")) {}

VexaCPP::qnstring CStringFeature::GetValue() {
  return QN_FEATURE_PUBLIC("CStringFeature::GetValue", [&] {
    VexaCPP::qnstring strValue = __GetValue();
    QN_LOG_INFO(_DevID(), "[GetValue success! Feature name: %s, value: %s]", _Name().c_str(), strValue.c_str());
    return strValue;
  });
}

void CStringFeature::SetValue(const VexaCPP::qnstring& strValue) {
  QN_FEATURE_PUBLIC("CStringFeature::SetValue", [&] {
    __SetValue(strValue);
    // Logs the text that was passed in; the node is not read back for it.
    QN_LOG_INFO(_DevID(), "[SetValue success! Feature name: %s, value: %s]", _Name().c_str(), strValue.c_str());
  });
}

std::int64_t CStringFeature::GetStringMaxLength() {
  return QN_FEATURE_PUBLIC("CStringFeature::GetStringMaxLength", [&] {
    const std::int64_t nValue = __GetStringMaxLength();
    QN_LOG_INFO(_DevID(), "[GetStringMaxLength success! Feature name: %s, value: %lld]", _Name().c_str(),
                static_cast<long long>(nValue));
    return nValue;
  });
}

VexaCPP::qnstring CStringFeature::__GetValue() {
  return QN_NODE_READ("CStringFeature::__GetValue", [&] {
    // Verify and IgnoreCache are both off, so the value may come from GenApi's cache. The local
    // keeps the characters alive until the conversion below is done.
    const GenApi::gcstring strValue = m_pNode->GetValue(false, false);
    return VexaCPP::qnstring(strValue.c_str());
  });
}

void CStringFeature::__SetValue(const VexaCPP::qnstring& strValue) {
  QN_NODE_WRITE("CStringFeature::__SetValue", [&] { m_pNode->SetValue(GenApi::gcstring(strValue.c_str()), true); });
}

std::int64_t CStringFeature::__GetStringMaxLength() {
  return QN_NODE_READ("CStringFeature::__GetStringMaxLength", [&] { return m_pNode->GetMaxLength(); });
}
