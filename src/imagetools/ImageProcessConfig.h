#pragma once
// The library's parameter set for image improvement. Besides the host's values it keeps the
// tables and colour-correction coefficients derived from them, rebuilt when a value they
// depend on is set, never per image. The processor and the image record reach the tables,
// the coefficients and the lock by casting the host's interface to this class (AsOwnConfig).
//
// Lock: one re-entrant lock. Setters hold it while they store and rebuild; a user of a table or
// of the coefficients holds it from reading the address until the library call that reads them
// has returned, since a rebuild frees the old buffer. The single-value getters take no lock.
#include <atomic>
#include <cstdint>
#include <memory>

#include "HelperSync.h"
#include "IImageProcessConfig.h"

class CImageProcessConfig : public IImageProcessConfig {
 public:
  // Builds the tables and coefficients at once; a library failure leaves the constructor as
  // an internal exception (CUnexpectedError, -1).
  explicit CImageProcessConfig(std::int64_t nColorCorrectionParam);
  ~CImageProcessConfig() override;
  CImageProcessConfig(const CImageProcessConfig&) = delete;
  CImageProcessConfig& operator=(const CImageProcessConfig&) = delete;

  void SetValidBits(QN_VALID_BIT_LIST nValidBits) override;
  void SetImproveFlag1(bool bEnable) override;
  void SetImproveFlag2(bool bEnable) override;
  void SetSharpenParam(double dParam) override;
  void SetContrastParam(std::int32_t nParam) override;
  void SetGammaParam(double dParam) override;
  void SetLightnessParam(std::int32_t nParam) override;
  void SetColorImproveFlag(bool bEnable) override;
  void EnableColorCorrection(bool bEnable) override;
  bool IsColorCorrection() override { return m_bColorCorrection; }
  void SetSaturationParam(std::int32_t nParam) override;
  void SetInterpolationType(std::uint32_t nType) override;
  void EnableFlip(bool bEnable) override;
  void EnableAccelerate(bool bEnable) override;
  QN_VALID_BIT_LIST GetValidBits() override { return static_cast<QN_VALID_BIT_LIST>(m_nValidBits.load()); }
  bool GetImproveFlag1() override { return m_bImproveFlag1; }
  bool GetImproveFlag2() override { return m_bImproveFlag2; }
  bool IsAccelerate() override { return m_bAccelerate; }
  double GetSharpenParam() override { return m_dSharpenParam; }
  std::int32_t GetContrastParam() override { return m_nContrastParam; }
  double GetGammaParam() override { return m_dGammaParam; }
  std::int32_t GetLightnessParam() override { return m_nLightnessParam; }
  bool GetColorImproveFlag() override { return m_bColorImproveFlag; }
  std::int32_t GetSaturationParam() override { return m_nSaturationParam; }
  std::uint32_t GetInterpolationType() override { return m_nInterpolationType; }
  bool IsFlip() override { return m_bFlip; }
  void Reset() override;
  bool IsUserCCParam() override { return m_bUserCCParam; }
  void EnableUserCCParam(bool bEnable) override;
  void SetUserCCParam(const QN_COLOR_MATRIX& stMatrix) override;
  QN_COLOR_MATRIX GetUserCCParam() override;

  // Internal operations of the processor and the image record.
  // The colour-correction value while colour correction is on, else 0.
  virtual std::int64_t GetColorCorrectionParam();
  virtual std::uint8_t* GetContrastLut();
  virtual std::uint8_t* GetGammaLut();
  // The combined table; built first while it is absent (after a failed build).
  virtual std::uint8_t* GetLutBufferMonoBayer();
  // Asks the library for the combined table's length, on every call.
  virtual std::uint16_t GetLutLength();
  // The 18 coefficients while colour correction is on, else null.
  virtual std::int16_t* GetCCParamBuffer();
  virtual void __GetGammaLut();
  virtual void __GetContrastLut();
  virtual void __GetLutBufferMonoBayer();

  CCriticalSection& GetLock() { return m_csLock; }

 private:
  void __CalcCCParamProcess();
  void __RestoreDefaults();
  void __RebuildAll();

  std::atomic<std::int32_t> m_nValidBits{QN_BIT_0_7};
  std::atomic<bool> m_bImproveFlag1{false};
  std::atomic<bool> m_bColorImproveFlag{false};
  std::atomic<bool> m_bImproveFlag2{false};
  std::atomic<bool> m_bFlip{true};
  std::atomic<bool> m_bColorCorrection{true};
  std::atomic<bool> m_bAccelerate{false};
  std::atomic<bool> m_bUserCCParam{false};
  std::atomic<double> m_dSharpenParam{0.1};
  std::atomic<std::uint32_t> m_nInterpolationType{0};
  std::atomic<std::int32_t> m_nContrastParam{0};
  std::atomic<double> m_dGammaParam{1.0};
  std::atomic<std::int32_t> m_nLightnessParam{0};
  std::atomic<std::int32_t> m_nSaturationParam{64};
  const std::int64_t m_nColorCorrectionParam;
  std::unique_ptr<std::uint8_t[]> m_pLutBufferMonoBayer;
  std::unique_ptr<std::uint8_t[]> m_pContrastLut;
  std::unique_ptr<std::uint8_t[]> m_pGammaLut;
  QN_COLOR_MATRIX m_stUserCCParam;
  std::uint16_t m_nLutLength = 0;
  std::unique_ptr<std::int16_t[]> m_pCCParamBuffer;
  CCriticalSection m_csLock;
};

// The parameter set behind the host's pointer when it is this library's own, else null (an
// empty pointer or a host's own implementation).
CImageProcessConfig* AsOwnConfig(const QNSmartPtr<IImageProcessConfig>& ptrConfig);
