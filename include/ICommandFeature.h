#pragma once
// ICommandFeature: a command feature.
// Obtained from IQNFeatureControl::GetCommandFeature inside a QNSmartPtr; the feature control
// caches one object per name. The object refers to its node and its feature control without
// owning them: do not use it after the control and the module it belongs to are gone.
// Every call goes to the feature's node; nothing is cached here.
// Errors: CNimbraException -13 before IQNFactory::Init, -6 when the module has been closed,
// -8 when the feature is not accessible, -1 for other node failures; writes also -5 for an
// invalid argument and -11 for a value out of range.
// Thread safety: the object has no lock of its own; calls are serialised by the node map.

#include "QNSmartPtr.h"
#include "VexaExport.h"

class VEXA_API ICommandFeature {
 public:
  ICommandFeature() {}
  ICommandFeature(const ICommandFeature&) {}
  virtual ~ICommandFeature();
  ICommandFeature& operator=(const ICommandFeature& other);  // copies nothing

  // Executes the command (writes with verification); does not wait for it to finish.
  virtual void Execute() = 0;
};
