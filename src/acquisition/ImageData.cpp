/*
 * Turns one acquired frame into an 8-bit raw, 24-bit RGB or improved image and keeps results for
 * repeated calls. ConvertToRaw8 and ConvertToRGB24 take the record lock, compare a stale flag and
 * the last settings, and run a private worker only on a difference; the worker checks geometry,
 * pixels and payload before it allocates. ImageProcess works from 8-bit pixels, sending other
 * depths through the raw worker first, while the RGB family takes an uncached path of its own. The
 * raw and RGB workers share one library handle, so each sets its options anew. The payload size
 * must be set before the buffer.
 */
#include "ImageData.h"

#include <cstring>
#include <limits>
#include <string>

#include "DebugTrace.h"
#include "Helper.h"
#include "ImageImprovement.h"
#include "ImageProcessConfig.h"
#include "LumexaTable.h"
#include "PixelFormatRules.h"
#include "QnException.h"

namespace {

using namespace vexa::imagetools;

constexpr std::uint32_t kRgb8 = 0x02180014;
constexpr std::uint64_t kUnreported = std::numeric_limits<std::uint64_t>::max();
// 2^31 - 1, because the library takes and returns buffer sizes as signed 32-bit integers.
constexpr std::uint64_t kLibraryLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
constexpr std::uint8_t kCoefficientCount = 18;

}  // namespace

CImageData::CRecordConverter::CRecordConverter(CFrameMemoryPool* pPool, FrameBlock* pBlock, std::uint64_t* pBlockSize) {
  if (pPool != nullptr) {
    m_hConverter = pPool->Take(pBlock, pBlockSize);
  } else {
    QN_LM_CALL("CImageData::CImageData", LmCreateConverter, &m_hConverter);
  }
}

CImageData::CRecordConverter::~CRecordConverter() {
  // The handle is null once Release has passed it to the pool, so it is not destroyed a second
  // time here.
  if (m_hConverter == nullptr) return;
  // A destructor is noexcept by default, so an exception leaving it would end the process; a
  // failed destroy is only traced.
  try {
    QN_LM_CALL("CImageData::~CImageData", LmDestroyConverter, m_hConverter);
  } catch (const std::exception& e) {
    QN_TRACE(e.what(), "CImageData::~CImageData");
  }
}

// The converter is built from the member m_pPool, since the parameter is empty after the move. It
// must stay declared after m_pOwnImgBuffer and m_nOwnImgSize: members are initialised in
// declaration order, and their own initialisers would otherwise run over whatever Take stored
// through the two pointers.
CImageData::CImageData(std::uint64_t nType, std::shared_ptr<CFrameMemoryPool> pPool)
    : m_nType(nType),
      m_pPool(std::move(pPool)),
      m_hConverter(m_pPool.get(), &m_pOwnImgBuffer, &m_nOwnImgSize) {}

CImageData::~CImageData() {
  CScopedLock lock(m_csLock);
  if (m_pPool) {
    bool bUsed = false;
    // Release empties the member, so its destructor, which runs after this body, leaves the pooled
    // handle alone. Without a pool nothing is released here and that destructor destroys the
    // handle.
    LM_HANDLE h = m_hConverter.Release(&bUsed);
    m_pPool->Give(h, bUsed, std::move(m_pOwnImgBuffer), m_nOwnImgSize);
  }
  __ReleaseConvertBuffers();
}

void CImageData::SetPayloadSize(std::uint64_t nPayloadSize) {
  if (nPayloadSize == 0) QN_THROW(CUnexpectedError, "PayloadSize should not be zero", "CImageData::SetPayloadSize");
  m_nPayloadSize = nPayloadSize;
}

// The null pointers also act as cache misses: ConvertToRaw8 and ConvertToRGB24 rebuild when their
// buffer is gone, and __IsSameCCParam fails without the coefficients.
void CImageData::__ReleaseConvertBuffers() {
  m_pRaw8Buffer.Reset();
  m_pRGB24Buffer.Reset();
  m_pMonoFlipBuffer.Reset();
  m_pMonoProcessBuffer.Reset();
  m_pColorProcessBuffer.Reset();
  m_pCCParamBuffer.reset();
}

