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
using RunRangesFn = LmStatus (*)(std::uint32_t, std::uint64_t, const void*, std::uint64_t, LmRangeProc, void*);

// Exports of the library behind the table in use that are not among its ordinals (looked up
// by name in the same object); null when that object has none (a test's table, say).
struct LibraryExtras {
  CopyLinesFn pCopyLines = nullptr;
  RunRangesFn pRunRanges = nullptr;
};

LibraryExtras FindLibraryExtras() {
  static std::mutex mutex;
  static void* pKey = nullptr;  // the table's LmConvert the answer belongs to
  static LibraryExtras found;
  void* pConvert = reinterpret_cast<void*>(Lumexa().LmConvert);
  std::lock_guard<std::mutex> lock(mutex);
  if (pConvert != pKey) {
    pKey = pConvert;
    found = {};
    Dl_info info{};
    if (pConvert != nullptr && dladdr(pConvert, &info) != 0 && info.dli_fname != nullptr) {
      if (void* pLibrary = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD)) {
        found.pCopyLines = reinterpret_cast<CopyLinesFn>(dlsym(pLibrary, "LmCopyLines"));
        found.pRunRanges = reinterpret_cast<RunRangesFn>(dlsym(pLibrary, "LmRunRanges"));
        dlclose(pLibrary);  // only the reference just taken: the table keeps it loaded
      }
    }
  }
  return found;
}

CopyLinesFn LibraryCopyLines() { return FindLibraryExtras().pCopyLines; }

// A band of lines small enough that the work buffer's lines written by the first step are
// still in the core's own cache when the second step reads them back.
constexpr std::uint64_t kBandBytes = std::uint64_t{128} << 10;
// What one thread's neighbouring bands make together at most, for fewer calls of each step:
// half of a core's own cache, beside the source lines passing through it.
constexpr std::uint64_t kJoinedBytes = std::uint64_t{256} << 10;
// At least this many bands where they run on the library's threads: a small image spreads too,
// a few bands to each thread, so that the threads can even out (16 bands over 15 threads
// left one thread with twice the others' work).
constexpr std::uint64_t kMinBands = 64;
// What a line costs per byte of it for both steps, in picoseconds (for the thread count).
constexpr std::uint64_t kBandBytePs = 250;

// The RGB8 and BGR8 paths cut into bands of lines: each band goes through the improvement
// into the work buffer and then, while it is still cached, into the output.
struct RgbBands {
  const LumexaTable* pLm;
  LM_HANDLE hConverter;
  const std::uint8_t* pSrc;
  std::uint8_t* pWork;
  std::uint8_t* pDst;
  std::uint32_t nWidth;
  std::uint32_t nHeight;
  std::uint32_t nBandLines;
  std::uint32_t nFormat;
  std::int64_t nCorrection;
  const std::uint8_t* pContrast;
  const std::uint8_t* pGamma;
  bool bFlip;
  CopyLinesFn pCopyLines;  // the library's, which writes the output as the run says

  // Lines [y0, y1) improved into pW, then into the output: flipped, at the mirrored place.
  LmStatus Band(std::uint32_t y0, std::uint32_t y1, std::uint8_t* pW) const {
    const std::uint64_t nLine = std::uint64_t{3} * nWidth;
    const std::uint32_t n = y1 - y0;
    const std::uint8_t* pIn = pSrc + nLine * y0;
    std::uint8_t* pOut = pDst + nLine * (bFlip ? nHeight - y1 : y0);
    const bool bBgr = nFormat == kBgr8;
    if (const LmStatus s = pLm->LmRgbImgProcess(pIn, pW, nWidth, n, nCorrection, pContrast, pGamma,
                                                bBgr ? kDataBgr : kDataRgb);
        s != LM_OK) {
      return s;
    }
    if (bBgr) {
      if (pCopyLines != nullptr) return pCopyLines(pW, pOut, nLine, n, bFlip ? 1 : 0);
      if (bFlip) {
        CopyLinesReversed(pW, pOut, nLine, n);
      } else {
        std::memcpy(pOut, pW, nLine * n);
      }
      return LM_OK;
    }
    const auto nBytes = static_cast<std::int32_t>(nLine * n);
    return pLm->LmConvert(hConverter, pW, nBytes, pOut, nBytes, kRgb8, nWidth, n, bFlip ? 1 : 0);
  }

