/*
 * Turns the improvement settings into the lookup tables and colour-correction coefficients that
 * the library reads while it processes an image. A setter whose value feeds such a buffer tests
 * any limited range, takes m_csLock, stores the value and runs the rebuild helpers that depend on
 * it. Contrast feeds the contrast and combined tables, gamma the gamma and combined tables,
 * lightness the combined table alone, and saturation and the user matrix feed the coefficients.
 * The helpers take m_csLock again, which works because the lock is re-entrant.
 */
#include "ImageProcessConfig.h"

#include <cmath>

#include "Helper.h"
#include "LumexaTable.h"
#include "QnException.h"
#include "platform/CpuFeatures.h"

namespace {

constexpr QN_COLOR_MATRIX kIdentity = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
// Serves both as the allocated size of the coefficient buffer and as the count told to the
// library, so the two stay equal.
constexpr std::uint8_t kCoefficientCount = 18;
// SSSE3 (bit 9) and SSE4.1 (bit 19): what the library's accelerated paths run on.
constexpr std::uint32_t kAccelerationEcxMask = 0x80200;

// Inclusive; a NaN is never in range.
template <class T>
bool InRange(T value, T lo, T hi) {
  return lo <= value && value <= hi;
}

}  // namespace

// The matrix is set here because the header gives it no default. The rebuild runs in the body,
// when the members, m_csLock among them, have been constructed; the virtual helpers it calls are
// this class's own versions at that point, even for a derived object.
CImageProcessConfig::CImageProcessConfig(std::int64_t nColorCorrectionParam)
    : m_nColorCorrectionParam(nColorCorrectionParam), m_stUserCCParam(kIdentity) {
  __RebuildAll();
}

CImageProcessConfig::~CImageProcessConfig() {
  CScopedLock lock(m_csLock);
  m_pLutBufferMonoBayer.reset();
  m_pContrastLut.reset();
  m_pGammaLut.reset();
  m_pCCParamBuffer.reset();
}

void CImageProcessConfig::__RebuildAll() {
  __GetGammaLut();
  __GetContrastLut();
  __GetLutBufferMonoBayer();
  __CalcCCParamProcess();
}

// No range test here: the allowed selections depend on the image's format, so CheckValidBits
// decides when an image is processed.
void CImageProcessConfig::SetValidBits(QN_VALID_BIT_LIST nValidBits) { m_nValidBits = nValidBits; }

void CImageProcessConfig::SetImproveFlag1(bool bEnable) { m_bImproveFlag1 = bEnable; }
void CImageProcessConfig::SetImproveFlag2(bool bEnable) { m_bImproveFlag2 = bEnable; }
void CImageProcessConfig::SetColorImproveFlag(bool bEnable) { m_bColorImproveFlag = bEnable; }
void CImageProcessConfig::EnableColorCorrection(bool bEnable) { m_bColorCorrection = bEnable; }
void CImageProcessConfig::SetInterpolationType(std::uint32_t nType) { m_nInterpolationType = nType; }
void CImageProcessConfig::EnableFlip(bool bEnable) { m_bFlip = bEnable; }
void CImageProcessConfig::EnableUserCCParam(bool bEnable) { m_bUserCCParam = bEnable; }

// No table is built from the sharpening value, so one atomic store is enough, without lock or
// rebuild.
void CImageProcessConfig::SetSharpenParam(double dParam) {
  try {
    if (!InRange(dParam, 0.1, 5.0)) {
      QN_THROW(COutOfRangeError, FormatString("{SharpFactor Range is %f~%f}", 0.1, 5.0),
               "CImageProcessConfig::SetSharpenParam");
    }
    m_dSharpenParam = dParam;
  }
  QN_CATCH_PUBLIC
}

void CImageProcessConfig::SetContrastParam(std::int32_t nParam) {
  try {
    if (!InRange(nParam, -50, 100)) {
      QN_THROW(COutOfRangeError, FormatString("{ContrastFactor Range is %d~%d}", -50, 100),
               "CImageProcessConfig::SetContrastParam");
    }
    // Held across the store and both rebuilds, so a thread holding the lock cannot pair the new
    // contrast value with a table made from the old one.
    CScopedLock lock(m_csLock);
    m_nContrastParam = nParam;
    __GetContrastLut();
    __GetLutBufferMonoBayer();
  }
  QN_CATCH_PUBLIC
}