void CImageData::SetBuffer(void* pBuffer) {
  constexpr const char* kFunction = "CImageData::SetBuffer";
  if (pBuffer == nullptr) QN_THROW(CUnexpectedError, "NULL pointer dereferenced", kFunction);
  // The kind is checked before anything changes, so a refused call leaves the earlier pixels and
  // caches as they were.
  if (m_nType != TYPE_GETIMAGE && m_nType != TYPE_CALLBACK && m_nType != TYPE_POOL) {
    QN_THROW(CUnexpectedError, "ImageData type is error", kFunction);
  }
  CScopedLock lock(m_csLock);
  // __Grow keeps a larger buffer for smaller frames, so this is where a record in use gives back
  // memory after its payload size changes.
  if (m_nPayloadSize != m_nLastPayloadSize) {
    __ReleaseConvertBuffers();
    m_nLastPayloadSize = m_nPayloadSize;
  }
  if (m_nType == TYPE_GETIMAGE) {
    if (!m_pOwnImgBuffer || m_nOwnImgSize != m_nPayloadSize) {
      // Cleared before the block is replaced, because GetBuffer reads this pointer without the
      // lock. If the allocation throws, the record is left without pixels and the workers refuse
      // it through __CheckPixels.
      m_pImgBuffer = nullptr;
      m_pOwnImgBuffer = NewFrameBlock(m_nPayloadSize);
      m_nOwnImgSize = m_nPayloadSize;
    }
    // All 64 bits of the payload: the stream has cut it to the buffer the frame came in.
    m_pImgBuffer = FrameCopyPlace(m_pOwnImgBuffer, pBuffer);
    std::memcpy(m_pImgBuffer, pBuffer, m_nPayloadSize);
    return;
  }
  // The same address can come back holding a new frame, so comparing pointers would not reveal the
  // change; these flags do.
  m_bRaw8Dirty = true;
  m_bRGB24Dirty = true;
  m_bProcessDirty = true;
  m_pImgBuffer = static_cast<std::uint8_t*>(pBuffer);
}

void CImageData::DetachFrame() {
  // A kind 2 record shows its own copy, which does not depend on the producer's buffer. The kind
  // is const, so it can be tested before locking.
  if (m_nType == TYPE_GETIMAGE) return;
  CScopedLock lock(m_csLock);
  m_pImgBuffer = nullptr;
  m_pTLBuffer = nullptr;
  // Without these flags a cached result would be returned straight away, and the call would never
  // reach the worker's check for missing pixels.
  m_bRaw8Dirty = true;
  m_bRGB24Dirty = true;
  m_bProcessDirty = true;
}

void CImageData::__CheckPixels(const char* szFunction) const {
  if (m_pImgBuffer == nullptr) QN_THROW(CInvalidParameterError, "m_pImgBuffer is NULL", szFunction);
}

// Returns room for nSize bytes without keeping the old contents. A buffer that is already large
// enough is reused: one of 6,220,800 bytes serves a request for 921,600 unchanged. Callers here
// pass a null pDirty because the stale flags are set before they call.
std::uint8_t* CImageData::__Grow(CGrowBuffer& buf, std::uint64_t nSize, bool* pDirty) {
  if (buf.nCapacity < nSize || !buf.p) {
    if (pDirty != nullptr) *pDirty = true;
    // The old memory goes first, so the two blocks never exist together. With the capacity at
    // zero, a throwing allocation leaves a consistent empty buffer that the next call fills.
    buf.p.reset();
    buf.nCapacity = 0;
    buf.p.reset(new std::uint8_t[nSize]);
    buf.nCapacity = nSize;
  }
  return buf.p.get();
}

