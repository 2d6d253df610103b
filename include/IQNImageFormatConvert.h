#pragma once
// IQNImageFormatConvert: a pixel-format converter, created by
// IQNFactory::CreateImageFormatConvert inside a QNSmartPtr and owned by the host alone.
// Settings reach the image library when they are set and are kept only once it accepted them.
// The pixel buffers and the 3D calibration block stay the caller's.
// Errors: CNimbraException -5 "LM_PARAMETER_OUT_OF_BOUND" for an alpha value outside 0..255,
// valid bits above 8, a null 3D block or a width, height or count above 32 bits; -5 for a null
// image; -1 with the library's status name when the image library fails. A destination size
// above the library's signed 32-bit limit is passed as that limit.
// Thread safety: settings and conversions are serialised by the converter's lock.

#include <cstdint>

#include "IImageData.h"
#include "QNSmartPtr.h"
#include "QNTypes.h"
#include "VexaExport.h"

class VEXA_API IQNImageFormatConvert {
 public:
  IQNImageFormatConvert() {}
  IQNImageFormatConvert(const IQNImageFormatConvert&) {}
  virtual ~IQNImageFormatConvert();
  IQNImageFormatConvert& operator=(const IQNImageFormatConvert& other);  // copies nothing

  // The pixel format Convert writes (Mono8, the Bayer 8-bit formats, RGB8, BGR8, RGBa8, BGRa8).
  virtual void SetDstFormat(QN_PIXEL_FORMAT_ENTRY nDstFormat) = 0;
  virtual QN_PIXEL_FORMAT_ENTRY GetDstFormat() = 0;
  // Bayer interpolation: 0 bilinear, 1 edge-aware (gradient-corrected), 2 nearest.
  virtual void SetInterpolationType(std::int32_t nType) = 0;
  virtual std::int32_t GetInterpolationType() = 0;
  // The alpha byte (0..255) of the RGBa8 and BGRa8 destinations.
  virtual void SetAlphaValue(std::int64_t nAlphaValue) = 0;
  virtual std::int64_t GetAlphaValue() = 0;
  // Bytes needed for the destination format at that size.
  virtual std::int64_t GetBufferSizeForConversion(std::uint64_t nWidth, std::uint64_t nHeight) = 0;
  virtual std::int64_t GetBufferSizeForConversion(QNSmartPtr<IImageData> objImageData) = 0;
  // Converts an image of nSrcPixelFormat into pDstBuffer (nDstBufferSize bytes) in the
  // destination format; bFlip: last line first.
  // The raw-buffer form cannot know the size of pSrcBuffer: it must hold the whole image of
  // that format and size (GetBufferSizeForConversion of the source format). The record form
  // reads at most the record's payload.
  virtual void Convert(const void* pSrcBuffer, std::uint64_t nWidth, std::uint64_t nHeight,
                       QN_PIXEL_FORMAT_ENTRY nSrcPixelFormat, void* pDstBuffer,
                       std::uint64_t nDstBufferSize, bool bFlip) = 0;
  // The same for the record's image.
  virtual void Convert(QNSmartPtr<IImageData> objImageData, void* pDstBuffer,
                       std::uint64_t nDstBufferSize, bool bFlip) = 0;
  // The 3D calibration block (nCount floats) for 3D profile formats; the block stays the caller's.
  virtual void Set3DCalibParam(void* p3DCalibParam, std::uint64_t nCount) = 0;
  virtual void* Get3DCalibParam() = 0;
  // The Y step of 3D profiles.
  virtual void SetYStep(double dYStep) = 0;
  virtual double GetYStep() = 0;
  // Which 8 bits of a deeper pixel an 8-bit destination keeps (QN_BIT_2_9: bits 2 to 9).
  virtual void SetValidBits(QN_VALID_BIT_LIST nValidBits) = 0;
  virtual QN_VALID_BIT_LIST GetValidBits() = 0;
};
