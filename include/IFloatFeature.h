#pragma once
// IFloatFeature: a floating-point feature, values in the feature's own unit.
// Obtained from IQNFeatureControl::GetFloatFeature inside a QNSmartPtr; the feature control
// caches one object per name. The object refers to its node and its feature control without
// owning them: do not use it after the control and the module it belongs to are gone.
// Every call goes to the feature's node; nothing is cached here.
// Errors: CNimbraException -13 before IQNFactory::Init, -6 when the module has been closed,
// -8 when the feature is not accessible, -1 for other node failures; writes also -5 for an
// invalid argument and -11 for a value out of range.
// Thread safety: the object has no lock of its own; calls are serialised by the node map.

#include "QNSmartPtr.h"
#include "VexaExport.h"
#include "qnstring.h"

class VEXA_API IFloatFeature {
 public:
  IFloatFeature() {}
  IFloatFeature(const IFloatFeature&) {}
  virtual ~IFloatFeature();
  IFloatFeature& operator=(const IFloatFeature& other);  // copies nothing

  // The smallest and largest value the node allows now.
  virtual double GetMin() = 0;
  virtual double GetMax() = 0;
  // Whether the feature has an increment.
  virtual bool HasInc() = 0;
  // The increment, or 0.0 when the feature has none.
  virtual double GetInc() = 0;
  // The unit text of the description file ("us", "dB", ...; empty when it names none).
  virtual VexaCPP::qnstring GetUnit() = 0;
  // Reads the current value.
  virtual double GetValue() = 0;
  // Writes the value (verified by the node; -11 outside GetMin..GetMax).
  virtual void SetValue(double dValue) = 0;
};
