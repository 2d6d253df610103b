/*
 * Reads and writes a register node as one block of bytes. Each public method runs its private
 * counterpart inside QN_FEATURE_PUBLIC and logs success only after that has returned; the private
 * ones reach the node through QN_NODE_READ or QN_NODE_WRITE. Both transfers go through
 * __CheckBuffer first, which asks the node for its length on each call.
 */
#include "RegisterFeature.h"

CRegisterFeature::CRegisterFeature(GenApi::IRegister* pNode, CQNFeatureControl* pFeatureControl)
    : CFeatureFrame(pNode, pFeatureControl, QN_FEATURE_CONSTRUCT("CRegisterFeature::CRegisterFeature")) {}

std::int64_t CRegisterFeature::GetLength() {
  return QN_FEATURE_PUBLIC("CRegisterFeature::GetLength", [&] {
    const std::int64_t nLength = __GetLength();
    QN_LOG_INFO(_DevID(), "[GetLength success! Feature name: %s, value: %lld]", _Name().c_str(),
                static_cast<long long>(nLength));
    return nLength;
  });
}

void CRegisterFeature::GetBuffer(std::uint8_t* pBuffer, std::int64_t nLength) {
  QN_FEATURE_PUBLIC("CRegisterFeature::GetBuffer", [&] {
    __GetBuffer(pBuffer, nLength);
    // The log names the feature but leaves out the bytes.
    QN_LOG_INFO(_DevID(), "[GetBuffer success! Feature name: %s]", _Name().c_str());
  });
}

void CRegisterFeature::SetBuffer(const std::uint8_t* pBuffer, std::int64_t nLength) {
  QN_FEATURE_PUBLIC("CRegisterFeature::SetBuffer", [&] {
    __SetBuffer(pBuffer, nLength);
    QN_LOG_INFO(_DevID(), "[SetBuffer success! Feature name: %s]", _Name().c_str());
  });
}

std::int64_t CRegisterFeature::__GetLength() {
  return QN_NODE_READ("CRegisterFeature::__GetLength", [&] { return m_pNode->GetLength(); });
}

// The match must be exact: for an 8-byte register, 4 and 16 are both refused. Because the length
// is read first, a failure of that read is reported even when pBuffer is null. szFunction puts the
// name of the calling transfer in the error.
void CRegisterFeature::__CheckBuffer(const void* pBuffer, std::int64_t nLength, const char* szFunction) {
  const std::int64_t nNativeLength = __GetLength();
  if (pBuffer == nullptr) {
    QN_LOG_ERROR(_DevID(), "[NULL pointer dereferenced!]");
    QN_THROW(CInvalidParameterError, "NULL pointer dereferenced", szFunction);
  }
  if (nLength != nNativeLength) {
    QN_LOG_ERROR(_DevID(), "[nLength: %lld not equal to nNativeLength %lld]", static_cast<long long>(nLength),
                 static_cast<long long>(nNativeLength));
    QN_THROW(CInvalidParameterError, "Buffer length does not match", szFunction);
  }
}

void CRegisterFeature::__GetBuffer(std::uint8_t* pBuffer, std::int64_t nLength) {
  __CheckBuffer(pBuffer, nLength, "CRegisterFeature::__GetBuffer");
  // The two flags are GenApi's Verify and IgnoreCache; with both off, the bytes may come from the
  // node's cache.
  QN_NODE_READ("CRegisterFeature::__GetBuffer", [&] { m_pNode->Get(pBuffer, nLength, false, false); });
}

void CRegisterFeature::__SetBuffer(const std::uint8_t* pBuffer, std::int64_t nLength) {
  __CheckBuffer(pBuffer, nLength, "CRegisterFeature::__SetBuffer");
  // The flag is GenApi's Verify, switched on for writes and off for the read above.
  QN_NODE_WRITE("CRegisterFeature::__SetBuffer", [&] { m_pNode->Set(pBuffer, nLength, true); });
}
