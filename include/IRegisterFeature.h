#pragma once
// IRegisterFeature: a register feature (raw bytes). The buffers stay the caller's: the feature
// reads into or writes from them directly and keeps no copy.
// Obtained from IQNFeatureControl::GetRegisterFeature inside a QNSmartPtr; the feature control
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

class VEXA_API IRegisterFeature {
 public:
  IRegisterFeature() {}
  IRegisterFeature(const IRegisterFeature&) {}
  virtual ~IRegisterFeature();
  IRegisterFeature& operator=(const IRegisterFeature& other);  // copies nothing

  // The register length in bytes.
  virtual std::int64_t GetLength() = 0;
  // Fills the first nLength bytes of pBuffer with the register contents.
  virtual void GetBuffer(std::uint8_t* pBuffer, std::int64_t nLength) = 0;
  // Writes the first nLength bytes of pBuffer to the register.
  virtual void SetBuffer(const std::uint8_t* pBuffer, std::int64_t nLength) = 0;
};