std::uint64_t CImageData::__CheckedBytes(std::uint64_t nBytesPerPixel, const char* szFunction) const {
  // FillImageRecord stores this all-ones value for a side the producer did not report; it must not
  // enter the product as a real length.
  if (m_nWidth == kUnreported || m_nHeight == kUnreported) {
    QN_THROW(COutOfRangeError, "The frame's width or height was not reported", szFunction);
  }
  // Multiplying in 64 bits could wrap to a small number: 2^32 x 2^32 x 1 would become 0. Here 1920
  // x 1080 x 3 gives 6,220,800 and passes, while 40000 x 40000 passes at one byte per pixel
  // (1,600,000,000) but not at three (4,800,000,000). Callers rely on this limit when they cast
  // the sides to 32 bits.
  const unsigned __int128 n = static_cast<unsigned __int128>(m_nWidth) * m_nHeight * nBytesPerPixel;
  if (n == 0) QN_THROW(CUnexpectedError, "Buffer length should not be zero", szFunction);
  if (n > kLibraryLimit) {
    QN_THROW(COutOfRangeError,
             FormatString("Image size %llu x %llu x %llu bytes exceeds the library's limit of %llu",
                          static_cast<unsigned long long>(m_nWidth), static_cast<unsigned long long>(m_nHeight),
                          static_cast<unsigned long long>(nBytesPerPixel),
                          static_cast<unsigned long long>(kLibraryLimit)),
             szFunction);
  }
  return static_cast<std::uint64_t>(n);
}

// Needed where pixels are read directly at a known size. A 640 x 480 8-bit frame needs 307,200
// bytes, so a payload of 300,000 is refused and one of exactly 307,200 passes.
void CImageData::__CheckPayloadHolds(std::uint64_t nBytes, const char* szFunction) const {
  if (m_nPayloadSize < nBytes) {
    QN_THROW(COutOfRangeError,
             FormatString("Image size %llu bytes exceeds the payload size %llu", static_cast<unsigned long long>(nBytes),
                          static_cast<unsigned long long>(m_nPayloadSize)),
             szFunction);
  }
}

void CImageData::__CheckValidBit(std::int32_t nValidBits) const {
  CheckValidBits(m_nPixelFormat, nValidBits, "CImageData::__CheckValidBit");
}

std::uint32_t CImageData::__GetBayerLayout() const { return GetBayerLayout(m_nPixelFormat); }

// ---- conversions ----

void* CImageData::ConvertToRaw8(QN_VALID_BIT_LIST nValidBits) {
  try {
    __CheckValidBit(nValidBits);
    CScopedLock lock(m_csLock);
    // The null test covers a new record, whose stale flag starts out false. A change of valid bits
    // alone also forces a rebuild, even for 8-bit formats, where the copy would be the same.
    if (m_bRaw8Dirty || m_nRaw8ValidBits != nValidBits || !m_pRaw8Buffer.p) {
      __ConvertToRaw8(nValidBits);
      // Reached only if the worker did not throw. The worker sets the flag before it writes, so a
      // failed run leaves it set and the next call tries again.
      m_bRaw8Dirty = false;
    }
    m_nRaw8ValidBits = nValidBits;
    // The memory stays the record's: a later rebuild writes over it or replaces it, so the pointer
    // is good only until then.
    return m_pRaw8Buffer.p.get();
  }
  QN_CATCH_PUBLIC
}

