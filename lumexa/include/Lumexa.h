#ifndef LUMEXA_H
#define LUMEXA_H
/*
 * Lumexa: pixel-format conversion and image improvement for camera frames.
 *
 * C interface. Every operation returns an LmStatus: 0 on success, a negative LM_* code
 * otherwise. Every argument is checked before anything is written: on a failing status the
 * caller's output buffers are untouched, except after LM_NOT_ENOUGH_SYSTEM_MEMORY from an
 * image operation, whose output may then be partly written. No
 * operation writes outside the byte counts given or documented here, and none keeps a
 * pointer to a caller's buffer after it returns.
 *
 * Threads: operations on different handles, and all handle-free operations, may run at the
 * same time. One handle must not be used by two threads at once, except that LmConvert and
 * the LmGet* queries, which only read it, may share it while nothing sets it. Work inside an
 * operation may be spread over the library's worker threads (LmSetThreadCount).
 *
 * Pixel formats are 32-bit GenICam PFNC codes; bits 16..23 give the bits per pixel.
 *
 * Binding: besides their names, the 22 operations are reached by ordinal through
 * LmGetOrdinalTable (LM_ORDINAL_*), which is how the camera library imports them.
 */
#include <stddef.h>
#include <stdint.h>

#if defined(LUMEXA_BUILDING)
#define LUMEXA_API __attribute__((visibility("default")))
#else
#define LUMEXA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Statuses ------------------------------------------------------------------------ */
typedef int32_t LmStatus;
#define LM_OK 0
#define LM_PARAMETER_INVALID (-101)          /* null pointer, zero size, bad handle/record */
#define LM_PARAMETER_OUT_OF_BOUND (-102)     /* value out of range, buffer too small, overflow */
#define LM_NOT_ENOUGH_SYSTEM_MEMORY (-103)
#define LM_NOT_FIND_DEVICE (-104)            /* never returned; kept for the code space */
#define LM_STATUS_NOT_SUPPORTED (-105)       /* unknown format or format pair */
#define LM_CPU_NOT_SUPPORT_ACCELERATE (-106) /* LmSetMaxIsa beyond the processor */
#define LM_PARAMETER_NOT_INITIALIZED (-107)  /* LmConvert before LmSetDstFormat */
#define LM_FILE_OPEN_FAIL (-108)
#define LM_FILE_READ_FAIL (-109)             /* read error or malformed table file */

/* ---- Pixel formats used here (PFNC) --------------------------------------------------- */
#define LM_PIXEL_MONO8 0x01080001u
#define LM_PIXEL_MONO10 0x01100003u
#define LM_PIXEL_MONO10_PACKED 0x010C0004u
#define LM_PIXEL_MONO10P 0x010A0046u
#define LM_PIXEL_MONO12 0x01100005u
#define LM_PIXEL_MONO12_PACKED 0x010C0006u
#define LM_PIXEL_MONO12P 0x010C0047u
#define LM_PIXEL_MONO14 0x01100025u
#define LM_PIXEL_MONO14P 0x010E0104u
#define LM_PIXEL_MONO16 0x01100007u
#define LM_PIXEL_BAYER_GR8 0x01080008u
#define LM_PIXEL_BAYER_RG8 0x01080009u
#define LM_PIXEL_BAYER_GB8 0x0108000Au
#define LM_PIXEL_BAYER_BG8 0x0108000Bu
#define LM_PIXEL_BAYER_RG12 0x01100011u
#define LM_PIXEL_R8 0x010800C9u
#define LM_PIXEL_G8 0x010800CDu
#define LM_PIXEL_B8 0x010800D1u
#define LM_PIXEL_RGB8 0x02180014u
#define LM_PIXEL_BGR8 0x02180015u
#define LM_PIXEL_RGBA8 0x02200016u
#define LM_PIXEL_BGRA8 0x02200017u
#define LM_PIXEL_YUV422_8 0x02100032u      /* Y0 U Y1 V */
#define LM_PIXEL_YUV422_8_UYVY 0x0210001Fu /* U Y0 V Y1 */
/*
 * Sources of LmConvert: Mono 8/10/12/14/16, Mono10Packed/12Packed, Mono10p/12p/14p, the
 * Bayer GR/RG/GB/BG forms of all those depths and packings, R8, G8, B8, RGB8, BGR8,
 * YUV422_8, YUV422_8_UYVY.
 * Layouts: 10..16-bit unpacked samples are 16-bit little-endian words, value in the low
 * bits. "Packed" (GigE): two pixels in three bytes; 12-bit: b0 = p0[11:4],
 * b1 = p0[3:0] | p1[3:0] << 4, b2 = p1[11:4]; 10-bit: b0 = p0[9:2], b1 = p0[1:0] |
 * p1[1:0] << 4, b2 = p1[9:2]. "p" (PFNC): an LSB-first bit stream, pixel i in bits
 * [i*b, i*b+b). Lines are not padded: packing runs on across line ends (for odd widths a
 * pair or bit group may straddle two lines). YUV pairs run on across lines the same way;
 * when the pixel count is odd the last pixel has no V sample and takes 128.
 * Destinations: Mono8 (from Bayer and colour: luma (77 R + 150 G + 29 B + 128) >> 8; from
 * YUV: Y; from R8/G8/B8: the sample), the Bayer8 code of the source's own layout (Bayer
 * sources only, no flip: a flipped Bayer image would change its layout), RGB8, BGR8,
 * RGBa8, BGRa8 (alpha from LmSetAlphaValue; R8/G8/B8 fill their own channel, 0 elsewhere).
 */

