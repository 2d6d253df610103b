// The exported C operations: handle bookkeeping, argument checks that need no image, and
// the ordinal table. Image work is in Convert, Improve and DefectCorrection.
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "Convert.h"
#include "Cpu.h"
#include "DefectCorrection.h"
#include "Format.h"
#include "Improve.h"
#include "Kernels.h"
#include "LutFile.h"
#include "Lumexa.h"
#include "Parallel.h"
#include "Tables.h"

// State behind one LM_HANDLE. The exported setters change it in place, and the live set decides
// whether a pointer may be used as one.
struct LmConverter {
  lumexa::ConvertSettings settings;
  std::vector<float> calibration;
  double yStep = 0.0;
};

namespace lumexa {
namespace {

// Counts floats, not bytes, so the largest accepted block is 1024 bytes.
constexpr uint32_t kMaxCalibration = 256;

// A function-local static is built on first use, so a call made during another file's static
// initialisation still finds a working mutex.
std::mutex& HandlesMutex() {
  static std::mutex m;
  return m;
}

// Live handles; touch the set only while HandlesMutex is held.
std::unordered_set<LmConverter*>& Handles() {
  static std::unordered_set<LmConverter*> handles;
  return handles;
}

// The pointer is looked up by value and never dereferenced, so a destroyed or foreign one can be
// tested.
bool Known(LM_HANDLE h) {
  std::lock_guard<std::mutex> lock(HandlesMutex());
  return h != nullptr && Handles().count(h) != 0;
}

// No exception leaves the C interface.
template <class Body>
LmStatus Guard(Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    // This handler has to precede the catch-all, or running out of memory would be reported as a
    // bad parameter.
    return LM_NOT_ENOUGH_SYSTEM_MEMORY;
  } catch (...) {
    return LM_PARAMETER_INVALID;
  }
}

// Runs body on the converter only if the handle is in the live set. The lock is released before
// body starts, so the caller must keep the handle alive until the call returns.
template <class Body>
LmStatus WithHandle(LM_HANDLE h, Body body) noexcept {
  return Guard([&] { return Known(h) ? body(*h) : LM_PARAMETER_INVALID; });
}

// Takes the null that FindFormat gives for an unknown code. MakePlan has no depth check of its own
// and writes one byte a pixel for mono and Bayer, so admitting a deeper format here needs a change
// there too.
bool IsDestination(const FormatInfo* f) {
  return f != nullptr && (f->code == 0x01080001 || (f->family == Family::Bayer && f->depth == 8) ||
                          f->family == Family::Rgb || f->family == Family::Bgr || f->family == Family::Rgba ||
                          f->family == Family::Bgra);
}

}  // namespace
}  // namespace lumexa

using namespace lumexa;

