/*
 * Converts images between pixel formats through one library handle and remembers the settings
 * given to it. A public call first makes sure of the handle with __CheckHandle, then takes
 * m_csOperation; the private helpers fetch the handle with Peek and rely on both steps having been
 * done. Setters call the library before they store, so the stored copies that the getters and size
 * queries use are values the library took. Conversion of an image record also holds that record's
 * pixel lock, taken before the operation lock.
 */
#include "QNImageFormatConvert.h"

#include <algorithm>
#include <limits>

#include "ImageImprovement.h"
#include "LumexaTable.h"
#include "QnException.h"
#include "acquisition/ImageData.h"

namespace {

constexpr const char* kOutOfBound = "LM_PARAMETER_OUT_OF_BOUND";

// The library's width, height and count arguments are 32-bit: larger values are refused, not cut.
std::uint32_t Narrow32(std::uint64_t nValue, const char* szFunction) {
  // A plain cast would turn 4294967296 into 0 and describe a different image.
  if (nValue > std::numeric_limits<std::uint32_t>::max()) QN_THROW(CInvalidParameterError, kOutOfBound, szFunction);
  return static_cast<std::uint32_t>(nValue);
}

// The library's byte counts are signed 32-bit: a larger buffer is described as that limit.
std::int32_t ClampSize(std::uint64_t nSize) {
  // The minimum is taken in 64 bits, before the cast: 3000000000 becomes 2147483647 instead of a
  // negative count.
  return static_cast<std::int32_t>(std::min<std::uint64_t>(nSize, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

CQNImageFormatConvert::CQNImageFormatConvert() = default;

CQNImageFormatConvert::~CQNImageFormatConvert() = default;

LM_HANDLE CQNImageFormatConvert::__CheckHandle() {
  try {
    return m_hConverter.Get(m_csHandle, "CQNImageFormatConvert::__CheckHandle");
  }
  QN_CATCH_PUBLIC
}

void CQNImageFormatConvert::SetDstFormat(QN_PIXEL_FORMAT_ENTRY nDstFormat) {
  try {
    LM_HANDLE h = __CheckHandle();
    CScopedLock lock(m_csOperation);
    // The library call comes first: if it refuses the format, the exception skips the store, and
    // m_nDstFormat, which the size queries use, keeps the earlier format.
    QN_LM_CALL("CQNImageFormatConvert::SetDstFormat", LmSetDstFormat, h, nDstFormat);
    m_nDstFormat = nDstFormat;
  }
  QN_CATCH_PUBLIC
}

QN_PIXEL_FORMAT_ENTRY CQNImageFormatConvert::GetDstFormat() {
  try {
    LM_HANDLE h = __CheckHandle();
    CScopedLock lock(m_csOperation);
    std::uint32_t nFormat = 0;
    QN_LM_CALL("CQNImageFormatConvert::GetDstFormat", LmGetDstFormat, h, &nFormat);
    // The handle's own answer is authoritative here, and the stored copy is brought into line with
    // it.
    m_nDstFormat = nFormat;
    return static_cast<QN_PIXEL_FORMAT_ENTRY>(nFormat);
  }
  QN_CATCH_PUBLIC
}

void CQNImageFormatConvert::SetInterpolationType(std::int32_t nType) {
  try {
    LM_HANDLE h = __CheckHandle();
    CScopedLock lock(m_csOperation);
    QN_LM_CALL("CQNImageFormatConvert::SetInterpolationType", LmSetInterpolationType, h, nType);
    m_nInterpolationType = nType;
  }
  QN_CATCH_PUBLIC
}

std::int32_t CQNImageFormatConvert::GetInterpolationType() {
  // Needs no library value, but still requires the handle, so a failure to obtain one shows up
  // here as it does in the setters.
  __CheckHandle();
  return m_nInterpolationType;
}

void CQNImageFormatConvert::SetAlphaValue(std::int64_t nAlphaValue) {
  try {
    LM_HANDLE h = __CheckHandle();
    CScopedLock lock(m_csOperation);
    // Must precede the narrowing to 8 bits below, which would turn 256 into 0. As unsigned, a
    // negative value is far above 255 and is refused too.
    if (static_cast<std::uint64_t>(nAlphaValue) > 255) {
      QN_THROW(CInvalidParameterError, kOutOfBound, "CQNImageFormatConvert::SetAlphaValue");
    }
    QN_LM_CALL("CQNImageFormatConvert::SetAlphaValue", LmSetAlphaValue, h, static_cast<std::uint8_t>(nAlphaValue));
    m_nAlphaValue = nAlphaValue;
  }
  QN_CATCH_PUBLIC
}

std::int64_t CQNImageFormatConvert::GetAlphaValue() {
  __CheckHandle();
  return m_nAlphaValue;
}

// Shared by both public size queries, so errors carry their common name. The caller has run
// __CheckHandle and holds m_csOperation. The library's 32-bit result is widened on return.
std::int64_t CQNImageFormatConvert::__SizeFor(std::uint32_t nFormat, std::uint64_t nWidth, std::uint64_t nHeight) {
  constexpr const char* kFunction = "CQNImageFormatConvert::GetBufferSizeForConversion";
  const std::uint32_t w = Narrow32(nWidth, kFunction);
  const std::uint32_t h = Narrow32(nHeight, kFunction);
  std::int32_t nSize = 0;
  QN_LM_CALL(kFunction, LmGetBufferSizeForConversion, m_hConverter.Peek(), nFormat, w, h, &nSize);
  return nSize;
}

std::int64_t CQNImageFormatConvert::GetBufferSizeForConversion(std::uint64_t nWidth, std::uint64_t nHeight) {
  try {
    __CheckHandle();
    CScopedLock lock(m_csOperation);
    // Until a destination format has been set or read back, m_nDstFormat is 0, and that is the
    // code the library is asked about.
    return __SizeFor(m_nDstFormat, nWidth, nHeight);
  }
  QN_CATCH_PUBLIC
}

std::int64_t CQNImageFormatConvert::GetBufferSizeForConversion(QNSmartPtr<IImageData> objImageData) {
  try {
    __CheckHandle();
    CScopedLock lock(m_csOperation);
    if (objImageData.getPtr() == nullptr) {
      QN_THROW(CInvalidParameterError, "NULL pointer dereferenced", "CQNImageFormatConvert::GetBufferSizeForConversion");
    }
    return __SizeFor(m_nDstFormat, objImageData->GetWidth(), objImageData->GetHeight());
  }
  QN_CATCH_PUBLIC
}

void CQNImageFormatConvert::__Convert(const void* pSrc, std::uint64_t nSrcLimit, std::uint64_t nWidth,
                                      std::uint64_t nHeight, std::uint32_t nSrcFormat, void* pDst,
                                      std::uint64_t nDstSize, bool bFlip) {
  constexpr const char* kFunction = "CQNImageFormatConvert::Convert";
  const std::uint32_t w = Narrow32(nWidth, kFunction);
  const std::uint32_t h = Narrow32(nHeight, kFunction);
  std::int32_t nSrcSize = 0;
  // Asks for the size of the source image, so the source format is passed here, not the
  // destination format that GetBufferSizeForConversion uses.
  QN_LM_CALL(kFunction, LmGetBufferSizeForConversion, m_hConverter.Peek(), nSrcFormat, w, h, &nSrcSize);
  // A record's payload bounds what may be read: a short frame is the library's to refuse.
  QN_LM_CALL(kFunction, LmConvert, m_hConverter.Peek(), pSrc, vexa::imagetools::BoundedSourceSize(nSrcSize, nSrcLimit), pDst, ClampSize(nDstSize), nSrcFormat, w, h,
             static_cast<std::uint8_t>(bFlip ? 1 : 0));
}

void CQNImageFormatConvert::Convert(const void* pSrcBuffer, std::uint64_t nWidth, std::uint64_t nHeight,
                                    QN_PIXEL_FORMAT_ENTRY nSrcPixelFormat, void* pDstBuffer,
                                    std::uint64_t nDstBufferSize, bool bFlip) {
  try {
    __CheckHandle();
    CScopedLock lock(m_csOperation);
    // A bare pointer carries no payload size, so the largest value stands for no limit; the
    // caller's buffer has to hold a whole image of the stated format and size.
    __Convert(pSrcBuffer, std::numeric_limits<std::uint64_t>::max(), nWidth, nHeight, nSrcPixelFormat, pDstBuffer,
              nDstBufferSize, bFlip);
  }
  QN_CATCH_PUBLIC
}

void CQNImageFormatConvert::Convert(QNSmartPtr<IImageData> objImageData, void* pDstBuffer,
                                    std::uint64_t nDstBufferSize, bool bFlip) {
  try {
    __CheckHandle();
    IImageData* pImage = objImageData.getPtr();
    if (pImage == nullptr) QN_THROW(CInvalidParameterError, "NULL pointer dereferenced", "CQNImageFormatConvert::Convert");
    // Only the library's own record class has a pixel lock; for a host's implementation of the
    // interface the cast gives null. The lock is held until the conversion has returned, because
    // the pixels are read in place.
    auto* pRecord = dynamic_cast<CImageData*>(pImage);
    CScopedLock recordLock(pRecord != nullptr ? &pRecord->PixelLock() : nullptr);
    CScopedLock lock(m_csOperation);
    // Read once: a record whose buffer went back (QBuf) or away (stop, close) shows none.
    void* pPixels = pImage->GetBuffer();
    if (pPixels == nullptr) QN_THROW(CInvalidParameterError, "m_pImgBuffer is NULL", "CQNImageFormatConvert::Convert");
    __Convert(pPixels, pImage->GetPayloadSize(), pImage->GetWidth(), pImage->GetHeight(), pImage->GetPixelFormat(),
              pDstBuffer, nDstBufferSize, bFlip);
  }
  QN_CATCH_PUBLIC
}

void CQNImageFormatConvert::Set3DCalibParam(void* p3DCalibParam, std::uint64_t nCount) {
  try {
    constexpr const char* kFunction = "CQNImageFormatConvert::Set3DCalibParam";
    LM_HANDLE h = __CheckHandle();
    CScopedLock lock(m_csOperation);
    if (p3DCalibParam == nullptr) QN_THROW(CInvalidParameterError, kOutOfBound, kFunction);
    // Narrow32 is evaluated before the library is entered, so a count beyond 32 bits is refused
    // with the handle and the stored pointer unchanged.
    QN_LM_CALL(kFunction, LmSet3DCalibParam, h, p3DCalibParam, Narrow32(nCount, kFunction));
    // Just the address is kept here, and Get3DCalibParam hands the same address back; this class
    // neither copies nor frees the data.
    m_p3DCalibParam = p3DCalibParam;
  }
  QN_CATCH_PUBLIC
}

void* CQNImageFormatConvert::Get3DCalibParam() { return m_p3DCalibParam; }

void CQNImageFormatConvert::SetYStep(double dYStep) {
  try {
    LM_HANDLE h = __CheckHandle();
    CScopedLock lock(m_csOperation);
    QN_LM_CALL("CQNImageFormatConvert::SetYStep", LmSetYStep, h, dYStep);
    m_dYStep = dYStep;
  }
  QN_CATCH_PUBLIC
}

double CQNImageFormatConvert::GetYStep() { return m_dYStep; }

void CQNImageFormatConvert::SetValidBits(QN_VALID_BIT_LIST nValidBits) {
  try {
    LM_HANDLE h = __CheckHandle();
    CScopedLock lock(m_csOperation);
    // Accepts 0 to 8, whatever the source format, because no image is known yet. The unsigned
    // comparison also refuses negative values.
    if (static_cast<std::uint32_t>(nValidBits) > 8) {
      QN_THROW(CInvalidParameterError, kOutOfBound, "CQNImageFormatConvert::SetValidBits");
    }
    QN_LM_CALL("CQNImageFormatConvert::SetValidBits", LmSetValidBits, h, nValidBits);
    m_nValidBits = nValidBits;
  }
  QN_CATCH_PUBLIC
}

QN_VALID_BIT_LIST CQNImageFormatConvert::GetValidBits() {
  __CheckHandle();
  return static_cast<QN_VALID_BIT_LIST>(m_nValidBits.load());
}