/* ---- Ordinals --------------------------------------------------------------------------- */
#define LM_ORDINAL_GET_CONTRAST_LUT 15
#define LM_ORDINAL_GET_GAMMA_LUT 16
#define LM_ORDINAL_GET_LUT 19
#define LM_ORDINAL_CALC_CC_PARAM 20
#define LM_ORDINAL_COLOR_IMG_PROCESS 21
#define LM_ORDINAL_MONO_IMG_PROCESS 22
#define LM_ORDINAL_CALC_USER_CC_PARAM 25
#define LM_ORDINAL_RGB_IMG_PROCESS 29
#define LM_ORDINAL_CONVERT 30
#define LM_ORDINAL_CREATE_CONVERTER 31
#define LM_ORDINAL_DESTROY_CONVERTER 32
#define LM_ORDINAL_SET_DST_FORMAT 33
#define LM_ORDINAL_SET_ALPHA_VALUE 34
#define LM_ORDINAL_SET_INTERPOLATION_TYPE 35
#define LM_ORDINAL_GET_BUFFER_SIZE_FOR_CONVERSION 36
#define LM_ORDINAL_GET_DST_FORMAT 37
#define LM_ORDINAL_STATIC_DEFECT_CORRECTION 38
#define LM_ORDINAL_CALCULA_LUT 39
#define LM_ORDINAL_READ_LUT_FILE 40
#define LM_ORDINAL_SET_VALID_BITS 44
#define LM_ORDINAL_SET_3D_CALIB_PARAM 45
#define LM_ORDINAL_SET_Y_STEP 46
#define LM_ORDINAL_COUNT 47 /* table size: highest ordinal + 1 */

typedef void (*LmProc)(void);
/* The operations indexed by ordinal; unused ordinals are null. *pnCount (may be null)
 * receives LM_ORDINAL_COUNT. The table is static: valid while the library is loaded. */
LUMEXA_API const LmProc* LmGetOrdinalTable(uint32_t* pnCount);

/* ---- Converter handle ------------------------------------------------------------------ */
typedef struct LmConverter* LM_HANDLE;

/* New handle with destination format 0 (unset: LmConvert gives
 * LM_PARAMETER_NOT_INITIALIZED until LmSetDstFormat), interpolation 0, alpha 255, valid
 * bits 0, no 3D block, Y step 0. Destroy it with LmDestroyConverter. */
LUMEXA_API LmStatus LmCreateConverter(LM_HANDLE* phConverter);
/* Destroys a handle of LmCreateConverter; a null or foreign handle gives -101. */
LUMEXA_API LmStatus LmDestroyConverter(LM_HANDLE hConverter);
/* Mono8, the four Bayer8 codes, RGB8, BGR8, RGBa8, BGRa8; others -105. */
LUMEXA_API LmStatus LmSetDstFormat(LM_HANDLE hConverter, uint32_t nFormat);
LUMEXA_API LmStatus LmGetDstFormat(LM_HANDLE hConverter, uint32_t* pnFormat);
/* Bayer interpolation: 0 bilinear, 1 edge-aware gradient-corrected (direction chosen by
 * gradients for green, Laplacian-corrected red and blue), 2 nearest; others -102. */
