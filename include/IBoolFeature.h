#pragma once
// IBoolFeature: a boolean feature.
// Obtained from IQNFeatureControl::GetBoolFeature inside a QNSmartPtr; the feature control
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

class VEXA_API IBoolFeature {
 public:
  IBoolFeature() {}
  IBoolFeature(const IBoolFeature&) {}
  virtual ~IBoolFeature();
  IBoolFeature& operator=(const IBoolFeature& other);  // copies nothing

  // Reads the current value.
  virtual bool GetValue() = 0;
  // Writes the value (verified by the node).
  virtual void SetValue(bool bValue) = 0;
};
