#pragma once
// CCommandFeature: the feature object of a command node. Execute does not wait for the
// command to be done.
#include "FeatureFrame.h"
#include "ICommandFeature.h"

class CCommandFeature : public ICommandFeature, public CFeatureFrame<GenApi::ICommand> {
 public:
  CCommandFeature(GenApi::ICommand* pNode, CQNFeatureControl* pFeatureControl);

  void Execute() override;

 private:
  void __Execute();
};