LUMEXA_API LmStatus LmSetInterpolationType(LM_HANDLE hConverter, int32_t nType);
LUMEXA_API LmStatus LmSetAlphaValue(LM_HANDLE hConverter, uint8_t nAlpha);
/* Which 8 bits a deeper sample keeps: 0..8 (bits v..v+7); others -102. The result is the
 * sample shifted right by v, saturated at 255. A source of depth d accepts v <= d - 8 at
 * conversion (else -102); 8-bit sources ignore it. */
LUMEXA_API LmStatus LmSetValidBits(LM_HANDLE hConverter, int32_t nValidBits);
/* 3D calibration: copies nCount (1..256) floats from pBlock into the handle. The formats
 * converted here are 2D and do not use it; the copy lives with the handle. */
LUMEXA_API LmStatus LmSet3DCalibParam(LM_HANDLE hConverter, const void* pBlock, uint32_t nCount);
/* Y step of 3D profiles: any finite value is kept (NaN and infinities -102); unused by the
 * 2D formats. */
LUMEXA_API LmStatus LmSetYStep(LM_HANDLE hConverter, double dYStep);
/* Bytes of a width x height image of nFormat: ceil(width * height * bpp / 8), bpp from
 * bits 16..23 of the code. Unknown format -105, zero size -101, above INT32_MAX -102. */
LUMEXA_API LmStatus LmGetBufferSizeForConversion(LM_HANDLE hConverter, uint32_t nFormat,
                                                 uint32_t nWidth, uint32_t nHeight,
                                                 int32_t* pnSize);
/* Converts pSrc (nSrcFormat, at least LmGetBufferSizeForConversion bytes) into pDst
 * (the destination format, at least its size) with the handle's settings. bFlip != 0
 * writes the lines bottom-up; Bayer data is demosaiced in its own orientation first.
 * Source and destination must not overlap (-101). */
LUMEXA_API LmStatus LmConvert(LM_HANDLE hConverter, const void* pSrc, int32_t nSrcSize, void* pDst,
                              int32_t nDstSize, uint32_t nSrcFormat, uint32_t nWidth,
                              uint32_t nHeight, uint8_t bFlip);

/* ---- Lookup tables ------------------------------------------------------------------------
 * Every table has 256 one-byte entries. Length protocol: *pnLength in = bytes available at
 * pLut; out = 256. A null pLut only reports the length. Less than 256 available: -102.
 * Contrast c in -50..100: k = 1 + c/100 below 0, 1 + c/50 above; out = (x - 128) k + 128.
 * Gamma g in 0.1..10: out = 255 (x / 255)^(1/g). Lightness l in -150..150: out = x + l.
 * The combined table applies contrast, then gamma, then lightness; each step rounds to
 * nearest and clamps to 0..255. Values outside the ranges (or NaN): -102.
 */
LUMEXA_API LmStatus LmGetContrastLut(int32_t nContrast, uint8_t* pLut, int32_t* pnLength);
LUMEXA_API LmStatus LmGetGammaLut(double dGamma, uint8_t* pLut, int32_t* pnLength);
LUMEXA_API LmStatus LmGetLut(int32_t nContrast, double dGamma, int32_t nLightness, uint8_t* pLut,
                             uint16_t* pnLength);
/* The same table as LmGetLut, for the host's lookup-table tool. */
LUMEXA_API LmStatus LmCalculaLut(int32_t nContrast, double dGamma, int32_t nLightness, uint8_t* pLut,
                                 uint16_t* pnLength);
/* Reads a table file with the length protocol above. Format: exactly 256 bytes is a raw
 * table; anything else is text: 256 integers 0..255 separated by white space or commas,
 * '#' starts a comment to the end of the line. Unopenable -108; short, long or malformed
 * -109. pszPath is UTF-8. */
LUMEXA_API LmStatus LmReadLutFile(const char* pszPath, uint8_t* pLut, uint16_t* pnLength);

/* ---- Colour-correction coefficients ------------------------------------------------------
 * 18 signed 16-bit entries, Q10 fixed point (1024 = 1.0), count must be 18:
 *   [0..8]  the matrix applied to (R, G, B), row-major: saturation x correction;
 *   [9..17] the correction matrix alone.
 * Colour-correction value: bits 7k..7k+6 (k = 0..8, row-major) hold a signed 7-bit d_k;
 * entry k = identity + d_k / 32. Bit 63 is ignored; 0 decodes to the identity.
 * Saturation s in 0..128 (64 neutral): out = Y + (s / 64) (c - Y), Y the BT.601 luma.
 * User matrix: nine finite floats, row-major, each within +-31. Others: -102.
 */
