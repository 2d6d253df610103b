#include "Port.h"

#include <cinttypes>

#include "GenTLErrrorCodeVerifier.h"
#include "GenTLLib.h"
#include "Helper.h"

namespace {

// A producer that moved fewer bytes than asked has not done the access: half a register is
// not the register.
void CheckMoved(size_t nMoved, size_t nAsked, int64_t nAddress, const char* szFunction) {
  if (nMoved >= nAsked) return;
  QN_THROW(CUnexpectedError,
           FormatString("Port access moved %zu of %zu bytes at address 0x%" PRIX64, nMoved, nAsked,
                        static_cast<uint64_t>(nAddress)),
           szFunction);
}

}  // namespace

void CPort::Read(void* pBuffer, int64_t nAddress, int64_t nLength) {
  if (nLength < 0) QN_THROW(CInvalidParameterError, "Negative register length", "CPort::Read");
  const size_t nAsked = static_cast<size_t>(nLength);
  size_t nSize = nAsked;
  GENTL_THROW_IF_FAILED(m_pLib->GCReadPort(m_hPort, static_cast<uint64_t>(nAddress), pBuffer, &nSize),
                        m_pLib, "CPort::Read");
  CheckMoved(nSize, nAsked, nAddress, "CPort::Read");
}

void CPort::Write(const void* pBuffer, int64_t nAddress, int64_t nLength) {
  if (nLength < 0) QN_THROW(CInvalidParameterError, "Negative register length", "CPort::Write");
  const size_t nAsked = static_cast<size_t>(nLength);
  size_t nSize = nAsked;
  GENTL_THROW_IF_FAILED(m_pLib->GCWritePort(m_hPort, static_cast<uint64_t>(nAddress), pBuffer, &nSize),
                        m_pLib, "CPort::Write");
  CheckMoved(nSize, nAsked, nAddress, "CPort::Write");
}
