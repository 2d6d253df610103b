/*
 * Splits integer access into public calls, which guard and log, and private "__" helpers, which
 * make the node call.
 */
#pragma once
// CIntFeature: the feature object of an integer node.
#include "FeatureFrame.h"
#include "IIntFeature.h"

class CIntFeature : public IIntFeature, public CFeatureFrame<GenApi::IInteger> {
 public:
  CIntFeature(GenApi::IInteger* pNode, CQNFeatureControl* pFeatureControl);

  std::int64_t GetMin() override;
  std::int64_t GetMax() override;
  // The step between valid values; it is asked of the node on each call, as are the limits.
  std::int64_t GetInc() override;
  std::int64_t GetValue() override;
  void SetValue(std::int64_t nValue) override;

 private:
  std::int64_t __GetMin();
  std::int64_t __GetMax();
  std::int64_t __GetInc();
  std::int64_t __GetValue();
  void __SetValue(std::int64_t nValue);
};
