#pragma once
// IQNImageProcess: the image processor (improvement of mono, Bayer and colour images plus the
// lookup-table tools), created by IQNFactory::CreateImageProcess inside a QNSmartPtr and owned
// by the host alone. The output buffer is the host's: width x height bytes for mono images,
// 3 x width x height for Bayer and colour images; its size is not checked. The QN_IMAGE_INFO form
// cannot know the size of the image buffer either: it must hold the whole image of its format
// and size. The record form refuses (-5) a record wider or higher than 65535 or one whose
// payload is shorter than its format and size need.
// Errors: CNimbraException -5 for null arguments or a defect-data size below 1, -5 for valid
// bits the pixel format does not allow, -12 for a pixel format that is not implemented,
// -1 with the library's status name when the image library fails.
// Thread safety: improvements are serialised by the processor's lock.

#include <cstdint>

#include "IImageData.h"
#include "IImageProcessConfig.h"
#include "IQNImageSpecialFunction.h"
#include "QNSmartPtr.h"
#include "QNTypes.h"
#include "VexaExport.h"

class VEXA_API IQNImageProcess : public IQNImageSpecialFunction {
 public:
  IQNImageProcess() {}
  IQNImageProcess(const IQNImageProcess& other) : IQNImageSpecialFunction(other) {}
  virtual ~IQNImageProcess();
  IQNImageProcess& operator=(const IQNImageProcess& other);  // copies nothing

  // Corrects the defect pixels listed in pDefectData (nDefectDataSize bytes) of the input image
  // into the output buffer.
  virtual void StaticDefectCorrection(const void* pInputBuffer, void* pOutputBuffer,
                                      QN_DEFECT_CORRECTION_PARAM stDefectParam,
                                      const void* pDefectData, std::int32_t nDefectDataSize) = 0;
  // Improves the record's image with the parameter set's settings into pOutputBuffer.
  virtual void ImageImprovment(QNSmartPtr<IImageData> objImageData, void* pOutputBuffer,
                               QNSmartPtr<IImageProcessConfig>& objProcessConfig) = 0;
  // The same for an image described by pImageInfo.
  virtual void ImageImprovment(const QN_IMAGE_INFO* pImageInfo, void* pOutputBuffer,
                               QNSmartPtr<IImageProcessConfig>& objProcessConfig) = 0;
};