void CImageData::__ConvertToRaw8(std::int32_t nValidBits) {
  constexpr const char* kFunction = "CImageData::__ConvertToRaw8";
  const std::uint64_t n = __CheckedBytes(1, kFunction);
  __CheckPixels(kFunction);
  if ((m_nPixelFormat >> 24) == 0x02) {
    QN_THROW(CUnexpectedError, "The current format conversion is not supported", kFunction);
  }
  const bool b8Bit = BitsPerPixel(m_nPixelFormat) == 8;
  const std::uint32_t nTarget = GetRaw8Target(m_nPixelFormat);
  // A target of 0 means there is no 8-bit counterpart. 8-bit formats pass regardless, because they
  // are copied and need no target.
  if (!b8Bit && nTarget == 0) QN_THROW(CUnexpectedError, "Unexpected PixelFormat", kFunction);
  // Only the plain copy reads exactly n bytes. Other depths have a different source size, which is
  // bounded by the payload in the LmConvert call.
  if (b8Bit) __CheckPayloadHolds(n, kFunction);
  // Whatever is in the buffer stops being a valid result from here on.
  m_bRaw8Dirty = true;
  std::uint8_t* pDst = __Grow(m_pRaw8Buffer, n, nullptr);
  if (b8Bit) {
    std::memcpy(pDst, m_pImgBuffer, n);
    return;
  }
  // Use also records that the handle's settings may have changed, which the destructor later
  // reports to the pool.
  LM_HANDLE h = m_hConverter.Use();
  const auto w = static_cast<std::uint32_t>(m_nWidth);
  const auto ht = static_cast<std::uint32_t>(m_nHeight);
  std::int32_t nSrcSize = 0;
  std::int32_t nDstSize = 0;
  // Set on each run because the handle is shared: __ConvertToRGB24 leaves kRgb8 behind as its
  // target.
  QN_LM_CALL(kFunction, LmSetDstFormat, h, nTarget);
  QN_LM_CALL(kFunction, LmGetBufferSizeForConversion, h, m_nPixelFormat, w, ht, &nSrcSize);
  QN_LM_CALL(kFunction, LmGetBufferSizeForConversion, h, nTarget, w, ht, &nDstSize);
  QN_LM_CALL(kFunction, LmSetValidBits, h, nValidBits);
  QN_LM_CALL(kFunction, LmConvert, h, m_pImgBuffer, BoundedSourceSize(nSrcSize, m_nPayloadSize), pDst, nDstSize, m_nPixelFormat, w, ht,
             static_cast<std::uint8_t>(0));
}

void* CImageData::ConvertToRGB24(QN_VALID_BIT_LIST nValidBits, std::int32_t nInterpolationType, bool bFlip) {
  try {
    __CheckValidBit(nValidBits);
    CScopedLock lock(m_csLock);
    // Flip and interpolation are keys as well, so asking for the same frame upside down rebuilds
    // the buffer. There is one RGB buffer, so alternating between two settings converts each time.
    if (m_bRGB24Dirty || m_nRGB24ValidBits != nValidBits || m_nRGB24InterpolationType != nInterpolationType ||
        m_bRGB24Flip != bFlip || !m_pRGB24Buffer.p) {
      __ConvertToRGB24(nValidBits, nInterpolationType, bFlip);
      m_bRGB24Dirty = false;
    }
    m_nRGB24ValidBits = nValidBits;
    m_nRGB24InterpolationType = nInterpolationType;
    m_bRGB24Flip = bFlip;
    return m_pRGB24Buffer.p.get();
  }
  QN_CATCH_PUBLIC
}

void CImageData::__ConvertToRGB24(std::int32_t nValidBits, std::int32_t nInterpolationType, bool bFlip) {
  constexpr const char* kFunction = "CImageData::__ConvertToRGB24";
  const std::uint64_t n = __CheckedBytes(3, kFunction);
  __CheckPixels(kFunction);
  if (m_nPixelFormat == kRgb8) __CheckPayloadHolds(n, kFunction);
  m_bRGB24Dirty = true;
  std::uint8_t* pDst = __Grow(m_pRGB24Buffer, n, nullptr);
  if (m_nPixelFormat == kRgb8) {
    if (bFlip) {
      // Rows are 3 x width bytes without padding, for example 1,920 bytes at width 640.
      CopyLinesReversed(m_pImgBuffer, pDst, 3 * m_nWidth, m_nHeight);
    } else {
      std::memcpy(pDst, m_pImgBuffer, n);
    }
    return;
  }
  LM_HANDLE h = m_hConverter.Use();
  const auto w = static_cast<std::uint32_t>(m_nWidth);
  const auto ht = static_cast<std::uint32_t>(m_nHeight);
  std::int32_t nSrcSize = 0;
  std::int32_t nDstSize = 0;
  QN_LM_CALL(kFunction, LmGetBufferSizeForConversion, h, m_nPixelFormat, w, ht, &nSrcSize);
  QN_LM_CALL(kFunction, LmGetBufferSizeForConversion, h, kRgb8, w, ht, &nDstSize);
  // These settings stay on the shared handle between calls, so all three are given again before
  // each conversion.
  QN_LM_CALL(kFunction, LmSetValidBits, h, nValidBits);
  QN_LM_CALL(kFunction, LmSetInterpolationType, h, nInterpolationType);
  QN_LM_CALL(kFunction, LmSetDstFormat, h, kRgb8);
  QN_LM_CALL(kFunction, LmConvert, h, m_pImgBuffer, BoundedSourceSize(nSrcSize, m_nPayloadSize), pDst, nDstSize, m_nPixelFormat, w, ht,
             static_cast<std::uint8_t>(bFlip ? 1 : 0));
}

