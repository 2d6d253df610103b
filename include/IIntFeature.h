#pragma once
// IIntFeature: a 64-bit integer feature.
// Obtained from IQNFeatureControl::GetIntFeature inside a QNSmartPtr; the feature control
// caches one object per name. The object refers to its node and its feature control without
// owning them: do not use it after the control and the module it belongs to are gone.
// Every call goes to the feature's node; nothing is cached here.
// Errors: CNimbraException -13 before IQNFactory::Init, -6 when the module has been closed,
// -8 when the feature is not accessible, -1 for other node failures; writes also -5 for an
// invalid argument and -11 for a value out of range.
// Thread safety: the object has no lock of its own; calls are serialised by the node map.

#include <cstdint>

#include "QNSmartPtr.h"
#include "VexaExport.h"

class VEXA_API IIntFeature {
 public:
  IIntFeature() {}
  IIntFeature(const IIntFeature&) {}
  virtual ~IIntFeature();
  IIntFeature& operator=(const IIntFeature& other);  // copies nothing

  // The smallest and largest value and the step the node allows now.
  virtual std::int64_t GetMin() = 0;
  virtual std::int64_t GetMax() = 0;
  virtual std::int64_t GetInc() = 0;
  // Reads the current value.
  virtual std::int64_t GetValue() = 0;
  // Writes the value; no range or increment test of its own: the verifying write of the node
  // decides (-11 outside GetMin..GetMax).
  virtual void SetValue(std::int64_t nValue) = 0;
};
