#pragma once
// Readers of the module IDs a producer hands out by index. Value objects for one query on the
// caller's stack; the producer is not owned and must outlive them. Never throw for the
// producer's sake.
#include <cstdint>
#include <string>

#include "GenTLApi.h"

class CGenTLLib;

class CModuleID {
 public:
  // One ID call; GENTL_ENTRY_MISSING without the entry point.
  virtual GC_ERROR GetID(char* pBuffer, size_t* pSize) = 0;
  // The ID, bounded by the size the producer reported; empty on any failure.
  std::string GetIDString();

 protected:
  ~CModuleID() = default;
};

class CInterfaceID : public CModuleID {  // TLGetInterfaceID
 public:
  CInterfaceID(TL_HANDLE hTL, uint32_t nIndex, CGenTLLib* pLib) : m_hTL(hTL), m_nIndex(nIndex), m_pLib(pLib) {}
  GC_ERROR GetID(char* pBuffer, size_t* pSize) override;

 private:
  TL_HANDLE m_hTL;
  uint32_t m_nIndex;
  CGenTLLib* m_pLib;
};

class CDeviceID : public CModuleID {  // IFGetDeviceID
 public:
  CDeviceID(IF_HANDLE hInterface, uint32_t nIndex, CGenTLLib* pLib)
      : m_hInterface(hInterface), m_nIndex(nIndex), m_pLib(pLib) {}
  GC_ERROR GetID(char* pBuffer, size_t* pSize) override;

 private:
  IF_HANDLE m_hInterface;
  uint32_t m_nIndex;
  CGenTLLib* m_pLib;
};

class CDataStreamID : public CModuleID {  // DevGetDataStreamID
 public:
  CDataStreamID(DEV_HANDLE hDevice, uint32_t nIndex, CGenTLLib* pLib)
      : m_hDevice(hDevice), m_nIndex(nIndex), m_pLib(pLib) {}
  GC_ERROR GetID(char* pBuffer, size_t* pSize) override;

 private:
  DEV_HANDLE m_hDevice;
  uint32_t m_nIndex;
  CGenTLLib* m_pLib;
};
