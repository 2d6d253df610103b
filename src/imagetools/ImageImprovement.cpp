#include "ImageImprovement.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "LumexaTable.h"
#include "QnException.h"

namespace vexa::imagetools {
namespace {

constexpr std::uint32_t kRgb8 = 0x02180014;
constexpr std::uint32_t kBgr8 = 0x02180015;
constexpr std::uint8_t kCoefficientCount = 18;
// Last argument of LmRgbImgProcess: the order of the data given.
constexpr std::int32_t kDataRgb = 0;
constexpr std::int32_t kDataBgr = 1;

using CopyLinesFn = LmStatus (*)(const void*, void*, std::uint64_t, std::uint32_t, std::uint8_t);

// LmCopyLines of the library behind the table in use (not one of its ordinals: looked up by
// name in the same object), or null when that object has none (a test's table, say).
CopyLinesFn LibraryCopyLines() {
  static std::mutex mutex;
  static void* pKey = nullptr;  // the table's LmConvert the answer belongs to
  static CopyLinesFn pFound = nullptr;
  void* pConvert = reinterpret_cast<void*>(Lumexa().LmConvert);
  std::lock_guard<std::mutex> lock(mutex);
  if (pConvert != pKey) {
    pKey = pConvert;
    pFound = nullptr;
    Dl_info info{};
    if (pConvert != nullptr && dladdr(pConvert, &info) != 0 && info.dli_fname != nullptr) {
      if (void* pLibrary = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD)) {
        pFound = reinterpret_cast<CopyLinesFn>(dlsym(pLibrary, "LmCopyLines"));
        dlclose(pLibrary);  // only the reference just taken: the table keeps it loaded
      }
    }
  }
  return pFound;
}

}  // namespace

void CopyImageLines(const std::uint8_t* pSrc, std::uint8_t* pDst, std::uint64_t nLineBytes, std::uint32_t nHeight,
                    bool bReverse) {
  if (CopyLinesFn pCopy = LibraryCopyLines(); pCopy != nullptr && pCopy(pSrc, pDst, nLineBytes, nHeight, bReverse ? 1 : 0) == LM_OK) {
    return;
  }
  if (bReverse) {
    CopyLinesReversed(pSrc, pDst, nLineBytes, nHeight);
  } else {
    std::memcpy(pDst, pSrc, nLineBytes * nHeight);
  }
}

void FillMonoRecord(CImageProcessConfig& cfg, LmMonoProcessRecord& rec) {
  CScopedLock lock(cfg.GetLock());
  rec.bAccelerate = cfg.IsAccelerate() ? 1 : 0;
  rec.bImproveFlag1 = cfg.GetImproveFlag1() ? 1 : 0;
  rec.bImproveFlag2 = cfg.GetImproveFlag2() ? 1 : 0;
  rec.fSharpenFactor = static_cast<float>(cfg.GetSharpenParam());
  rec.nLutLength = cfg.GetLutLength();
  rec.pLutBuffer = cfg.GetLutBufferMonoBayer();
}

void FillColorRecord(CImageProcessConfig& cfg, std::uint32_t nBayerLayout, const std::int16_t* pCCParam,
                     std::uint16_t nLutLength, LmColorProcessRecord& rec) {
  const std::uint32_t nInterpolation = cfg.GetInterpolationType();
  CScopedLock lock(cfg.GetLock());
  rec.bAccelerate = cfg.IsAccelerate() ? 1 : 0;
  rec.bImproveFlag1 = cfg.GetImproveFlag1() ? 1 : 0;
  rec.bColorImproveFlag = cfg.GetColorImproveFlag() ? 1 : 0;
  rec.bFlip = cfg.IsFlip() ? 1 : 0;
  rec.bImproveFlag2 = cfg.GetImproveFlag2() ? 1 : 0;
  rec.nInterpolationType = nInterpolation;
  rec.nBayerLayout = nBayerLayout;
  rec.fSharpenFactor = static_cast<float>(cfg.GetSharpenParam());
  rec.nCCParamCount = kCoefficientCount;
  rec.nLutLength = nLutLength;
  rec.pCCParamBuffer = pCCParam;
  rec.pLutBuffer = cfg.GetLutBufferMonoBayer();
}

