#pragma once
// The image-processing library's operations, reached by ordinal through one table.
// The library (libLumexa.so) is loaded on first use from the folder of this library, or
// else from the loader's search path, and stays loaded for the life of the process.
#include <cstdint>

#include "Lumexa.h"
#include "SourceFile.h"

// X(ordinal, operation) for the 22 operations the system calls.
#define VEXA_LUMEXA_OPERATIONS(X)                                         \
  X(LM_ORDINAL_GET_CONTRAST_LUT, LmGetContrastLut)                        \
  X(LM_ORDINAL_GET_GAMMA_LUT, LmGetGammaLut)                              \
  X(LM_ORDINAL_GET_LUT, LmGetLut)                                         \
  X(LM_ORDINAL_CALC_CC_PARAM, LmCalcCCParam)                              \
  X(LM_ORDINAL_COLOR_IMG_PROCESS, LmColorImgProcess)                      \
  X(LM_ORDINAL_MONO_IMG_PROCESS, LmMonoImgProcess)                        \
  X(LM_ORDINAL_CALC_USER_CC_PARAM, LmCalcUserCCParam)                     \
  X(LM_ORDINAL_RGB_IMG_PROCESS, LmRgbImgProcess)                          \
  X(LM_ORDINAL_CONVERT, LmConvert)                                        \
  X(LM_ORDINAL_CREATE_CONVERTER, LmCreateConverter)                       \
  X(LM_ORDINAL_DESTROY_CONVERTER, LmDestroyConverter)                     \
  X(LM_ORDINAL_SET_DST_FORMAT, LmSetDstFormat)                            \
  X(LM_ORDINAL_SET_ALPHA_VALUE, LmSetAlphaValue)                          \
  X(LM_ORDINAL_SET_INTERPOLATION_TYPE, LmSetInterpolationType)            \
  X(LM_ORDINAL_GET_BUFFER_SIZE_FOR_CONVERSION, LmGetBufferSizeForConversion) \
  X(LM_ORDINAL_GET_DST_FORMAT, LmGetDstFormat)                            \
  X(LM_ORDINAL_STATIC_DEFECT_CORRECTION, LmStaticDefectCorrection)        \
  X(LM_ORDINAL_CALCULA_LUT, LmCalculaLut)                                 \
  X(LM_ORDINAL_READ_LUT_FILE, LmReadLutFile)                              \
  X(LM_ORDINAL_SET_VALID_BITS, LmSetValidBits)                            \
  X(LM_ORDINAL_SET_3D_CALIB_PARAM, LmSet3DCalibParam)                     \
  X(LM_ORDINAL_SET_Y_STEP, LmSetYStep)

// Typed entry points, one member per operation, named after it: Lumexa().LmConvert(...).
struct LumexaTable {
#define VEXA_LUMEXA_MEMBER(ordinal, name) decltype(&::name) name = nullptr;
  VEXA_LUMEXA_OPERATIONS(VEXA_LUMEXA_MEMBER)
#undef VEXA_LUMEXA_MEMBER
};

// The table in use: the one set by SetLumexaTable, else the library's, loaded on first call
// (thread-safe). Throws CUnexpectedError (-1) when the library or one of its 22 ordinals
// cannot be found; the next call tries again.
const LumexaTable& Lumexa();

// Puts a table in the library's place (tests: recording or failing tables); null gives the
// library's back. The table must outlive its use; not to be called while library calls run.
void SetLumexaTable(const LumexaTable* pTable);

// The name of a library status: "LM_PARAMETER_INVALID" ... "LM_FILE_READ_FAIL", or
// "tagLM_STATUS Undefined" for any other value.
const char* LmStatusName(int32_t nStatus);

// The status rule after every library call: returns for 0; any other status throws
// CUnexpectedError with code -1, the status name as description and the caller's
// function ("Class::Method"), source file and line.
void LmStatusToException(int32_t nStatus, const char* szFunction, const char* szFile, int nLine);

// Calls a library operation through the table and applies the status rule:
//   QN_LM_CALL("CImageData::__ConvertToRaw8", LmSetValidBits, m_hConverter, nValidBits);
#define QN_LM_CALL(szFunction, operation, ...) \
  LmStatusToException(Lumexa().operation(__VA_ARGS__), (szFunction), QN_SOURCE_FILE, __LINE__)
