#include "Port.h"

#include "GenTLErrrorCodeVerifier.h"
#include "GenTLLib.h"

void CPort::Read(void* pBuffer, int64_t nAddress, int64_t nLength) {
  if (nLength < 0) QN_THROW(CInvalidParameterError, "Negative register length", "CPort::Read");
  size_t nSize = static_cast<size_t>(nLength);
  GENTL_THROW_IF_FAILED(m_pLib->GCReadPort(m_hPort, static_cast<uint64_t>(nAddress), pBuffer, &nSize),
                        m_pLib, "CPort::Read");
}

void CPort::Write(const void* pBuffer, int64_t nAddress, int64_t nLength) {
  if (nLength < 0) QN_THROW(CInvalidParameterError, "Negative register length", "CPort::Write");
  size_t nSize = static_cast<size_t>(nLength);
  GENTL_THROW_IF_FAILED(m_pLib->GCWritePort(m_hPort, static_cast<uint64_t>(nAddress), pBuffer, &nSize),
                        m_pLib, "CPort::Write");
}