// ---- improvement ----

bool CImageData::__IsMonoFormat() const { return (m_nPixelFormat >> 24) == 0x01 && !IsBayer(m_nPixelFormat); }

// Compares values with the record's own copy, so a caller who edits the same parameter object in
// place is noticed. m_ptrProcessConfig must exist; ImageProcess tests that first. For mono only
// the settings that __RecordValues stores for mono are compared.
bool CImageData::__IsSameProcessConfig(QNSmartPtr<IImageProcessConfig>& objProcessConfig) {
  IImageProcessConfig& a = *objProcessConfig;
  IImageProcessConfig& b = *m_ptrProcessConfig;
  if (__IsMonoFormat()) {
    return a.GetContrastParam() == b.GetContrastParam() && a.GetGammaParam() == b.GetGammaParam() &&
           a.GetLightnessParam() == b.GetLightnessParam() && a.GetSharpenParam() == b.GetSharpenParam() &&
           a.GetValidBits() == b.GetValidBits() && a.GetImproveFlag1() == b.GetImproveFlag1() &&
           a.GetImproveFlag2() == b.GetImproveFlag2() && a.IsFlip() == b.IsFlip();
  }
  if (!(a.GetContrastParam() == b.GetContrastParam() && a.GetInterpolationType() == b.GetInterpolationType() &&
        a.GetGammaParam() == b.GetGammaParam() && a.GetLightnessParam() == b.GetLightnessParam() &&
        a.GetSaturationParam() == b.GetSaturationParam() && a.GetSharpenParam() == b.GetSharpenParam() &&
        a.GetValidBits() == b.GetValidBits() && a.IsFlip() == b.IsFlip() &&
        a.GetImproveFlag1() == b.GetImproveFlag1() && a.GetColorImproveFlag() == b.GetColorImproveFlag() &&
        a.GetImproveFlag2() == b.GetImproveFlag2() && a.IsColorCorrection() == b.IsColorCorrection())) {
    return false;
  }
  // The colours themselves: changed correction, user-matrix switch or matrix is a new image.
  if (AsOwnConfig(objProcessConfig)->GetColorCorrectionParam() != m_nColorCorrectionParam) return false;
  return __IsSameUserMatrix(objProcessConfig);
}

bool CImageData::__IsSameLutParam(QNSmartPtr<IImageProcessConfig>& objProcessConfig) {
  // No earlier improvement counts as a difference, so the first run computes its values.
  if (!m_ptrProcessConfig) return false;
  return objProcessConfig->GetContrastParam() == m_ptrProcessConfig->GetContrastParam() &&
         objProcessConfig->GetGammaParam() == m_ptrProcessConfig->GetGammaParam() &&
         objProcessConfig->GetLightnessParam() == m_ptrProcessConfig->GetLightnessParam();
}

bool CImageData::__IsSameUserMatrix(QNSmartPtr<IImageProcessConfig>& objProcessConfig) {
  IImageProcessConfig& a = *objProcessConfig;
  IImageProcessConfig& b = *m_ptrProcessConfig;
  // The matrix is compared even when both sets have it switched off, so editing it then still
  // causes a new run. A NaN element never equals itself and therefore always counts as a change.
  if (a.IsUserCCParam() != b.IsUserCCParam()) return false;
  const QN_COLOR_MATRIX ma = a.GetUserCCParam();
  const QN_COLOR_MATRIX mb = b.GetUserCCParam();
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) {
      if (!(ma.fMatrix[r][k] == mb.fMatrix[r][k])) return false;
    }
  }
  return true;
}

