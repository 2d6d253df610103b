#pragma once
// IBaseFeature: the internal second base of the seven feature classes, through which a feature
// control's cache holds feature objects of every type.
class IBaseFeature {
 public:
  virtual ~IBaseFeature() = default;
};
