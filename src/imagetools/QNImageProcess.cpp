/*
 * Improves mono, Bayer and colour images with the settings of a CImageProcessConfig. Both
 * ImageImprovment overloads end in the one that takes a QN_IMAGE_INFO, which validates, locks and
 * then chooses a path by format. Colour images go to the RGB path; the others are first reduced to
 * 8 bits if they are deeper, then go to the mono or Bayer path. The work buffers and the library
 * handle are shared between calls, so m_csLock is held for the whole processing. Locks are taken
 * in the order record, processor, configuration.
 */
#include "QNImageProcess.h"

#include <limits>
#include <new>

#include "ImageImprovement.h"
#include "ImageProcessConfig.h"
#include "LumexaTable.h"
#include "PixelFormatRules.h"
#include "QnException.h"
#include "QNImageSpecialFunction.h"
#include "acquisition/ImageData.h"

namespace {

using namespace vexa::imagetools;

constexpr const char* kInvalid = "Invalid Parameter";
constexpr std::uint32_t kMono8 = 0x01080001;

// Makes the work buffer exactly nSize bytes, remade whenever the size needed differs.
std::uint8_t* FitWorkBuffer(std::unique_ptr<std::uint8_t[]>& pBuffer, std::uint64_t& nBufferSize,
                            std::uint64_t nSize, const char* szName, const char* szFunction) {
  // The old buffer goes first, so two never exist at once. Repeated images of one size reuse it:
  // 640 x 480 at one byte per pixel needs 307200 bytes each time.
  if (nSize != nBufferSize) pBuffer.reset();
  if (!pBuffer) {
    // The non-throwing form turns a failed allocation into the library's own exception. The
    // pointer is then null, so the next call allocates again, whatever size is still recorded.
    pBuffer.reset(new (std::nothrow) std::uint8_t[nSize]);
    if (!pBuffer) QN_THROW(CInvalidParameterError, std::string(szName) + " is NULL", szFunction);
    nBufferSize = nSize;
  }
  return pBuffer.get();
}

CImageProcessConfig& OwnConfigOrThrow(QNSmartPtr<IImageProcessConfig>& ptr, const char* szText,
                                      const char* szFunction) {
  // An empty pointer and a host's own implementation both give null here and are refused with the
  // same text.
  CImageProcessConfig* pConfig = AsOwnConfig(ptr);
  if (pConfig == nullptr) QN_THROW(CInvalidParameterError, szText, szFunction);
  return *pConfig;
}

}  // namespace

CQNImageProcess::CQNImageProcess() = default;

CQNImageProcess::~CQNImageProcess() {
  CScopedLock lock(m_csLock);
  m_ptrTempBufferRGB.reset();
  m_ptrTempBufferbit8.reset();
  m_pTempBufferbit8.reset();
  // The handle is destroyed by its holder, which traces a failure.
}

void CQNImageProcess::CalculaLut(std::int32_t nContrastParam, double dGammaParam, std::int32_t nLightnessParam,
                                 std::uint8_t* pLut, std::uint16_t* pLutLength) {
  try {
    // Works on the arguments alone: neither the converter handle nor m_csLock is involved.
    QN_LM_CALL("CQNImageProcess::CalculaLut", LmCalculaLut, nContrastParam, dGammaParam, nLightnessParam, pLut,
               pLutLength);
  }
  QN_CATCH_PUBLIC
}

void CQNImageProcess::ReadLutFile(const VexaCPP::qnstring& strLutFilePath, std::uint8_t* pLut,
                                  std::uint16_t* pLutLength) {
  try {
    QN_LM_CALL("CQNImageProcess::ReadLutFile", LmReadLutFile, strLutFilePath.c_str(), pLut, pLutLength);
  }
  QN_CATCH_PUBLIC
}

void CQNImageProcess::StaticDefectCorrection(const void* pInputBuffer, void* pOutputBuffer,
                                             QN_DEFECT_CORRECTION_PARAM stDefectParam, const void* pDefectData,
                                             std::int32_t nDefectDataSize) {
  try {
    // The name passed first is this public method's, for use by the shared implementation.
    CQNImageSpecialFunction::DefectCorrection("CQNImageProcess::StaticDefectCorrection", pInputBuffer,
                                              pOutputBuffer, stDefectParam, pDefectData, nDefectDataSize);
  }
  QN_CATCH_PUBLIC
}

