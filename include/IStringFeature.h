#pragma once
// IStringFeature: a string feature (UTF-8 text, cut at its first NUL).
// Obtained from IQNFeatureControl::GetStringFeature inside a QNSmartPtr; the feature control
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
#include "qnstring.h"

class VEXA_API IStringFeature {
 public:
  IStringFeature() {}
  IStringFeature(const IStringFeature&) {}
  virtual ~IStringFeature();
  IStringFeature& operator=(const IStringFeature& other);  // copies nothing

  // Reads the current text.
  virtual VexaCPP::qnstring GetValue() = 0;
  // Writes the text (verified by the node).
  virtual void SetValue(const VexaCPP::qnstring& strValue) = 0;
  // The longest text the feature holds, in bytes.
  virtual std::int64_t GetStringMaxLength() = 0;
};
