#pragma once
// The public pixel-format converter: settings are handed to its own library handle when they
// are set and kept once the library accepted them; conversions read the caller's buffers in
// place. Every library call on the handle runs under the operation lock, since the library
// forbids two threads on one handle.
#include <atomic>
#include <cstdint>

#include "ConverterHandle.h"
#include "HelperSync.h"
#include "IQNImageFormatConvert.h"

class CQNImageFormatConvert : public IQNImageFormatConvert {
 public:
  CQNImageFormatConvert();
  ~CQNImageFormatConvert() override;

  void SetDstFormat(QN_PIXEL_FORMAT_ENTRY nDstFormat) override;
  QN_PIXEL_FORMAT_ENTRY GetDstFormat() override;
  void SetInterpolationType(std::int32_t nType) override;
  std::int32_t GetInterpolationType() override;
  void SetAlphaValue(std::int64_t nAlphaValue) override;
  std::int64_t GetAlphaValue() override;
  std::int64_t GetBufferSizeForConversion(std::uint64_t nWidth, std::uint64_t nHeight) override;
  std::int64_t GetBufferSizeForConversion(QNSmartPtr<IImageData> objImageData) override;
  void Convert(const void* pSrcBuffer, std::uint64_t nWidth, std::uint64_t nHeight,
               QN_PIXEL_FORMAT_ENTRY nSrcPixelFormat, void* pDstBuffer, std::uint64_t nDstBufferSize,
               bool bFlip) override;
  void Convert(QNSmartPtr<IImageData> objImageData, void* pDstBuffer, std::uint64_t nDstBufferSize,
               bool bFlip) override;
  void Set3DCalibParam(void* p3DCalibParam, std::uint64_t nCount) override;
  void* Get3DCalibParam() override;
  void SetYStep(double dYStep) override;
  double GetYStep() override;
  void SetValidBits(QN_VALID_BIT_LIST nValidBits) override;
  QN_VALID_BIT_LIST GetValidBits() override;

 private:
  LM_HANDLE __CheckHandle();
  // Size query then conversion, under the operation lock; nSrcLimit bounds the source size.
  void __Convert(const void* pSrc, std::uint64_t nSrcLimit, std::uint64_t nWidth, std::uint64_t nHeight,
                 std::uint32_t nSrcFormat, void* pDst, std::uint64_t nDstSize, bool bFlip);
  std::int64_t __SizeFor(std::uint32_t nFormat, std::uint64_t nWidth, std::uint64_t nHeight);

  std::atomic<std::int64_t> m_nAlphaValue{255};
  std::atomic<std::int32_t> m_nValidBits{QN_BIT_0_7};
  std::atomic<std::uint32_t> m_nDstFormat{0};
  std::atomic<std::int32_t> m_nInterpolationType{0};
  vexa::imagetools::CConverterHandle m_hConverter{"CQNImageFormatConvert::~CQNImageFormatConvert"};
  CCriticalSection m_csHandle;
  CCriticalSection m_csOperation;
  std::atomic<void*> m_p3DCalibParam{nullptr};
  std::atomic<double> m_dYStep{0.0};
};
