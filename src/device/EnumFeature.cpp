/*
 * Lists, reads and sets the entries of an enumeration node by their symbolic names. The public
 * methods run their "__" helper inside the frame's guard and log once it has returned. Setting
 * first reads the entry list to find the node's own spelling of the text, then writes that
 * spelling.
 */
#include "EnumFeature.h"

namespace {

// Equal up to the first NUL with A..Z folded; every other byte (UTF-8 included) compared as
// is. The C locale's rule, written out so that no locale setting of the host can change it.
char FoldAsciiUpper(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(const char* szA, const char* szB) {
  for (; *szA != '\0' && *szB != '\0'; ++szA, ++szB)
    if (FoldAsciiUpper(*szA) != FoldAsciiUpper(*szB)) return false;
  // Equal only if both texts ended together: "On" against "Once" leaves the loop at NUL and 'c',
  // so it is false.
  return *szA == *szB;
}

}  // namespace

CEnumFeature::CEnumFeature(GenApi::IEnumeration* pNode, CQNFeatureControl* pFeatureControl)
    : CFeatureFrame(pNode, pFeatureControl, QN_FEATURE_CONSTRUCT("CEnumFeature::CEnumFeature")) {}

VexaCPP::qnstring_vector CEnumFeature::GetEnumEntryList() {
  return QN_FEATURE_PUBLIC("CEnumFeature::GetEnumEntryList", [&] {
    VexaCPP::qnstring_vector vecEntries;
    __GetEnumEntryList(vecEntries);
    QN_LOG_INFO(_DevID(), "[GetEnumEntryList success!]");
    return vecEntries;
  });
}

VexaCPP::qnstring CEnumFeature::GetValue() {
  return QN_FEATURE_PUBLIC("CEnumFeature::GetValue", [&] {
    VexaCPP::qnstring strValue = __GetValue();
    QN_LOG_INFO(_DevID(), "[GetValue success! Feature name: %s, value: %s]", _Name().c_str(), strValue.c_str());
    return strValue;
  });
}

void CEnumFeature::SetValue(const VexaCPP::qnstring& strValue) {
  QN_FEATURE_PUBLIC("CEnumFeature::SetValue", [&] {
    __SetValue(strValue);
    // Logs the caller's text, not the spelling sent: setting "on" logs "on" even if the node was
    // given "On".
    QN_LOG_INFO(_DevID(), "[SetValue success! Feature name: %s, value: %s]", _Name().c_str(), strValue.c_str());
  });
}

// Appends without clearing, so the caller passes an empty vector.
void CEnumFeature::__GetEnumEntryList(VexaCPP::qnstring_vector& vecEntries) {
  QN_NODE_READ("CEnumFeature::__GetEnumEntryList", [&] {
    GenApi::NodeList_t lstEntries;
    m_pNode->GetEntries(lstEntries);
    for (GenApi::INode* pNode : lstEntries) {
      auto* pEntry = dynamic_cast<GenApi::IEnumEntry*>(pNode);
      if (pEntry == nullptr) continue;
      const GenApi::EAccessMode eMode = pEntry->GetAccessMode();
      // Entries not implemented or not available at the moment are left out, so the list can
      // change with the device's state.
      if (eMode == GenApi::NI || eMode == GenApi::NA) continue;
      vecEntries.push_back(VexaCPP::qnstring(pEntry->GetSymbolic().c_str()));
    }
  });
}

VexaCPP::qnstring CEnumFeature::__GetValue() {
  GenApi::IEnumEntry* pEntry =
      QN_NODE_READ("CEnumFeature::__GetValue", [&] { return m_pNode->GetCurrentEntry(false, false); });
  // Tested between the two node calls, because the frame's wrapper converts GenApi exceptions only
  // and would not catch a null entry.
  if (pEntry == nullptr) {
    QN_LOG_ERROR(_DevID(), "NULL pointer dereferenced!");
    QN_THROW(CUnexpectedError, "NULL pointer dereferenced", "CEnumFeature::__GetValue");
  }
  return QN_NODE_READ("CEnumFeature::__GetValue", [&] { return VexaCPP::qnstring(pEntry->GetSymbolic().c_str()); });
}

// Reads the node without the public guards, so it must run inside a counted call, as it does under
// SetValue.
VexaCPP::qnstring CEnumFeature::FindEnumEntryNoCase(const VexaCPP::qnstring& strText) {
  VexaCPP::qnstring_vector vecEntries;
  __GetEnumEntryList(vecEntries);
  for (const VexaCPP::qnstring& strEntry : vecEntries) {
    if (EqualsNoCase(strEntry.c_str(), strText.c_str())) return strEntry;
  }
  // Also reached for an entry that exists but is currently unavailable; the node then decides on
  // the text.
  return strText;
}

void CEnumFeature::__SetValue(const VexaCPP::qnstring& strValue) {
  const VexaCPP::qnstring strName = FindEnumEntryNoCase(strValue);
  QN_NODE_WRITE("CEnumFeature::__SetValue", [&] { m_pNode->FromString(GenApi::gcstring(strName.c_str()), true); });
}