void CImageProcessConfig::SetGammaParam(double dParam) {
  try {
    if (!InRange(dParam, 0.1, 10.0)) {
      QN_THROW(COutOfRangeError, FormatString("{GammaFactor Range is %f~%f}", 0.1, 10.0),
               "CImageProcessConfig::SetGammaParam");
    }
    CScopedLock lock(m_csLock);
    m_dGammaParam = dParam;
    __GetGammaLut();
    __GetLutBufferMonoBayer();
  }
  QN_CATCH_PUBLIC
}

void CImageProcessConfig::SetLightnessParam(std::int32_t nParam) {
  try {
    if (!InRange(nParam, -150, 150)) {
      QN_THROW(COutOfRangeError, FormatString("{LightnessFactor Range is %d~%d}", -150, 150),
               "CImageProcessConfig::SetLightnessParam");
    }
    CScopedLock lock(m_csLock);
    m_nLightnessParam = nParam;
    __GetLutBufferMonoBayer();
  }
  QN_CATCH_PUBLIC
}

void CImageProcessConfig::SetSaturationParam(std::int32_t nParam) {
  try {
    // The cast lets one comparison cover both ends: -1 becomes 4294967295 and is refused like 129,
    // while 0 and 128 pass.
    if (static_cast<std::uint32_t>(nParam) > 128) {
      QN_THROW(COutOfRangeError, FormatString("{SaturationFactor Range is %d~%d}", 0, 128),
               "CImageProcessConfig::SetSaturationParam");
    }
    CScopedLock lock(m_csLock);
    m_nSaturationParam = nParam;
    __CalcCCParamProcess();
  }
  QN_CATCH_PUBLIC
}

void CImageProcessConfig::EnableAccelerate(bool bEnable) {
  try {
    // Both bits must be present, hence the comparison with the whole mask: a processor reporting
    // only bit 19 leaves 0x80000, which differs from 0x80200. Switching acceleration off skips the
    // test.
    if (bEnable && (vexa::platform::GetCpuIdFunction1Ecx() & kAccelerationEcxMask) != kAccelerationEcxMask) {
      QN_THROW(CInvalidCallError, "The PC's CPU does not support accelerating", "CImageProcessConfig::EnableAccelerate");
    }
    m_bAccelerate = bEnable;
  }
  QN_CATCH_PUBLIC
}

// Stores values only, so the caller holds the lock and rebuilds afterwards. The acceleration
// switch and the constructor's colour-correction value keep their state.
void CImageProcessConfig::__RestoreDefaults() {
  m_nValidBits = QN_BIT_0_7;
  m_bImproveFlag1 = false;
  m_bColorImproveFlag = false;
  m_bImproveFlag2 = false;
  m_bFlip = true;
  m_bColorCorrection = true;
  m_bUserCCParam = false;
  m_dSharpenParam = 0.1;
  m_nInterpolationType = 0;
  m_nContrastParam = 0;
  m_dGammaParam = 1.0;
  m_nLightnessParam = 0;
  m_nSaturationParam = 64;
  m_stUserCCParam = kIdentity;
}

void CImageProcessConfig::Reset() {
  try {
    CScopedLock lock(m_csLock);
    __RestoreDefaults();
    __RebuildAll();
  }
  QN_CATCH_PUBLIC
}

void CImageProcessConfig::SetUserCCParam(const QN_COLOR_MATRIX& stMatrix) {
  try {
    CScopedLock lock(m_csLock);
    m_stUserCCParam = stMatrix;
    __CalcCCParamProcess();
  }
  QN_CATCH_PUBLIC
}

QN_COLOR_MATRIX CImageProcessConfig::GetUserCCParam() {
  CScopedLock lock(m_csLock);
  return m_stUserCCParam;
}

std::int64_t CImageProcessConfig::GetColorCorrectionParam() {
  return m_bColorCorrection ? m_nColorCorrectionParam : 0;
}

std::uint8_t* CImageProcessConfig::GetContrastLut() { return m_pContrastLut.get(); }

std::uint8_t* CImageProcessConfig::GetGammaLut() { return m_pGammaLut.get(); }