// Passes m_csLock itself, as this class has no separate lock for the handle. The processing steps
// use Peek afterwards and depend on this call having succeeded.
LM_HANDLE CQNImageProcess::__CheckHandle() { return m_hConverter.Get(m_csLock, "CQNImageProcess::__CheckHandle"); }

void CQNImageProcess::ImageImprovment(QNSmartPtr<IImageData> objImageData, void* pOutputBuffer,
                                      QNSmartPtr<IImageProcessConfig>& objProcessConfig) {
  try {
    constexpr const char* kFunction = "CQNImageProcess::ImageImprovment";
    IImageData* pImage = objImageData.getPtr();
    if (pImage == nullptr || objProcessConfig.IsNull() || pOutputBuffer == nullptr) {
      QN_THROW(CInvalidParameterError, kInvalid, kFunction);
    }
    // Kept in 64 bits until the side test below is done: a width of 65536 would otherwise be cast
    // to 0. That limit also keeps the ImageBytes product far from overflow.
    const std::uint64_t nWidth = pImage->GetWidth();
    const std::uint64_t nHeight = pImage->GetHeight();
    const std::uint32_t nFormat = pImage->GetPixelFormat();
    // The description holds 16 bits a side: a larger image is refused, never cut to another one.
    if (nWidth > 0xFFFF || nHeight > 0xFFFF) QN_THROW(CInvalidParameterError, kInvalid, kFunction);
    // The library reads the whole image of that format and size: the payload must hold it.
    if (pImage->GetPayloadSize() < ImageBytes(nFormat, nWidth, nHeight)) {
      // For 1920 x 1080 at 12 bits per pixel ImageBytes gives 3110400, so a payload of 3110399
      // bytes ends here, while a longer one passes.
      QN_THROW(CInvalidParameterError, kInvalid, kFunction);
    }
    // The description below borrows the record's pixel address, so the pixel lock stays held until
    // the nested call has returned. A host's own image class gives null, and there is no pixel
    // lock to take.
    auto* pRecord = dynamic_cast<CImageData*>(pImage);
    CScopedLock recordLock(pRecord != nullptr ? &pRecord->PixelLock() : nullptr);
    QN_IMAGE_INFO info{};
    info.nPixelFormat = nFormat;
    info.nHeight = static_cast<std::uint16_t>(nHeight);
    info.nWidth = static_cast<std::uint16_t>(nWidth);
    // A record without a buffer is not tested here; the overload called next refuses the null
    // address.
    info.pBuffer = pImage->GetBuffer();
    ImageImprovment(&info, pOutputBuffer, objProcessConfig);
  }
  QN_CATCH_PUBLIC
}

void CQNImageProcess::ImageImprovment(const QN_IMAGE_INFO* pImageInfo, void* pOutputBuffer,
                                      QNSmartPtr<IImageProcessConfig>& objProcessConfig) {
  try {
    constexpr const char* kFunction = "CQNImageProcess::ImageImprovment";
    if (pImageInfo == nullptr || pImageInfo->nPixelFormat == 0 || objProcessConfig.IsNull() ||
        pImageInfo->pBuffer == nullptr || pImageInfo->nWidth == 0 || pImageInfo->nHeight == 0 ||
        pOutputBuffer == nullptr) {
      QN_THROW(CInvalidParameterError, kInvalid, kFunction);
    }
    // The library's byte counts are signed 32-bit: a 24-bit result beyond them cannot be described.
    const std::uint64_t nPixels = std::uint64_t{pImageInfo->nWidth} * pImageInfo->nHeight;
    // A square image of side 26754 needs 2147329548 bytes and passes; side 26755 needs 2147490075
    // and is refused. The test runs before the format is looked at, so it limits mono and Bayer
    // images as well.
    if (3 * nPixels > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      QN_THROW(CInvalidParameterError, kInvalid, kFunction);
    }
    __CheckHandle();
    const std::uint32_t nFormat = pImageInfo->nPixelFormat;
    // Runs before the lock and before any buffer is touched. It also stops codes of no known depth
    // class, so the branches below see only formats that class table lists.
    CheckValidBits(nFormat, objProcessConfig->GetValidBits(), "CQNImageProcess::__CheckValidBit");
    CScopedLock lock(m_csLock);
    // Has to come before the depth test: the colour formats are 16 or 24 bits per pixel and would
    // otherwise go to __ConvertToRaw8, for which they have no 8-bit target.
    if (IsRgbFamily(nFormat)) {
      __RGBImgProcessWrap(pImageInfo, pOutputBuffer, objProcessConfig);
      return;
    }
    // Leaves the reduced image in m_ptrTempBufferbit8. The mono and Bayer steps repeat this depth
    // test to pick their source, so the conditions must stay the same.
    if (BitsPerPixel(nFormat) != 8) __ConvertToRaw8(pImageInfo, objProcessConfig->GetValidBits());
    const std::uint32_t nTarget = GetRaw8Target(nFormat);
    if (nTarget == kMono8) {
      __MonoImgProcess(pImageInfo, pOutputBuffer, objProcessConfig);
    } else if (nTarget != 0) {
      __BayerImgProcess(pImageInfo, pOutputBuffer, objProcessConfig);
    } else {
      // Reached by the 8-bit codes that pass CheckValidBits but are neither Mono8 nor Bayer, such
      // as 0x010800C9.
      QN_THROW(CUnexpectedError, "Unexpected PixelFormat", kFunction);
    }
  }
  QN_CATCH_PUBLIC
}