  static LmStatus Range(void* pContext, std::uint32_t nBegin, std::uint32_t nEnd) {
    const RgbBands& self = *static_cast<const RgbBands*>(pContext);
    // The bands of a range take turns in the work buffer's first lines of the range, which
    // no other range uses: they stay in this core's cache instead of each band's own lines
    // being fetched from memory to be written. Small bands are for spreading the lines over
    // the threads: one thread's neighbouring bands go together.
    const std::uint64_t nLine = std::uint64_t{3} * self.nWidth;
    const auto nJoined = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, kJoinedBytes / (nLine * self.nBandLines)));
    std::uint8_t* pW = self.pWork + nLine * nBegin * self.nBandLines;
    for (std::uint32_t b = nBegin; b < nEnd; b += nJoined) {
      const std::uint32_t y0 = b * self.nBandLines;
      const std::uint32_t y1 = std::min(self.nHeight, std::min(nEnd, b + nJoined) * self.nBandLines);
      if (const LmStatus s = self.Band(y0, y1, pW); s != LM_OK) return s;
    }
    return LM_OK;
  }

  // Every band, on the library's worker threads where it offers that, else in this thread.
  LmStatus Run(RunRangesFn pRunRanges) {
    const std::uint32_t nBands = (nHeight + nBandLines - 1) / nBandLines;
    const std::uint64_t nLine = std::uint64_t{3} * nWidth;
    if (pRunRanges != nullptr) {
      return pRunRanges(nBands, nLine * nBandLines * kBandBytePs, pDst, nLine * nHeight, &Range, this);
    }
    return Range(this, 0, nBands);
  }
};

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
  const std::uint64_t nLine = std::uint64_t{3} * nWidth;
  const LibraryExtras extras = FindLibraryExtras();
  const RunRangesFn pRunRanges = extras.pRunRanges;
  const std::uint64_t nMostLines = pRunRanges != nullptr ? (nHeight + kMinBands - 1) / kMinBands : nHeight;
  const auto nBandLines = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(kBandBytes / nLine, 1, nMostLines));
  // The library's copy only where its runner is: called from a range, it stays in the thread.
  RgbBands bands{&Lumexa(), hConverter, static_cast<const std::uint8_t*>(pSrc), pWork, pDst, nWidth, nHeight,
                 nBandLines, nFormat, nCorrection, pContrast, pGamma, bFlip,
                 pRunRanges != nullptr ? extras.pCopyLines : nullptr};
  if (nFormat == kBgr8) {
    LmStatusToException(bands.Run(pRunRanges), szFunction, QN_SOURCE_FILE, __LINE__);
    return;
  }
  std::int32_t nSrcSize = 0;
  std::int32_t nDstSize = 0;
  QN_LM_CALL(szFunction, LmGetBufferSizeForConversion, hConverter, nFormat, nWidth, nHeight, &nSrcSize);
  QN_LM_CALL(szFunction, LmGetBufferSizeForConversion, hConverter, kBgr8, nWidth, nHeight, &nDstSize);
  QN_LM_CALL(szFunction, LmSetValidBits, hConverter, cfg.GetValidBits());
  QN_LM_CALL(szFunction, LmSetDstFormat, hConverter, kBgr8);
  if (nFormat == kRgb8) {
    // Improved as R,G,B, then turned into BGR8 (and flipped) by the conversion, band by band.
    LmStatusToException(bands.Run(pRunRanges), szFunction, QN_SOURCE_FILE, __LINE__);
    return;
  }
  QN_LM_CALL(szFunction, LmConvert, hConverter, pSrc, BoundedSourceSize(nSrcSize, nSrcLimit), pWork, nDstSize, nFormat, nWidth, nHeight, nFlip);
  QN_LM_CALL(szFunction, LmRgbImgProcess, pWork, pDst, nWidth, nHeight, nCorrection, pContrast, pGamma, kDataBgr);
}

}  // namespace vexa::imagetools