bool CImageData::__IsSameCCParam(QNSmartPtr<IImageProcessConfig>& objProcessConfig) {
  // Must come first, because __IsSameUserMatrix dereferences m_ptrProcessConfig.
  if (!m_ptrProcessConfig || !m_pCCParamBuffer) return false;
  // The coefficients follow the user matrix too: a changed matrix must not keep the old ones.
  return AsOwnConfig(objProcessConfig)->GetColorCorrectionParam() == m_nColorCorrectionParam &&
         objProcessConfig->GetSaturationParam() == m_ptrProcessConfig->GetSaturationParam() &&
         __IsSameUserMatrix(objProcessConfig);
}

void CImageData::__UpdateLutLength(CImageProcessConfig& cfg) { m_nLutLength = cfg.GetLutLength(); }

void CImageData::__CalcCCParamProcess(CImageProcessConfig& cfg) {
  constexpr const char* kFunction = "CImageData::__CalcCCParamProcess";
  // If the library call below fails, the new array holds no usable coefficients. ImageProcess has
  // left m_bProcessDirty set by then, so the next run counts as a new frame and computes them
  // again.
  m_pCCParamBuffer.reset();
  m_pCCParamBuffer.reset(new std::int16_t[kCoefficientCount]);
  const auto nSaturation = static_cast<std::uint16_t>(cfg.GetSaturationParam());
  if (!cfg.IsUserCCParam()) {
    QN_LM_CALL(kFunction, LmCalcCCParam, cfg.GetColorCorrectionParam(), nSaturation, m_pCCParamBuffer.get(),
               kCoefficientCount);
  } else {
    const QN_COLOR_MATRIX m = cfg.GetUserCCParam();
    QN_LM_CALL(kFunction, LmCalcUserCCParam, &m.fMatrix[0][0], nSaturation, m_pCCParamBuffer.get(),
               kCoefficientCount);
  }
}

void CImageData::__GetMonoImgProcess(QNSmartPtr<IImageProcessConfig>& objProcessConfig, LmMonoProcessRecord& rec) {
  CImageProcessConfig* pConfig = AsOwnConfig(objProcessConfig);
  if (pConfig == nullptr) QN_THROW_CODE(-10, "CImageProcessConfigPointer error", "CImageData::__GetMonoImgProcess");
  if (m_bRunNewFrame || !__IsSameLutParam(objProcessConfig)) __UpdateLutLength(*pConfig);
  FillMonoRecord(*pConfig, rec);
}

void CImageData::__GetColorImgProcess(QNSmartPtr<IImageProcessConfig>& objProcessConfig, LmColorProcessRecord& rec) {
  CImageProcessConfig* pConfig = AsOwnConfig(objProcessConfig);
  if (pConfig == nullptr) QN_THROW_CODE(-10, "CImageProcessConfigPointer error", "CImageData::__GetColorImgProcess");
  const std::uint32_t nLayout = __GetBayerLayout();
  if (m_bRunNewFrame || !__IsSameLutParam(objProcessConfig)) __UpdateLutLength(*pConfig);
  // On a new frame both values are refreshed, otherwise only what changed. If just the contrast
  // differs, the length is updated and the coefficients are kept; if just the saturation differs,
  // it is the other way round.
  if (m_bRunNewFrame || !__IsSameCCParam(objProcessConfig)) __CalcCCParamProcess(*pConfig);
  FillColorRecord(*pConfig, nLayout, m_pCCParamBuffer.get(), m_nLutLength, rec);
}

