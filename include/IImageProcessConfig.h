#pragma once
// IImageProcessConfig: a parameter set for image improvement, created by
// IQNDevice::CreateImageProcessConfig with the device's colour correction and handed to
// IImageData::ImageProcess and IQNImageProcess::ImageImprovment.
// Ranges (inclusive): sharpen 0.1..5.0, contrast -50..100, gamma 0.1..10.0, lightness -150..150,
// saturation 0..128. Acceleration can only be enabled on a processor that supports it.
// Errors: setters throw CNimbraException -11 for a value out of range, -7 when acceleration is
// enabled on a processor without it, -1 when the image library fails; getters never fail.
// The set makes no initialisation check.
// Thread safety: guarded by a re-entrant lock; may be shared between threads.

#include <cstdint>

#include "QNSmartPtr.h"
#include "QNTypes.h"
#include "VexaExport.h"

class VEXA_API IImageProcessConfig {
 public:
  IImageProcessConfig() {}
  IImageProcessConfig(const IImageProcessConfig&) {}
  virtual ~IImageProcessConfig();
  IImageProcessConfig& operator=(const IImageProcessConfig& other);  // copies nothing

  // Which 8 bits of a deeper pixel the improvement keeps (QN_BIT_2_9: bits 2 to 9).
  virtual void SetValidBits(QN_VALID_BIT_LIST nValidBits) = 0;
  // The image library's improvement switches 1 and 2 (both off by default).
  virtual void SetImproveFlag1(bool bEnable) = 0;
  virtual void SetImproveFlag2(bool bEnable) = 0;
  // Sharpening factor, 0.1..5.0 (default 0.1).
  virtual void SetSharpenParam(double dParam) = 0;
  // Contrast, -50..100 (default 0).
  virtual void SetContrastParam(std::int32_t nParam) = 0;
  // Gamma, 0.1..10.0 (default 1.0).
  virtual void SetGammaParam(double dParam) = 0;
  // Lightness, -150..150 (default 0).
  virtual void SetLightnessParam(std::int32_t nParam) = 0;
  // The image library's colour-improvement switch (off by default).
  virtual void SetColorImproveFlag(bool bEnable) = 0;
  // Colour correction of colour images on or off (on by default), and its state.
  virtual void EnableColorCorrection(bool bEnable) = 0;
  virtual bool IsColorCorrection() = 0;
  // Saturation, 0..128 (default 64).
  virtual void SetSaturationParam(std::int32_t nParam) = 0;
  // Bayer interpolation: 0 bilinear, 1 edge-aware (gradient-corrected), 2 nearest.
  virtual void SetInterpolationType(std::uint32_t nType) = 0;
  // Vertical flip of the result (on by default).
  virtual void EnableFlip(bool bEnable) = 0;
  // Accelerated processing on or off (off by default; enabling needs a processor that has it).
  virtual void EnableAccelerate(bool bEnable) = 0;
  // The values the setters above stored.
  virtual QN_VALID_BIT_LIST GetValidBits() = 0;
  virtual bool GetImproveFlag1() = 0;
  virtual bool GetImproveFlag2() = 0;
  virtual bool IsAccelerate() = 0;
  virtual double GetSharpenParam() = 0;
  virtual std::int32_t GetContrastParam() = 0;
  virtual double GetGammaParam() = 0;
  virtual std::int32_t GetLightnessParam() = 0;
  virtual bool GetColorImproveFlag() = 0;
  virtual std::int32_t GetSaturationParam() = 0;
  virtual std::uint32_t GetInterpolationType() = 0;
  virtual bool IsFlip() = 0;
  // Restores every default except the acceleration switch and the colour-correction value.
  virtual void Reset() = 0;
  // Whether colour correction uses the host's 3 x 3 matrix instead of the device's value.
  virtual bool IsUserCCParam() = 0;
  // Switches colour correction to the host's matrix (true) or back to the device's value.
  virtual void EnableUserCCParam(bool bEnable) = 0;
  // The host's colour matrix (identity by default).
  virtual void SetUserCCParam(const QN_COLOR_MATRIX& stMatrix) = 0;
  virtual QN_COLOR_MATRIX GetUserCCParam() = 0;
};
