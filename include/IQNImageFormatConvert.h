#pragma once
// IQNImageFormatConvert: a pixel-format converter, created by
// IQNFactory::CreateImageFormatConvert inside a QNSmartPtr and owned by the host alone.
// Settings reach the image library when they are set and are kept only once it accepted them.
// The pixel buffers and the 3D calibration block stay the caller's.
// Errors: CNimbraException -11 for an alpha value above 255 or valid bits above 8, -5 for a null
// image or block, -1 with the library's status name when the image library fails.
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

  virtual void SetDstFormat(QN_PIXEL_FORMAT_ENTRY nDstFormat) = 0;
  virtual QN_PIXEL_FORMAT_ENTRY GetDstFormat() = 0;
  virtual void SetInterpolationType(std::int32_t nType) = 0;
  virtual std::int32_t GetInterpolationType() = 0;
  virtual void SetAlphaValue(std::int64_t nAlphaValue) = 0;
  virtual std::int64_t GetAlphaValue() = 0;
  // Bytes needed for the destination format at that size.
  virtual std::int64_t GetBufferSizeForConversion(std::uint64_t nWidth, std::uint64_t nHeight) = 0;
  virtual std::int64_t GetBufferSizeForConversion(QNSmartPtr<IImageData> objImageData) = 0;
  virtual void Convert(const void* pSrcBuffer, std::uint64_t nWidth, std::uint64_t nHeight,
                       QN_PIXEL_FORMAT_ENTRY nSrcPixelFormat, void* pDstBuffer,
                       std::uint64_t nDstBufferSize, bool bFlip) = 0;
  virtual void Convert(QNSmartPtr<IImageData> objImageData, void* pDstBuffer,
                       std::uint64_t nDstBufferSize, bool bFlip) = 0;
  virtual void Set3DCalibParam(void* p3DCalibParam, std::uint64_t nCount) = 0;
  virtual void* Get3DCalibParam() = 0;
  virtual void SetYStep(double dYStep) = 0;
  virtual double GetYStep() = 0;
  virtual void SetValidBits(QN_VALID_BIT_LIST nValidBits) = 0;
  virtual QN_VALID_BIT_LIST GetValidBits() = 0;
};
