#pragma once
// CRegisterFeature: the feature object of a register node. Reads and writes move exactly the
// register's length: another length is refused before anything is transferred.
#include "FeatureFrame.h"
#include "IRegisterFeature.h"

class CRegisterFeature : public IRegisterFeature, public CFeatureFrame<GenApi::IRegister> {
 public:
  CRegisterFeature(GenApi::IRegister* pNode, CQNFeatureControl* pFeatureControl);

  std::int64_t GetLength() override;
  void GetBuffer(std::uint8_t* pBuffer, std::int64_t nLength) override;
  void SetBuffer(const std::uint8_t* pBuffer, std::int64_t nLength) override;

 private:
  std::int64_t __GetLength();
  void __GetBuffer(std::uint8_t* pBuffer, std::int64_t nLength);
  void __SetBuffer(const std::uint8_t* pBuffer, std::int64_t nLength);
  // The length is read first, then the buffer and the length are tested.
  void __CheckBuffer(const void* pBuffer, std::int64_t nLength, const char* szFunction);
};