extern "C" {

// The output pointer is written last, so on failure the caller's variable keeps its old value.
LUMEXA_API LmStatus LmCreateConverter(LM_HANDLE* phConverter) {
  if (phConverter == nullptr) return LM_PARAMETER_INVALID;
  return Guard([&] {
    auto* h = new LmConverter();
    try {
      std::lock_guard<std::mutex> lock(HandlesMutex());
      Handles().insert(h);
    } catch (...) {
      // Inserting can throw while the set grows. Nothing else owns the object yet, so it is freed
      // before Guard turns the exception into a status.
      delete h;
      throw;
    }
    *phConverter = h;
    return LM_OK;
  });
}

// Lookup and removal are one step under the lock, which is why this does not go through
// WithHandle. If two calls race on one handle, only the one whose erase returns 1 deletes it.
LUMEXA_API LmStatus LmDestroyConverter(LM_HANDLE hConverter) {
  return Guard([&] {
    {
      std::lock_guard<std::mutex> lock(HandlesMutex());
      if (hConverter == nullptr || Handles().erase(hConverter) == 0) return LM_PARAMETER_INVALID;
    }
    delete hConverter;
    return LM_OK;
  });
}

// A refused format leaves the previous one in force. A value of 0 in the settings makes
// ConvertImage answer LM_PARAMETER_NOT_INITIALIZED.
LUMEXA_API LmStatus LmSetDstFormat(LM_HANDLE hConverter, uint32_t nFormat) {
  return WithHandle(hConverter, [&](LmConverter& c) {
    if (!IsDestination(FindFormat(nFormat))) return LM_STATUS_NOT_SUPPORTED;
    c.settings.dstFormat = nFormat;
    return LM_OK;
  });
}

LUMEXA_API LmStatus LmGetDstFormat(LM_HANDLE hConverter, uint32_t* pnFormat) {
  return WithHandle(hConverter, [&](LmConverter& c) {
    if (pnFormat == nullptr) return LM_PARAMETER_INVALID;
    *pnFormat = c.settings.dstFormat;
    return LM_OK;
  });
}

// Checked here because ConvertImage copies the value into its plan without testing it again.
LUMEXA_API LmStatus LmSetInterpolationType(LM_HANDLE hConverter, int32_t nType) {
  return WithHandle(hConverter, [&](LmConverter& c) {
    if (nType < 0 || nType > 2) return LM_PARAMETER_OUT_OF_BOUND;
    c.settings.interpolation = nType;
    return LM_OK;
  });
}

// Any byte is valid. It reaches the output only for 4-channel destinations, through AddAlpha.
LUMEXA_API LmStatus LmSetAlphaValue(LM_HANDLE hConverter, uint8_t nAlpha) {
  return WithHandle(hConverter, [&](LmConverter& c) {
    c.settings.alpha = nAlpha;
    return LM_OK;
  });
}

// The source depth is unknown here, so this is only the outer limit. ConvertImage narrows it to
// depth - 8: a setting of 6 is accepted here but refused later for a 12-bit source, where 4 is the
// most.
LUMEXA_API LmStatus LmSetValidBits(LM_HANDLE hConverter, int32_t nValidBits) {
  return WithHandle(hConverter, [&](LmConverter& c) {
    if (nValidBits < 0 || nValidBits > 8) return LM_PARAMETER_OUT_OF_BOUND;
    c.settings.validBits = nValidBits;
    return LM_OK;
  });
}

LUMEXA_API LmStatus LmSet3DCalibParam(LM_HANDLE hConverter, const void* pBlock, uint32_t nCount) {
  return WithHandle(hConverter, [&](LmConverter& c) {
    if (pBlock == nullptr || nCount == 0) return LM_PARAMETER_INVALID;
    if (nCount > kMaxCalibration) return LM_PARAMETER_OUT_OF_BOUND;
    const float* block = static_cast<const float*>(pBlock);
    // Replaces any earlier block with a copy, so the caller may free its own afterwards.
    c.calibration.assign(block, block + nCount);
    return LM_OK;
  });
}

LUMEXA_API LmStatus LmSetYStep(LM_HANDLE hConverter, double dYStep) {
  return WithHandle(hConverter, [&](LmConverter& c) {
    // Rejects NaN and both infinities; zero and negative steps pass.
    if (!std::isfinite(dYStep)) return LM_PARAMETER_OUT_OF_BOUND;
    c.yStep = dYStep;
    return LM_OK;
  });
}

// The handle only has to be valid; none of its settings influence the size.
LUMEXA_API LmStatus LmGetBufferSizeForConversion(LM_HANDLE hConverter, uint32_t nFormat, uint32_t nWidth,
                                                 uint32_t nHeight, int32_t* pnSize) {
  return WithHandle(hConverter, [&](LmConverter&) { return BufferSize(nFormat, nWidth, nHeight, pnSize); });
}

// Any non-zero bFlip turns the image upside down. Both sizes are in bytes, and ConvertImage does
// the remaining checks.
LUMEXA_API LmStatus LmConvert(LM_HANDLE hConverter, const void* pSrc, int32_t nSrcSize, void* pDst,
                              int32_t nDstSize, uint32_t nSrcFormat, uint32_t nWidth, uint32_t nHeight,
                              uint8_t bFlip) {
  return WithHandle(hConverter, [&](LmConverter& c) {
    return ConvertImage(c.settings, pSrc, nSrcSize, pDst, nDstSize, nSrcFormat, nWidth, nHeight, bFlip != 0);
  });
}

// The length is an int32_t here and in LmGetGammaLut but a uint16_t in LmGetLut, so
// WithLengthProtocol has to work with both widths.
LUMEXA_API LmStatus LmGetContrastLut(int32_t nContrast, uint8_t* pLut, int32_t* pnLength) {
  return Guard([&] {
    return WithLengthProtocol(pLut, pnLength, [&](uint8_t* t) { return ContrastTable(nContrast, t); });
  });
}

LUMEXA_API LmStatus LmGetGammaLut(double dGamma, uint8_t* pLut, int32_t* pnLength) {
  return Guard([&] { return WithLengthProtocol(pLut, pnLength, [&](uint8_t* t) { return GammaTable(dGamma, t); }); });
}

LUMEXA_API LmStatus LmGetLut(int32_t nContrast, double dGamma, int32_t nLightness, uint8_t* pLut,
                             uint16_t* pnLength) {
  return Guard([&] {
    return WithLengthProtocol(pLut, pnLength,
                              [&](uint8_t* t) { return CombinedTable(nContrast, dGamma, nLightness, t); });
  });
}

// A second name for LmGetLut with its own ordinal; the two signatures have to stay in step.
LUMEXA_API LmStatus LmCalculaLut(int32_t nContrast, double dGamma, int32_t nLightness, uint8_t* pLut,
                                 uint16_t* pnLength) {
  return LmGetLut(nContrast, dGamma, nLightness, pLut, pnLength);
}

// With a null pLut this only reports the length, yet the file must still read correctly for the
// call to succeed.
LUMEXA_API LmStatus LmReadLutFile(const char* pszPath, uint8_t* pLut, uint16_t* pnLength) {
  return Guard([&] {
    if (pszPath == nullptr || pnLength == nullptr) return LM_PARAMETER_INVALID;
    // A short buffer is refused before the file is read, and *pnLength is left as it was.
    if (pLut != nullptr && *pnLength < kLutSize) return LM_PARAMETER_OUT_OF_BOUND;
    // Reading into a local table keeps the caller's buffer untouched when the read fails.
    uint8_t table[kLutSize];
    const LmStatus s = ReadTableFile(pszPath, table);
    if (s != LM_OK) return s;
    if (pLut != nullptr) {
      for (int i = 0; i < kLutSize; ++i) pLut[i] = table[i];
    }
    *pnLength = kLutSize;
    return LM_OK;
  });
}

LUMEXA_API LmStatus LmCalcCCParam(int64_t nColorCorrectionParam, uint16_t nSaturation, int16_t* pCoefficients,
                                  uint8_t nCount) {
  return Guard([&] {
    if (pCoefficients == nullptr) return LM_PARAMETER_INVALID;
    // Coefficients gets a bare pointer with no length, so the count must match exactly; a larger
    // array is refused as well.
    if (nCount != kCoefficientCount) return LM_PARAMETER_OUT_OF_BOUND;
    double m[9];
    DecodeCorrection(nColorCorrectionParam, m);
    return Coefficients(m, nSaturation, pCoefficients);
  });
}

LUMEXA_API LmStatus LmCalcUserCCParam(const float* pMatrix, uint16_t nSaturation, int16_t* pCoefficients,
                                      uint8_t nCount) {
  return Guard([&] {
    if (pMatrix == nullptr || pCoefficients == nullptr) return LM_PARAMETER_INVALID;
    if (nCount != kCoefficientCount) return LM_PARAMETER_OUT_OF_BOUND;
    double m[9];
    for (int i = 0; i < 9; ++i) {
      // Written as a negated <= so that NaN, for which every comparison is false, is refused too.
      // The limit is inclusive: -31.0 passes, 31.5 does not.
      if (!(std::fabs(pMatrix[i]) <= 31.0f)) return LM_PARAMETER_OUT_OF_BOUND;
      m[i] = pMatrix[i];
    }
    return Coefficients(m, nSaturation, pCoefficients);
  });
}

LUMEXA_API LmStatus LmMonoImgProcess(const void* pSrc, void* pDst, uint32_t nWidth, uint32_t nHeight,
                                     const LmMonoProcessRecord* pRecord) {
  return Guard([&] { return MonoImprove(pSrc, pDst, nWidth, nHeight, pRecord); });
}

LUMEXA_API LmStatus LmColorImgProcess(const void* pSrc, void* pDst, uint32_t nWidth, uint32_t nHeight,
                                      const LmColorProcessRecord* pRecord) {
  return Guard([&] { return ColorImprove(pSrc, pDst, nWidth, nHeight, pRecord); });
}

// The table pointers and the mode go to RgbImprove as given, with no check at this level.
LUMEXA_API LmStatus LmRgbImgProcess(const void* pSrc, void* pDst, uint32_t nWidth, uint32_t nHeight,
                                    int64_t nColorCorrectionParam, const uint8_t* pContrastLut,
                                    const uint8_t* pGammaLut, int32_t nMode) {
  return Guard([&] {
    return RgbImprove(pSrc, pDst, nWidth, nHeight, nColorCorrectionParam, pContrastLut, pGammaLut, nMode);
  });
}

// stParam is passed by value, so changing that struct's layout changes the binary interface for
// existing callers.
LUMEXA_API LmStatus LmStaticDefectCorrection(const void* pInput, void* pOutput, LmDefectCorrectionParam stParam,
                                             const void* pDefectData, int32_t nDefectDataSize) {
  return Guard([&] { return CorrectDefects(pInput, pOutput, stParam, pDefectData, nDefectDataSize); });
}

LUMEXA_API LmStatus LmCopyLines(const void* pSrc, void* pDst, uint64_t nLineBytes, uint32_t nLines,
                                uint8_t bReverse) {
  return Guard([&] { return CopyLines(pSrc, pDst, nLineBytes, nLines, bReverse != 0); });
}

// Splits nCount items into half-open ranges [b, e) and hands each to pfnRange. Calls may run on
// several threads at once with the same pContext, so the callback must cope with that. pFrame is
// optional and serves only the streaming decision.
LUMEXA_API LmStatus LmRunRanges(uint32_t nCount, uint64_t nItemPs, const void* pFrame, uint64_t nFrameBytes,
                                LmRangeProc pfnRange, void* pContext) {
  if (pfnRange == nullptr) return LM_PARAMETER_INVALID;
  // Bypassing the caches or not is decided for the whole frame, not for each band of it.
  const bool stream = pFrame != nullptr && nFrameBytes > 0 && StreamDestination(pFrame, nFrameBytes, nFrameBytes);
  std::atomic<LmStatus> status{LM_OK};
  ParallelFor(nCount, 1, nItemPs, [&](Bands& bands) {
    // Lives as long as the loop below, so every callback this worker makes runs inside it.
    const StreamRegion region(stream ? pFrame : nullptr, nFrameBytes);
    // The status is tested before Next, so after a failure no new range is taken, while ranges
    // already started run to their end.
    for (uint32_t b, e; status.load(std::memory_order_relaxed) == LM_OK && bands.Next(&b, &e);) {
      const LmStatus s = pfnRange(pContext, b, e);
      if (s != LM_OK) {
        // The exchange succeeds only while the status is still LM_OK, so the first failure
        // recorded is the one returned.
        LmStatus expected = LM_OK;
        status.compare_exchange_strong(expected, s, std::memory_order_relaxed);
      }
    }
  });
  return status.load();
}

LUMEXA_API LmStatus LmSetThreadCount(uint32_t nThreads) {
  SetThreadCount(nThreads);
  return LM_OK;
}

LUMEXA_API uint32_t LmGetThreadCount(void) { return ThreadCount(); }

// A value outside the known levels and a level that SetIsaLimit refuses give different statuses.
LUMEXA_API LmStatus LmSetMaxIsa(int32_t nIsa) {
  if (nIsa < LM_ISA_SCALAR || nIsa > LM_ISA_AVX2) return LM_PARAMETER_OUT_OF_BOUND;
  return SetIsaLimit(nIsa) ? LM_OK : LM_CPU_NOT_SUPPORT_ACCELERATE;
}

LUMEXA_API int32_t LmGetIsa(void) { return ActiveIsa(); }

// The array is indexed by the ordinal itself, and its static storage stays valid for the life of
// the program.
LUMEXA_API const LmProc* LmGetOrdinalTable(uint32_t* pnCount) {
  struct Table {
    // Zeroed first, so an ordinal with no entry below is null and callers must test for that.
    LmProc entries[LM_ORDINAL_COUNT] = {};
    Table() {
// The cast drops the signature; a caller has to cast back to the function's exact type before
// calling it.
#define LM_AT(ordinal, fn) entries[ordinal] = reinterpret_cast<LmProc>(&fn)
      LM_AT(LM_ORDINAL_GET_CONTRAST_LUT, LmGetContrastLut);
      LM_AT(LM_ORDINAL_GET_GAMMA_LUT, LmGetGammaLut);
      LM_AT(LM_ORDINAL_GET_LUT, LmGetLut);
      LM_AT(LM_ORDINAL_CALC_CC_PARAM, LmCalcCCParam);
      LM_AT(LM_ORDINAL_COLOR_IMG_PROCESS, LmColorImgProcess);
      LM_AT(LM_ORDINAL_MONO_IMG_PROCESS, LmMonoImgProcess);
      LM_AT(LM_ORDINAL_CALC_USER_CC_PARAM, LmCalcUserCCParam);
      LM_AT(LM_ORDINAL_RGB_IMG_PROCESS, LmRgbImgProcess);
      LM_AT(LM_ORDINAL_CONVERT, LmConvert);
      LM_AT(LM_ORDINAL_CREATE_CONVERTER, LmCreateConverter);
      LM_AT(LM_ORDINAL_DESTROY_CONVERTER, LmDestroyConverter);
      LM_AT(LM_ORDINAL_SET_DST_FORMAT, LmSetDstFormat);
      LM_AT(LM_ORDINAL_SET_ALPHA_VALUE, LmSetAlphaValue);
      LM_AT(LM_ORDINAL_SET_INTERPOLATION_TYPE, LmSetInterpolationType);
      LM_AT(LM_ORDINAL_GET_BUFFER_SIZE_FOR_CONVERSION, LmGetBufferSizeForConversion);
      LM_AT(LM_ORDINAL_GET_DST_FORMAT, LmGetDstFormat);
      LM_AT(LM_ORDINAL_STATIC_DEFECT_CORRECTION, LmStaticDefectCorrection);
      LM_AT(LM_ORDINAL_CALCULA_LUT, LmCalculaLut);
      LM_AT(LM_ORDINAL_READ_LUT_FILE, LmReadLutFile);
      LM_AT(LM_ORDINAL_SET_VALID_BITS, LmSetValidBits);
      LM_AT(LM_ORDINAL_SET_3D_CALIB_PARAM, LmSet3DCalibParam);
      LM_AT(LM_ORDINAL_SET_Y_STEP, LmSetYStep);
#undef LM_AT
    }
  };
  static const Table table;
  // This is the number of slots, filled or not, so the last valid index is one less.
  if (pnCount != nullptr) *pnCount = LM_ORDINAL_COUNT;
  return table.entries;
}

}  // extern "C"