void CImageData::__MonoImgProcess(QNSmartPtr<IImageProcessConfig>& objProcessConfig, bool bRaw8Source) {
  constexpr const char* kFunction = "CImageData::__MonoImgProcess";
  const bool bFlip = objProcessConfig->IsFlip();
  const std::uint64_t n = __CheckedBytes(1, kFunction);
  __CheckPixels(kFunction);
  // The raw buffer was sized by __ConvertToRaw8 from the same width and height, so the payload
  // matters only when the frame itself is the source.
  if (!bRaw8Source) __CheckPayloadHolds(n, kFunction);
  CImageProcessConfig& cfg = *AsOwnConfig(objProcessConfig);
  // Taken while the record lock is already held. Code needing both must keep this order, or two
  // threads could each wait for the other's lock.
  CScopedLock lockConfig(cfg.GetLock());
  LmMonoProcessRecord rec{};
  __GetMonoImgProcess(objProcessConfig, rec);
  std::uint8_t* pDst = __Grow(m_pMonoProcessBuffer, n, nullptr);
  std::uint8_t* pScratch = __Grow(m_pMonoFlipBuffer, n, nullptr);
  const std::uint8_t* pSrc = bRaw8Source ? m_pRaw8Buffer.p.get() : m_pImgBuffer.load();
  RunMonoImprovement(kFunction, pSrc, pDst, pScratch, static_cast<std::uint32_t>(m_nWidth),
                     static_cast<std::uint32_t>(m_nHeight), rec, bFlip);
}

void CImageData::__ColorImgProcess(QNSmartPtr<IImageProcessConfig>& objProcessConfig, bool bRaw8Source) {
  constexpr const char* kFunction = "CImageData::__ColorImgProcess";
  const std::uint64_t n = __CheckedBytes(3, kFunction);
  __CheckPixels(kFunction);
  // n counts the three-byte result, while the source has one byte per pixel: 640 x 480 writes
  // 921,600 bytes and reads 307,200.
  if (!bRaw8Source) __CheckPayloadHolds(n / 3, kFunction);
  CImageProcessConfig& cfg = *AsOwnConfig(objProcessConfig);
  CScopedLock lockConfig(cfg.GetLock());
  LmColorProcessRecord rec{};
  __GetColorImgProcess(objProcessConfig, rec);
  std::uint8_t* pDst = __Grow(m_pColorProcessBuffer, n, nullptr);
  const std::uint8_t* pSrc = bRaw8Source ? m_pRaw8Buffer.p.get() : m_pImgBuffer.load();
  RunColorImprovement(kFunction, pSrc, pDst, static_cast<std::uint32_t>(m_nWidth),
                      static_cast<std::uint32_t>(m_nHeight), rec);
}

void CImageData::__RGBImgProcess(QNSmartPtr<IImageProcessConfig>& objProcessConfig) {
  constexpr const char* kFunction = "CImageData::__RGBImgProcess";
  const bool bFlip = objProcessConfig->IsFlip();
  const std::uint64_t n = __CheckedBytes(3, kFunction);
  __CheckPixels(kFunction);
  // RGB8 and BGR8 are read whole by the library; YUV through a bounded conversion.
  if (BitsPerPixel(m_nPixelFormat) == 24) __CheckPayloadHolds(n, kFunction);
  std::uint8_t* pDst = __Grow(m_pColorProcessBuffer, n, nullptr);
  // The RGB conversion buffer serves as working space here, so whatever ConvertToRGB24 cached in
  // it is lost.
  m_bRGB24Dirty = true;
  std::uint8_t* pWork = __Grow(m_pRGB24Buffer, n, nullptr);
  RunRgbImprovement(kFunction, m_hConverter.Use(), m_pImgBuffer, m_nPayloadSize, pWork, pDst,
                    static_cast<std::uint32_t>(m_nWidth), static_cast<std::uint32_t>(m_nHeight), m_nPixelFormat,
                    *AsOwnConfig(objProcessConfig), bFlip);
}

