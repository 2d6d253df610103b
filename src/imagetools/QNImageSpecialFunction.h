#pragma once
// The standalone lookup-table tool: forwarders to the image library without state.
#include <cstdint>

#include "IQNImageSpecialFunction.h"
#include "QNTypes.h"

class CQNImageSpecialFunction : public IQNImageSpecialFunction {
 public:
  CQNImageSpecialFunction() = default;
  ~CQNImageSpecialFunction() override = default;

  void CalculaLut(std::int32_t nContrastParam, double dGammaParam, std::int32_t nLightnessParam,
                  std::uint8_t* pLut, std::uint16_t* pLutLength) override;
  void ReadLutFile(const VexaCPP::qnstring& strLutFilePath, std::uint8_t* pLut,
                   std::uint16_t* pLutLength) override;

  // The static defect correction of the processor: argument tests, then one library call
  // with the host's record copied field by field. Throws internal exceptions.
  static void DefectCorrection(const char* szFunction, const void* pInputBuffer, void* pOutputBuffer,
                               const QN_DEFECT_CORRECTION_PARAM& stDefectParam, const void* pDefectData,
                               std::int32_t nDefectDataSize);
};
