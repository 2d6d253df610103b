#pragma once
// IEnumFeature: an enumeration feature; entries are named by their symbolic names (UTF-8).
// Obtained from IQNFeatureControl::GetEnumFeature inside a QNSmartPtr; the feature control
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
#include "qnstring_vector.h"

class VEXA_API IEnumFeature {
 public:
  IEnumFeature() {}
  IEnumFeature(const IEnumFeature&) {}
  virtual ~IEnumFeature();
  IEnumFeature& operator=(const IEnumFeature& other);  // copies nothing

  // The symbolic names of the entries that are implemented and available, by value.
  virtual VexaCPP::qnstring_vector GetEnumEntryList() = 0;
  // The symbolic name of the current entry.
  virtual VexaCPP::qnstring GetValue() = 0;
  // Selects the entry of that symbolic name (a listed entry matches ignoring case).
  virtual void SetValue(const VexaCPP::qnstring& strValue) = 0;
};
