#pragma once
// The GenApi port over one GenTL port: every register access of a node map goes to the
// producer's GCReadPort / GCWritePort. No state besides the handle and the producer (not
// owned); no lock: whoever uses the node map serialises its accesses.
#include <GenApi/IPort.h>

#include "GenTLApi.h"

class CGenTLLib;

class CPort : public GenApi::IPort {
 public:
  CPort(CGenTLLib* pLib, PORT_HANDLE hPort) : m_hPort(hPort), m_pLib(pLib) {}

  // Throw the internal exception of the producer's status (a missing entry point:
  // CUnexpectedError "The TL library is not complete"); a negative length is
  // CInvalidParameterError; a producer that reports fewer bytes moved than asked is
  // CUnexpectedError "Port access moved <n> of <length> bytes at address 0x<address>".
  void Read(void* pBuffer, int64_t nAddress, int64_t nLength) override;
  void Write(const void* pBuffer, int64_t nAddress, int64_t nLength) override;
  // Always RW: a read-only port refuses writes through the producer's own status.
  GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }

  PORT_HANDLE GetHandle() const { return m_hPort; }

 private:
  PORT_HANDLE m_hPort;
  CGenTLLib* m_pLib;
};