void CQNImageProcess::__ConvertToRaw8(const QN_IMAGE_INFO* pImageInfo, QN_VALID_BIT_LIST nValidBits) {
  constexpr const char* kFunction = "CQNImageProcess::__ConvertToRaw8";
  const std::uint32_t w = pImageInfo->nWidth;
  const std::uint32_t h = pImageInfo->nHeight;
  // One byte per pixel, whatever the source depth, since the target is always an 8-bit format.
  std::uint8_t* pDst = FitWorkBuffer(m_ptrTempBufferbit8, m_nTempBufferbit8Size, std::uint64_t{w} * h,
                                     "m_ptrTempBufferbit8", kFunction);
  const std::uint32_t nSrcFormat = pImageInfo->nPixelFormat;
  const std::uint32_t nTarget = GetRaw8Target(nSrcFormat);
  LM_HANDLE hConverter = m_hConverter.Peek();
  std::int32_t nSrcSize = 0;
  std::int32_t nDstSize = 0;
  QN_LM_CALL(kFunction, LmGetBufferSizeForConversion, hConverter, nSrcFormat, w, h, &nSrcSize);
  QN_LM_CALL(kFunction, LmGetBufferSizeForConversion, hConverter, nTarget, w, h, &nDstSize);
  // Both settings belong to the handle and persist between calls, so they are set again before
  // each conversion. The final 0 of LmConvert asks for no flip; the mono step deals with flipping
  // later.
  QN_LM_CALL(kFunction, LmSetValidBits, hConverter, nValidBits);
  QN_LM_CALL(kFunction, LmSetDstFormat, hConverter, nTarget);
  QN_LM_CALL(kFunction, LmConvert, hConverter, pImageInfo->pBuffer, nSrcSize, pDst, nDstSize, nSrcFormat, w, h,
             static_cast<std::uint8_t>(0));
}

void CQNImageProcess::__GetMonoImgProcess(QNSmartPtr<IImageProcessConfig>& objProcessConfig,
                                          LmMonoProcessRecord& rec) {
  CImageProcessConfig& cfg =
      OwnConfigOrThrow(objProcessConfig, "CImageProcessConfigPointer is NULL", "CQNImageProcess::__GetMonoImgProcess");
  FillMonoRecord(cfg, rec);
}

void CQNImageProcess::__GetColorImgProcess(const QN_IMAGE_INFO* pImageInfo,
                                           QNSmartPtr<IImageProcessConfig>& objProcessConfig,
                                           LmColorProcessRecord& rec) {
  CImageProcessConfig& cfg = OwnConfigOrThrow(objProcessConfig, "CImageProcessConfigPointer is NULL",
                                              "CQNImageProcess::__GetColorImgProcess");
  // Taken from the source format even when the pixels were reduced to 8 bits, because the
  // reduction keeps the layout: 0x01100010 and 0x01080008 both give 3.
  const std::uint32_t nLayout = GetBayerLayout(pImageInfo->nPixelFormat);
  CScopedLock lock(cfg.GetLock());
  // A borrowed address, null while colour correction is off. The caller holds the same re-entrant
  // lock, so the buffer outlives this method's own lock and stays valid until the library has used
  // the record.
  m_pCCParamBuffer = cfg.GetCCParamBuffer();
  FillColorRecord(cfg, nLayout, m_pCCParamBuffer, cfg.GetLutLength(), rec);
}