LUMEXA_API LmStatus LmCalcCCParam(int64_t nColorCorrectionParam, uint16_t nSaturation,
                                  int16_t* pCoefficients, uint8_t nCount);
LUMEXA_API LmStatus LmCalcUserCCParam(const float* pMatrix, uint16_t nSaturation,
                                      int16_t* pCoefficients, uint8_t nCount);

/* ---- Improvement ----------------------------------------------------------------------- */
/* Record layouts are fixed by byte offset (see the asserts below). Booleans: non-zero is
 * true. Padding bytes are never read. */
typedef struct LmMonoProcessRecord {
  uint8_t bImproveFlag1;      /* 0: sharpening with fSharpenFactor */
  uint8_t bImproveFlag2;      /* 1: reserved, ignored for mono */
  uint8_t bAccelerate;        /* 2: accepted; the fastest path is always used */
  float fSharpenFactor;       /* 4: 0..16 when sharpening */
  const uint8_t* pLutBuffer;  /* 8: 256-entry table, or null for none */
  uint16_t nLutLength;        /* 16: 256 when pLutBuffer is set */
} LmMonoProcessRecord;

typedef struct LmColorProcessRecord {
  uint8_t bImproveFlag1;          /* 0: sharpening with fSharpenFactor */
  uint8_t bColorImproveFlag;      /* 1: reserved, ignored */
  uint8_t bImproveFlag2;          /* 2: table before the matrix (default: after) */
  uint8_t bAccelerate;            /* 3: accepted; the fastest path is always used */
  const int16_t* pCCParamBuffer;  /* 8: coefficients of LmCalcCCParam, or null for none */
  uint8_t nCCParamCount;          /* 16: 18 when pCCParamBuffer is set */
  float fSharpenFactor;           /* 20: 0..16 when sharpening */
  const uint8_t* pLutBuffer;      /* 24: 256-entry table, or null */
  uint16_t nLutLength;            /* 32: 256 when pLutBuffer is set */
  uint32_t nInterpolationType;    /* 36: as LmSetInterpolationType; other values bilinear */
  uint32_t nBayerLayout;          /* 40: 1 RG, 2 GB, 3 GR, 4 BG; others -105 */
  uint8_t bFlip;                  /* 44: lines written bottom-up */
} LmColorProcessRecord;

/* Mono8 width x height: table, then sharpening (out = x + f (x - mean of the 4
 * neighbours), edges replicated). pDst gets width x height bytes; no flip. pSrc == pDst
 * is allowed when sharpening is off. */
LUMEXA_API LmStatus LmMonoImgProcess(const void* pSrc, void* pDst, uint32_t nWidth, uint32_t nHeight,
                                     const LmMonoProcessRecord* pRecord);
/* Bayer8 width x height (width, height >= 2) into BGR8 (3 x width x height bytes):
 * demosaic, colour matrix, table (or table, matrix), sharpening, flip; fused per band of
 * lines. */
LUMEXA_API LmStatus LmColorImgProcess(const void* pSrc, void* pDst, uint32_t nWidth,
                                      uint32_t nHeight, const LmColorProcessRecord* pRecord);
/* 24-bit pixels, 3 x width x height bytes each way; pSrc == pDst allowed. The matrix of
 * nColorCorrectionParam (neutral saturation) applies unless the value is 0, then the
 * contrast and gamma tables (256 entries; null skips one). nMode: 1 the data is B,G,R;
 * 0 R,G,B; others -102. */
LUMEXA_API LmStatus LmRgbImgProcess(const void* pSrc, void* pDst, uint32_t nWidth, uint32_t nHeight,
                                    int64_t nColorCorrectionParam, const uint8_t* pContrastLut,
                                    const uint8_t* pGammaLut, int32_t nMode);

/* ---- Static defect-pixel correction ----------------------------------------------------- */
typedef struct LmDefectCorrectionParam {
  uint32_t nWidth;
  uint32_t nHeight;
  uint32_t nPixelFormat;  /* Mono8, Mono10/12/14/16, Bayer 8 and 10/12/14/16 (unpacked) */
  uint32_t nInputSize;    /* bytes at pInput, at least the image's size */
  uint32_t nOutputSize;   /* bytes at pOutput, at least the image's size */
  uint32_t nMethod;       /* 0: mean of the 4 nearest same-colour neighbours; 1: the 2 in
                             the same line; others -102 */
  uint32_t nReserved;     /* ignored */
} LmDefectCorrectionParam;
/* Defect data: pairs of uint32 (x, y), nDefectDataSize bytes (a multiple of 8). Copies
 * the image to pOutput (pInput == pOutput allowed) and replaces each listed pixel by the
 * mean of its same-colour neighbours that are inside the image and not listed
 * themselves (unchanged when none is). A pixel outside the image -102. */
