#pragma once
// The improvement paths shared by the image processor and the image record: the record
// fillers, the mono path with its flip, the Bayer call and the RGB-family path. Each runs on
// buffers its caller owns, so both owners keep their own buffer rules.
#include <cstdint>

#include "ImageProcessConfig.h"
#include "Lumexa.h"

namespace vexa::imagetools {

// Mono record from the parameter set, with a fresh table length. Takes the set's lock for
// the fill; the caller holds it as well until the library call has returned.
void FillMonoRecord(CImageProcessConfig& cfg, LmMonoProcessRecord& rec);

// Colour record from the parameter set; coefficients and table length are the caller's (the
// processor passes the set's own, the image record its caches). Lock as for the mono record.
void FillColorRecord(CImageProcessConfig& cfg, std::uint32_t nBayerLayout, const std::int16_t* pCCParam,
                     std::uint16_t nLutLength, LmColorProcessRecord& rec);

// LmMonoImgProcess of pSrc into pDst (width x height bytes), then with bFlip the lines of pDst
// turned upside down through pScratch (width x height bytes, may be null without bFlip).
void RunMonoImprovement(const char* szFunction, const void* pSrc, std::uint8_t* pDst, std::uint8_t* pScratch,
                        std::uint32_t nWidth, std::uint32_t nHeight, const LmMonoProcessRecord& rec, bool bFlip);

// LmColorImgProcess of the 8-bit Bayer pSrc into pDst (3 x width x height bytes).
void RunColorImprovement(const char* szFunction, const void* pSrc, std::uint8_t* pDst, std::uint32_t nWidth,
                         std::uint32_t nHeight, const LmColorProcessRecord& rec);

// The RGB-family path (RGB8, BGR8, YUV422_8, YUV422_8_UYVY) into pDst as BGR8, with pWork
// (3 x width x height bytes) in between and hConverter for the conversions. nSrcLimit bounds
// the source size handed to LmConvert. Holds the set's lock from reading its tables to the
// end. bFlip is the set's switch, read by the caller before the type test. RGB8 and BGR8 run
// their two steps band by band (on the library's worker threads where it offers that), so
// pWork holds no whole result afterwards; the output is the same as from whole-frame steps.
void RunRgbImprovement(const char* szFunction, LM_HANDLE hConverter, const void* pSrc, std::uint64_t nSrcLimit,
                       std::uint8_t* pWork, std::uint8_t* pDst, std::uint32_t nWidth, std::uint32_t nHeight,
                       std::uint32_t nFormat, CImageProcessConfig& cfg, bool bFlip);

// The source size handed to LmConvert: the library's size for the image, bounded by what the
// caller's memory holds (a record's payload), so that the library refuses a short frame.
std::int32_t BoundedSourceSize(std::int32_t nLibrarySize, std::uint64_t nAvailable);

// Copies the lines of pSrc into pDst in reverse order (line i of pDst is line height-1-i).
void CopyLinesReversed(const std::uint8_t* pSrc, std::uint8_t* pDst, std::uint64_t nLineBytes,
                       std::uint64_t nHeight);

// Copies nHeight lines of pSrc into pDst, in reverse order with bReverse, spread over the image
// library's worker threads when the library in use offers that (LmCopyLines), else on this
// thread. The buffers do not overlap.
void CopyImageLines(const std::uint8_t* pSrc, std::uint8_t* pDst, std::uint64_t nLineBytes, std::uint32_t nHeight,
                    bool bReverse);

}  // namespace vexa::imagetools
