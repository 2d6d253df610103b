#pragma once
// CEnumFeature: the feature object of an enumeration node. SetValue matches the host's text
// against the listed entries ignoring the case of A to Z only; the first match in the node's
// order is sent, and a text that matches none goes to the node unchanged.
#include "FeatureFrame.h"
#include "IEnumFeature.h"

class CEnumFeature : public IEnumFeature, public CFeatureFrame<GenApi::IEnumeration> {
 public:
  CEnumFeature(GenApi::IEnumeration* pNode, CQNFeatureControl* pFeatureControl);

  VexaCPP::qnstring_vector GetEnumEntryList() override;
  VexaCPP::qnstring GetValue() override;
  void SetValue(const VexaCPP::qnstring& strValue) override;

  // The spelling of the listed entry that matches ignoring case, or the text itself.
  VexaCPP::qnstring FindEnumEntryNoCase(const VexaCPP::qnstring& strText);

 private:
  void __GetEnumEntryList(VexaCPP::qnstring_vector& vecEntries);
  VexaCPP::qnstring __GetValue();
  void __SetValue(const VexaCPP::qnstring& strValue);
};