void CQNImageProcess::__MonoImgProcess(const QN_IMAGE_INFO* pImageInfo, void* pOutputBuffer,
                                       QNSmartPtr<IImageProcessConfig>& objProcessConfig) {
  constexpr const char* kFunction = "CQNImageProcess::__MonoImgProcess";
  CImageProcessConfig* pConfig = AsOwnConfig(objProcessConfig);
  // A foreign set is refused by the filler below, before anything is locked or written.
  CScopedLock lockConfig(pConfig != nullptr ? &pConfig->GetLock() : nullptr);
  LmMonoProcessRecord rec{};
  // Must run before pConfig is used below: it throws when the configuration is not the library's
  // own, which is the case where pConfig is null.
  __GetMonoImgProcess(objProcessConfig, rec);
  const std::uint32_t w = pImageInfo->nWidth;
  const std::uint32_t h = pImageInfo->nHeight;
  const void* pSrc = BitsPerPixel(pImageInfo->nPixelFormat) == 8 ? pImageInfo->pBuffer : m_ptrTempBufferbit8.get();
  const bool bFlip = pConfig->IsFlip();
  // Needed only for a flip, and kept apart from m_ptrTempBufferbit8 because that buffer may be the
  // source of this very step.
  std::uint8_t* pScratch = bFlip ? FitWorkBuffer(m_pTempBufferbit8, m_nTempBufferFlipSize, std::uint64_t{w} * h,
                                                 "m_pTempBufferbit8", kFunction)
                                 : nullptr;
  RunMonoImprovement(kFunction, pSrc, static_cast<std::uint8_t*>(pOutputBuffer), pScratch, w, h, rec, bFlip);
}

void CQNImageProcess::__BayerImgProcess(const QN_IMAGE_INFO* pImageInfo, void* pOutputBuffer,
                                        QNSmartPtr<IImageProcessConfig>& objProcessConfig) {
  CImageProcessConfig* pConfig = AsOwnConfig(objProcessConfig);
  // Held until RunColorImprovement returns, since a setter on another thread would free the
  // buffers that the record was filled from.
  CScopedLock lockConfig(pConfig != nullptr ? &pConfig->GetLock() : nullptr);
  LmColorProcessRecord rec{};
  __GetColorImgProcess(pImageInfo, objProcessConfig, rec);
  const void* pSrc = BitsPerPixel(pImageInfo->nPixelFormat) == 8 ? pImageInfo->pBuffer : m_ptrTempBufferbit8.get();
  RunColorImprovement("CQNImageProcess::__BayerImgProcess", pSrc, static_cast<std::uint8_t*>(pOutputBuffer),
                      pImageInfo->nWidth, pImageInfo->nHeight, rec);
}

void CQNImageProcess::__RGBImgProcessWrap(const QN_IMAGE_INFO* pImageInfo, void* pOutputBuffer,
                                          QNSmartPtr<IImageProcessConfig>& objProcessConfig) {
  // Three bytes per pixel for each colour format, including the 16-bit YUV ones, as the
  // improvement works on 24-bit colour. The 64-bit first factor keeps the product from being
  // formed in fewer bits.
  FitWorkBuffer(m_ptrTempBufferRGB, m_nTempBufferRGBSize,
                std::uint64_t{3} * pImageInfo->nWidth * pImageInfo->nHeight, "m_ptrTempBufferRGB",
                "CQNImageProcess::__RGBImgProcessWrap");
  __RGBImgProcess(pImageInfo->pBuffer, pOutputBuffer, pImageInfo, objProcessConfig);
}

void CQNImageProcess::__RGBImgProcess(const void* pSrc, void* pOutputBuffer, const QN_IMAGE_INFO* pImageInfo,
                                      QNSmartPtr<IImageProcessConfig>& objProcessConfig) {
  constexpr const char* kFunction = "CQNImageProcess::__RGBImgProcess";
  // Read through the interface, so it works for any implementation; the next step then refuses a
  // configuration that is not the library's own.
  const bool bFlip = objProcessConfig->IsFlip();
  CImageProcessConfig& cfg = OwnConfigOrThrow(objProcessConfig, kInvalid, kFunction);
  // QN_IMAGE_INFO has no payload size, so the largest value is passed as the source limit. For an
  // image object the payload was already compared with the image size in the first overload.
  RunRgbImprovement(kFunction, m_hConverter.Peek(), pSrc, std::numeric_limits<std::uint64_t>::max(),
                    m_ptrTempBufferRGB.get(), static_cast<std::uint8_t*>(pOutputBuffer), pImageInfo->nWidth,
                    pImageInfo->nHeight, pImageInfo->nPixelFormat, cfg, bFlip);
}
