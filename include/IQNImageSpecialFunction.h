#pragma once
// IQNImageSpecialFunction: lookup-table tools, created by
// IQNFactory::CreateImageSpecialFunction inside a QNSmartPtr and owned by the host alone.
// The table buffer and its length stay the host's; the image library defines the length
// protocol (a null table asks for the length).
// Errors: CNimbraException -1 with the library's status name when the image library fails.
// Thread safety: no state; any number of threads may call at once.

#include <cstdint>

#include "QNSmartPtr.h"
#include "VexaExport.h"
#include "qnstring.h"

class VEXA_API IQNImageSpecialFunction {
 public:
  IQNImageSpecialFunction() {}
  IQNImageSpecialFunction(const IQNImageSpecialFunction&) {}
  virtual ~IQNImageSpecialFunction();
  IQNImageSpecialFunction& operator=(const IQNImageSpecialFunction& other);  // copies nothing

  // Builds the 8-bit lookup table of contrast, gamma and lightness into pLut (*pLutLength bytes).
  virtual void CalculaLut(std::int32_t nContrastParam, double dGammaParam,
                          std::int32_t nLightnessParam, std::uint8_t* pLut,
                          std::uint16_t* pLutLength) = 0;
  // Reads a lookup table from a file into pLut; the path is handed to the library as UTF-8 text.
  virtual void ReadLutFile(const VexaCPP::qnstring& strLutFilePath, std::uint8_t* pLut,
                           std::uint16_t* pLutLength) = 0;
};