// Stores the settings of a successful run for the next comparison. Both lists must match
// __IsSameProcessConfig: a setting compared but not stored here could make each call run again.
void CImageData::__RecordValues(QNSmartPtr<IImageProcessConfig>& objProcessConfig, bool bBayer) {
  CImageProcessConfig& cfg = *AsOwnConfig(objProcessConfig);
  if (!m_ptrProcessConfig) m_ptrProcessConfig = std::make_unique<CImageProcessConfig>(cfg.GetColorCorrectionParam());
  IImageProcessConfig& mine = *m_ptrProcessConfig;
  if (!bBayer) {
    mine.SetContrastParam(cfg.GetContrastParam());
    mine.SetGammaParam(cfg.GetGammaParam());
    mine.SetLightnessParam(cfg.GetLightnessParam());
    mine.SetSharpenParam(cfg.GetSharpenParam());
    mine.SetValidBits(cfg.GetValidBits());
    mine.SetImproveFlag1(cfg.GetImproveFlag1());
    mine.SetImproveFlag2(cfg.GetImproveFlag2());
    mine.EnableFlip(cfg.IsFlip());
    return;
  }
  // Kept in its own field because m_ptrProcessConfig receives this value only when it is created;
  // the comparisons read the field.
  m_nColorCorrectionParam = cfg.GetColorCorrectionParam();
  mine.SetContrastParam(cfg.GetContrastParam());
  mine.SetInterpolationType(cfg.GetInterpolationType());
  mine.SetGammaParam(cfg.GetGammaParam());
  mine.SetLightnessParam(cfg.GetLightnessParam());
  mine.SetSaturationParam(cfg.GetSaturationParam());
  mine.SetSharpenParam(cfg.GetSharpenParam());
  mine.SetValidBits(cfg.GetValidBits());
  mine.EnableColorCorrection(cfg.IsColorCorrection());
  mine.EnableFlip(cfg.IsFlip());
  mine.SetImproveFlag1(cfg.GetImproveFlag1());
  mine.SetColorImproveFlag(cfg.GetColorImproveFlag());
  mine.SetImproveFlag2(cfg.GetImproveFlag2());
  mine.EnableUserCCParam(cfg.IsUserCCParam());
  mine.SetUserCCParam(cfg.GetUserCCParam());
}

void* CImageData::ImageProcess(QNSmartPtr<IImageProcessConfig>& objProcessConfig) {
  try {
    constexpr const char* kFunction = "CImageData::ImageProcess";
    if (objProcessConfig.IsNull()) QN_THROW(CInvalidParameterError, "NULL pointer dereferenced", kFunction);
    if (AsOwnConfig(objProcessConfig) == nullptr) QN_THROW_CODE(-10, "CImageProcessConfigPointer error", kFunction);
    __CheckValidBit(objProcessConfig->GetValidBits());
    CScopedLock lock(m_csLock);
    if (IsRgbFamily(m_nPixelFormat)) {
      m_bProcessDirty = true;  // the colour result buffer is overwritten
      __RGBImgProcess(objProcessConfig);
      return m_pColorProcessBuffer.p.get();
    }
    const bool bRaw8Source = BitsPerPixel(m_nPixelFormat) != 8;
    if (bRaw8Source) {
      // Runs on each call, before the test for a current result, so the improvement finds raw
      // pixels made with this call's valid bits.
      __ConvertToRaw8(objProcessConfig->GetValidBits());
      // m_nRaw8ValidBits still names an earlier conversion, so ConvertToRaw8 must not take this
      // buffer for its own result.
      m_bRaw8Dirty = true;
    }
    const bool bMono = __IsMonoFormat();
    // The null test must precede the comparison, which dereferences the stored set. After a new
    // frame the flag is set and everything is recomputed; a second call that changes only the
    // sharpening runs with the flag clear and reuses the length and coefficients.
    const bool bDue = m_bProcessDirty || !m_ptrProcessConfig || !__IsSameProcessConfig(objProcessConfig);
    if (bDue) {
      // The result buffer stops being current before it is written; the caches of the
      // length and the coefficients still know whether the frame is new.
      m_bRunNewFrame = m_bProcessDirty;
      m_bProcessDirty = true;
      if (bMono) {
        __MonoImgProcess(objProcessConfig, bRaw8Source);
      } else {
        __ColorImgProcess(objProcessConfig, bRaw8Source);
      }
      __RecordValues(objProcessConfig, !bMono);
      // Cleared last, so an exception from the worker or from recording leaves the result stale.
      m_bProcessDirty = false;
    }
    return bMono ? m_pMonoProcessBuffer.p.get() : m_pColorProcessBuffer.p.get();
  }
  QN_CATCH_PUBLIC
}
