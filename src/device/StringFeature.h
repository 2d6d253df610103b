#pragma once
// CStringFeature: the feature object of a string node; texts end at their first NUL.
#include "FeatureFrame.h"
#include "IStringFeature.h"

class CStringFeature : public IStringFeature, public CFeatureFrame<GenApi::IString> {
 public:
  CStringFeature(GenApi::IString* pNode, CQNFeatureControl* pFeatureControl);

  VexaCPP::qnstring GetValue() override;
  void SetValue(const VexaCPP::qnstring& strValue) override;
  std::int64_t GetStringMaxLength() override;

 private:
  VexaCPP::qnstring __GetValue();
  void __SetValue(const VexaCPP::qnstring& strValue);
  std::int64_t __GetStringMaxLength();
};