LUMEXA_API LmStatus LmStaticDefectCorrection(const void* pInput, void* pOutput,
                                             LmDefectCorrectionParam stParam,
                                             const void* pDefectData, int32_t nDefectDataSize);

/* ---- Library settings (not part of the ordinal table) ---------------------------------- */
/* Worker threads for one operation at most: 1 = the caller's thread only; 0 = all
 * processors this process may run on (its affinity; the default). Small images use fewer
 * (a thread per ~12 us of estimated work), down to the caller alone. Takes effect for
 * operations started afterwards. */
LUMEXA_API LmStatus LmSetThreadCount(uint32_t nThreads);
LUMEXA_API uint32_t LmGetThreadCount(void);
/* Copies nLines lines of nLineBytes bytes from pSrc to pDst (line i of pDst is line i of
 * pSrc, or line nLines-1-i with bReverse), spread over the worker threads like the image
 * operations. The ranges must not overlap (-101); nothing to copy is success. */
LUMEXA_API LmStatus LmCopyLines(const void* pSrc, void* pDst, uint64_t nLineBytes, uint32_t nLines,
                                uint8_t bReverse);
/* Calls pfnRange(pContext, nBegin, nEnd) over ranges that together cover the items
 * [0, nCount) once, spread over the worker threads like the image operations: nItemPs, what
 * one item costs a thread in picoseconds, keeps small jobs on fewer threads, down to the
 * caller alone. Operations called from pfnRange run in its thread alone. pFrame and
 * nFrameBytes (may be null and 0) name the image that the ranges write piece by piece: the
 * operations write their destinations inside it as they would write it whole (past the
 * caches when it is too large for them). The first non-zero status a call returns ends the
 * run (ranges not yet started are skipped) and is returned; otherwise 0. pfnRange must not
 * throw. */
typedef LmStatus (*LmRangeProc)(void* pContext, uint32_t nBegin, uint32_t nEnd);
LUMEXA_API LmStatus LmRunRanges(uint32_t nCount, uint64_t nItemPs, const void* pFrame, uint64_t nFrameBytes,
                                LmRangeProc pfnRange, void* pContext);
/* Instruction sets: the processor's best is used unless limited here or by the environment
 * variable LUMEXA_ISA ("scalar", "sse41", "avx2") read at load. Results are identical. */
#define LM_ISA_SCALAR 0
#define LM_ISA_SSE41 1 /* with SSSE3 */
#define LM_ISA_AVX2 2
/* Limits the paths used; a level the processor lacks gives -106. */
LUMEXA_API LmStatus LmSetMaxIsa(int32_t nIsa);
/* The level in use now. */
LUMEXA_API int32_t LmGetIsa(void);

#ifdef __cplusplus
} /* extern "C" */
static_assert(offsetof(LmMonoProcessRecord, fSharpenFactor) == 4, "layout");
static_assert(offsetof(LmMonoProcessRecord, pLutBuffer) == 8, "layout");
static_assert(offsetof(LmMonoProcessRecord, nLutLength) == 16, "layout");
static_assert(sizeof(LmMonoProcessRecord) == 24, "layout");
static_assert(offsetof(LmColorProcessRecord, pCCParamBuffer) == 8, "layout");
static_assert(offsetof(LmColorProcessRecord, nCCParamCount) == 16, "layout");
static_assert(offsetof(LmColorProcessRecord, fSharpenFactor) == 20, "layout");
static_assert(offsetof(LmColorProcessRecord, pLutBuffer) == 24, "layout");
static_assert(offsetof(LmColorProcessRecord, nLutLength) == 32, "layout");
static_assert(offsetof(LmColorProcessRecord, nInterpolationType) == 36, "layout");
static_assert(offsetof(LmColorProcessRecord, nBayerLayout) == 40, "layout");
static_assert(offsetof(LmColorProcessRecord, bFlip) == 44, "layout");
static_assert(sizeof(LmColorProcessRecord) == 48, "layout");
static_assert(sizeof(LmDefectCorrectionParam) == 28, "layout");
#endif

#endif /* LUMEXA_H */
