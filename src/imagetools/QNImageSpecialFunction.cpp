/*
 * Hands every request to the image library in one QN_LM_CALL, which also takes the function name
 * for the error. The two table functions end in QN_CATCH_PUBLIC because hosts call them directly.
 * DefectCorrection has no such handler: its exceptions go on to the caller, whose own name arrives
 * in szFunction.
 */
#include "QNImageSpecialFunction.h"

#include "LumexaTable.h"
#include "QnException.h"

void CQNImageSpecialFunction::CalculaLut(std::int32_t nContrastParam, double dGammaParam,
                                         std::int32_t nLightnessParam, std::uint8_t* pLut,
                                         std::uint16_t* pLutLength) {
  try {
    QN_LM_CALL("CQNImageSpecialFunction::CalculaLut", LmCalculaLut, nContrastParam, dGammaParam, nLightnessParam,
               pLut, pLutLength);
  }
  QN_CATCH_PUBLIC
}

void CQNImageSpecialFunction::ReadLutFile(const VexaCPP::qnstring& strLutFilePath, std::uint8_t* pLut,
                                          std::uint16_t* pLutLength) {
  try {
    QN_LM_CALL("CQNImageSpecialFunction::ReadLutFile", LmReadLutFile, strLutFilePath.c_str(), pLut, pLutLength);
  }
  QN_CATCH_PUBLIC
}

void CQNImageSpecialFunction::DefectCorrection(const char* szFunction, const void* pInputBuffer,
                                               void* pOutputBuffer, const QN_DEFECT_CORRECTION_PARAM& stDefectParam,
                                               const void* pDefectData, std::int32_t nDefectDataSize) {
  // Tested before the library is called, so a null pointer or a defect list of zero or negative
  // size is reported under the caller's name.
  if (pInputBuffer == nullptr || pOutputBuffer == nullptr || pDefectData == nullptr || nDefectDataSize <= 0) {
    QN_THROW(CInvalidParameterError, "Invalid Parameter", szFunction);
  }
  // The braces zero the whole record first, so a field without an assignment below would not hold
  // stack contents.
  LmDefectCorrectionParam stParam{};
  stParam.nWidth = stDefectParam.nWidth;
  stParam.nHeight = stDefectParam.nHeight;
  stParam.nPixelFormat = stDefectParam.nPixelFormat;
  stParam.nInputSize = stDefectParam.nInputSize;
  stParam.nOutputSize = stDefectParam.nOutputSize;
  stParam.nMethod = stDefectParam.nMethod;
  stParam.nReserved = stDefectParam.nReserved;
  QN_LM_CALL(szFunction, LmStaticDefectCorrection, pInputBuffer, pOutputBuffer, stParam, pDefectData,
             nDefectDataSize);
}