std::int32_t BoundedSourceSize(std::int32_t nLibrarySize, std::uint64_t nAvailable) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(static_cast<std::uint32_t>(nLibrarySize), nAvailable));
}

void CopyLinesReversed(const std::uint8_t* pSrc, std::uint8_t* pDst, std::uint64_t nLineBytes,
                       std::uint64_t nHeight) {
  for (std::uint64_t i = 0; i < nHeight; ++i) {
    std::memcpy(pDst + i * nLineBytes, pSrc + (nHeight - 1 - i) * nLineBytes, nLineBytes);
  }
}

void RunMonoImprovement(const char* szFunction, const void* pSrc, std::uint8_t* pDst, std::uint8_t* pScratch,
                        std::uint32_t nWidth, std::uint32_t nHeight, const LmMonoProcessRecord& rec, bool bFlip) {
  QN_LM_CALL(szFunction, LmMonoImgProcess, pSrc, pDst, nWidth, nHeight, &rec);
  if (!bFlip) return;
  CopyImageLines(pDst, pScratch, nWidth, nHeight, true);
  CopyImageLines(pScratch, pDst, nWidth, nHeight, false);
}

void RunColorImprovement(const char* szFunction, const void* pSrc, std::uint8_t* pDst, std::uint32_t nWidth,
                         std::uint32_t nHeight, const LmColorProcessRecord& rec) {
  QN_LM_CALL(szFunction, LmColorImgProcess, pSrc, pDst, nWidth, nHeight, &rec);
}

void RunRgbImprovement(const char* szFunction, LM_HANDLE hConverter, const void* pSrc, std::uint64_t nSrcLimit,
                       std::uint8_t* pWork, std::uint8_t* pDst, std::uint32_t nWidth, std::uint32_t nHeight,
                       std::uint32_t nFormat, CImageProcessConfig& cfg, bool bFlip) {
  CScopedLock lock(cfg.GetLock());
  const std::int64_t nCorrection = cfg.GetColorCorrectionParam();
  const std::uint8_t* pContrast = cfg.GetContrastLut();
  const std::uint8_t* pGamma = cfg.GetGammaLut();
  const std::uint8_t nFlip = bFlip ? 1 : 0;
  if (nFormat == kBgr8) {
    QN_LM_CALL(szFunction, LmRgbImgProcess, pSrc, pWork, nWidth, nHeight, nCorrection, pContrast, pGamma, kDataBgr);
    CopyImageLines(pWork, pDst, std::uint64_t{3} * nWidth, nHeight, bFlip);
    return;
  }
  std::int32_t nSrcSize = 0;
  std::int32_t nDstSize = 0;
  QN_LM_CALL(szFunction, LmGetBufferSizeForConversion, hConverter, nFormat, nWidth, nHeight, &nSrcSize);
  QN_LM_CALL(szFunction, LmGetBufferSizeForConversion, hConverter, kBgr8, nWidth, nHeight, &nDstSize);
  QN_LM_CALL(szFunction, LmSetValidBits, hConverter, cfg.GetValidBits());
  QN_LM_CALL(szFunction, LmSetDstFormat, hConverter, kBgr8);
  if (nFormat == kRgb8) {
    // Improved as R,G,B, then turned into BGR8 (and flipped) by the conversion.
    QN_LM_CALL(szFunction, LmRgbImgProcess, pSrc, pWork, nWidth, nHeight, nCorrection, pContrast, pGamma, kDataRgb);
    QN_LM_CALL(szFunction, LmConvert, hConverter, pWork, nSrcSize, pDst, nDstSize, kRgb8, nWidth, nHeight, nFlip);
    return;
  }
  QN_LM_CALL(szFunction, LmConvert, hConverter, pSrc, BoundedSourceSize(nSrcSize, nSrcLimit), pWork, nDstSize, nFormat, nWidth, nHeight, nFlip);
  QN_LM_CALL(szFunction, LmRgbImgProcess, pWork, pDst, nWidth, nHeight, nCorrection, pContrast, pGamma, kDataBgr);
}

}  // namespace vexa::imagetools
