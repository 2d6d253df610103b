#pragma once
// CBoolFeature: the feature object of a boolean node.
#include "FeatureFrame.h"
#include "IBoolFeature.h"

class CBoolFeature : public IBoolFeature, public CFeatureFrame<GenApi::IBoolean> {
 public:
  CBoolFeature(GenApi::IBoolean* pNode, CQNFeatureControl* pFeatureControl);

  bool GetValue() override;
  void SetValue(bool bValue) override;

 private:
  bool __GetValue();
  void __SetValue(bool bValue);
};
