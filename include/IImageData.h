#pragma once
// IImageData: one acquired image, handed out by IQNStream inside a QNSmartPtr.
// Buffers: GetBuffer and the conversion results point into memory that the record (or, for
// DQBuf and capture-callback images, the stream) owns; never free them. They stay valid until
// the record is released, the buffer is requeued (QBuf) or replaced by a later frame or
// conversion.
// Errors: the getters never fail; ConvertToRaw8, ConvertToRGB24 and ImageProcess throw
// CNimbraException (-5 for valid bits the pixel format does not allow, -12 for a pixel format
// that is not implemented, -10 for a parameter set of another implementation, -11 for a width or
// height the producer did not report (read as UINT64_MAX), an image beyond the image library's
// 32-bit sizes or larger than the payload, -1 otherwise).
// Thread safety: conversions are guarded by the record's lock.

#include <cstdint>

#include "IImageProcessConfig.h"
#include "QNSmartPtr.h"
#include "QNTypes.h"
#include "VexaExport.h"

class VEXA_API IImageData {
 public:
  IImageData() {}
  IImageData(const IImageData&) {}
  virtual ~IImageData();
  IImageData& operator=(const IImageData& other);  // copies nothing

  // 0 complete, -1 incomplete (or completeness not reported).
  virtual std::int32_t GetStatus() = 0;
  // The number of bytes the producer filled, in bytes.
  virtual std::uint64_t GetPayloadSize() = 0;
  // The image's width and height in pixels, as the producer reports them.
  virtual std::uint64_t GetWidth() = 0;
  virtual std::uint64_t GetHeight() = 0;
  // The image's pixel format (a PFNC code; bits 16 to 23 give the bits per pixel).
  virtual QN_PIXEL_FORMAT_ENTRY GetPixelFormat() = 0;
  // The producer's frame counter; a gap between two frames means frames were lost.
  virtual std::uint64_t GetFrameID() = 0;
  // The frame's time stamp in the device's tick units, as the producer reports it.
  virtual std::uint64_t GetTimeStamp() = 0;
  // The image data (GetPayloadSize bytes).
  virtual void* GetBuffer() = 0;
  // Width x height bytes of 8-bit mono or Bayer data; cached per frame and valid bits.
  virtual void* ConvertToRaw8(QN_VALID_BIT_LIST nValidBits) = 0;
  // 3 x width x height bytes of RGB8; cached per frame and arguments. bFlip: last line first.
  // nInterpolationType for Bayer sources: 0 bilinear, 1 edge-aware (gradient-corrected),
  // 2 nearest; other values -1 "LM_PARAMETER_OUT_OF_BOUND".
  virtual void* ConvertToRGB24(QN_VALID_BIT_LIST nValidBits, std::int32_t nInterpolationType,
                               bool bFlip) = 0;
  // The image improved with the parameter set's settings: width x height bytes for mono,
  // 3 x width x height for colour.
  virtual void* ImageProcess(QNSmartPtr<IImageProcessConfig>& objProcessConfig) = 0;
  // The user pointer of the buffer's IQNStream::RegisterBuffer; null for library buffers.
  virtual void* GetUserPointer() = 0;
};
