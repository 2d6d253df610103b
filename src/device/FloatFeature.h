/*
 * Pairs each public float operation with a private "__" helper, so that guarding and logging stay
 * apart from the node call.
 */
#pragma once
// CFloatFeature: the feature object of a float node.
#include "FeatureFrame.h"
#include "IFloatFeature.h"

class CFloatFeature : public IFloatFeature, public CFeatureFrame<GenApi::IFloat> {
 public:
  CFloatFeature(GenApi::IFloat* pNode, CQNFeatureControl* pFeatureControl);

  double GetMin() override;
  double GetMax() override;
  bool HasInc() override;
  // Gives 0.0 for a node without an increment; ask HasInc before stepping by it.
  double GetInc() override;
  VexaCPP::qnstring GetUnit() override;
  double GetValue() override;
  void SetValue(double dValue) override;

 private:
  double __GetMin();
  double __GetMax();
  bool __HasInc();
  double __GetInc();
  VexaCPP::qnstring __GetUnit();
  double __GetValue();
  void __SetValue(double dValue);
};
