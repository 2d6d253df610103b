#pragma once
// The public image processor: improves a host image (or an image record) into the host's
// output buffer through the shared improvement paths, with work buffers and a converter handle
// of its own kept between calls. Lock order: the processor's lock, then the parameter set's.
#include <cstdint>
#include <memory>

#include "ConverterHandle.h"
#include "HelperSync.h"
#include "IQNImageProcess.h"
#include "Lumexa.h"

class CImageProcessConfig;

class CQNImageProcess : public IQNImageProcess {
 public:
  CQNImageProcess();
  ~CQNImageProcess() override;

  void CalculaLut(std::int32_t nContrastParam, double dGammaParam, std::int32_t nLightnessParam,
                  std::uint8_t* pLut, std::uint16_t* pLutLength) override;
  void ReadLutFile(const VexaCPP::qnstring& strLutFilePath, std::uint8_t* pLut,
                   std::uint16_t* pLutLength) override;
  void StaticDefectCorrection(const void* pInputBuffer, void* pOutputBuffer,
                              QN_DEFECT_CORRECTION_PARAM stDefectParam, const void* pDefectData,
                              std::int32_t nDefectDataSize) override;
  // Refuses a record wider or higher than 65535, or one whose payload is shorter than its
  // format and geometry need (-5 "Invalid Parameter").
  void ImageImprovment(QNSmartPtr<IImageData> objImageData, void* pOutputBuffer,
                       QNSmartPtr<IImageProcessConfig>& objProcessConfig) override;
  void ImageImprovment(const QN_IMAGE_INFO* pImageInfo, void* pOutputBuffer,
                       QNSmartPtr<IImageProcessConfig>& objProcessConfig) override;

  // Record fillers (also reached by tests): refuse a parameter set of another implementation.
  static void __GetMonoImgProcess(QNSmartPtr<IImageProcessConfig>& objProcessConfig, LmMonoProcessRecord& rec);
  void __GetColorImgProcess(const QN_IMAGE_INFO* pImageInfo, QNSmartPtr<IImageProcessConfig>& objProcessConfig,
                            LmColorProcessRecord& rec);

 private:
  LM_HANDLE __CheckHandle();
  void __ConvertToRaw8(const QN_IMAGE_INFO* pImageInfo, QN_VALID_BIT_LIST nValidBits);
  void __MonoImgProcess(const QN_IMAGE_INFO* pImageInfo, void* pOutputBuffer,
                        QNSmartPtr<IImageProcessConfig>& objProcessConfig);
  void __BayerImgProcess(const QN_IMAGE_INFO* pImageInfo, void* pOutputBuffer,
                         QNSmartPtr<IImageProcessConfig>& objProcessConfig);
  void __RGBImgProcessWrap(const QN_IMAGE_INFO* pImageInfo, void* pOutputBuffer,
                           QNSmartPtr<IImageProcessConfig>& objProcessConfig);
  void __RGBImgProcess(const void* pSrc, void* pOutputBuffer, const QN_IMAGE_INFO* pImageInfo,
                       QNSmartPtr<IImageProcessConfig>& objProcessConfig);

  CCriticalSection m_csLock;
  vexa::imagetools::CConverterHandle m_hConverter{"CQNImageProcess::~CQNImageProcess"};
  std::unique_ptr<std::uint8_t[]> m_ptrTempBufferbit8;
  std::unique_ptr<std::uint8_t[]> m_pTempBufferbit8;
  std::unique_ptr<std::uint8_t[]> m_ptrTempBufferRGB;
  std::uint64_t m_nTempBufferbit8Size = 0;
  std::uint64_t m_nTempBufferRGBSize = 0;
  std::uint64_t m_nTempBufferFlipSize = 0;
  const std::int16_t* m_pCCParamBuffer = nullptr;
};