std::uint8_t* CImageProcessConfig::GetLutBufferMonoBayer() {
  CScopedLock lock(m_csLock);
  if (!m_pLutBufferMonoBayer) __GetLutBufferMonoBayer();
  return m_pLutBufferMonoBayer.get();
}

std::uint16_t CImageProcessConfig::GetLutLength() {
  CScopedLock lock(m_csLock);
  QN_LM_CALL("CImageProcessConfig::GetLutLength", LmGetLut, m_nContrastParam, m_dGammaParam, m_nLightnessParam,
             nullptr, &m_nLutLength);
  return m_nLutLength;
}

std::int16_t* CImageProcessConfig::GetCCParamBuffer() {
  return m_bColorCorrection ? m_pCCParamBuffer.get() : nullptr;
}

// Calls the library twice with the same contrast value: with a null buffer to learn the length,
// then to fill a buffer of that length. The old table is freed before the new one is allocated, so
// an address obtained earlier is dead from then on. __GetGammaLut works the same way.
void CImageProcessConfig::__GetContrastLut() {
  constexpr const char* kFunction = "CImageProcessConfig::__GetContrastLut";
  CScopedLock lock(m_csLock);
  std::int32_t nLength = 0;
  QN_LM_CALL(kFunction, LmGetContrastLut, m_nContrastParam, nullptr, &nLength);
  m_pContrastLut.reset();
  m_pContrastLut.reset(new std::uint8_t[static_cast<std::uint32_t>(nLength)]);
  QN_LM_CALL(kFunction, LmGetContrastLut, m_nContrastParam, m_pContrastLut.get(), &nLength);
}

void CImageProcessConfig::__GetGammaLut() {
  constexpr const char* kFunction = "CImageProcessConfig::__GetGammaLut";
  CScopedLock lock(m_csLock);
  std::int32_t nLength = 0;
  QN_LM_CALL(kFunction, LmGetGammaLut, m_dGammaParam, nullptr, &nLength);
  m_pGammaLut.reset();
  m_pGammaLut.reset(new std::uint8_t[static_cast<std::uint32_t>(nLength)]);
  QN_LM_CALL(kFunction, LmGetGammaLut, m_dGammaParam, m_pGammaLut.get(), &nLength);
}

void CImageProcessConfig::__GetLutBufferMonoBayer() {
  constexpr const char* kFunction = "CImageProcessConfig::__GetLutBufferMonoBayer";
  CScopedLock lock(m_csLock);
  m_pLutBufferMonoBayer.reset();
  GetLutLength();
  if (m_nLutLength == 0) QN_THROW(CUnexpectedError, "The length from LmGetLut should not be zero", kFunction);
  std::unique_ptr<std::uint8_t[]> pTable(new std::uint8_t[m_nLutLength]);
  QN_LM_CALL(kFunction, LmGetLut, m_nContrastParam, m_dGammaParam, m_nLightnessParam, pTable.get(), &m_nLutLength);
  // Published only after the library has filled it: a failure above leaves the member null, and
  // GetLutBufferMonoBayer then tries the build again.
  m_pLutBufferMonoBayer = std::move(pTable);
}

void CImageProcessConfig::__CalcCCParamProcess() {
  constexpr const char* kFunction = "CImageProcessConfig::__CalcCCParamProcess";
  CScopedLock lock(m_csLock);
  m_pCCParamBuffer.reset();
  m_pCCParamBuffer.reset(new std::int16_t[kCoefficientCount]);
  const auto nSaturation = static_cast<std::uint16_t>(m_nSaturationParam.load());
  // The user matrix replaces the constructor's colour-correction value as the source; saturation
  // goes into both calculations. With colour correction off, the first branch passes 0.
  if (!m_bUserCCParam) {
    QN_LM_CALL(kFunction, LmCalcCCParam, GetColorCorrectionParam(), nSaturation, m_pCCParamBuffer.get(),
               kCoefficientCount);
  } else {
    QN_LM_CALL(kFunction, LmCalcUserCCParam, &m_stUserCCParam.fMatrix[0][0], nSaturation, m_pCCParamBuffer.get(),
               kCoefficientCount);
  }
}

CImageProcessConfig* AsOwnConfig(const QNSmartPtr<IImageProcessConfig>& ptrConfig) {
  return dynamic_cast<CImageProcessConfig*>(ptrConfig.getPtr());
}
