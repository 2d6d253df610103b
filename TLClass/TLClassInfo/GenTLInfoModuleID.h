#pragma once
// Readers of the module IDs a producer hands out by index. Value objects for one query on the
// caller's stack; the producer is not owned and must outlive them. Never throw for the
// producer's sake.
#include <cstdint>
#include <string>
#include <vector>

#include "GenTLApi.h"

class CGenTLLib;

class CModuleID {
 public:
  // One ID call; GENTL_ENTRY_MISSING without the entry point.
  virtual GC_ERROR GetID(char* pBuffer, size_t* pSize) = 0;
  // The ID, bounded by the size the producer reported; empty on any failure.
  std::string GetIDString();
  // The same, with the producer's status (GENTL_ENTRY_MISSING, GC_ERR_INVALID_INDEX, ...);
  // strID is empty unless it is GC_ERR_SUCCESS.
  GC_ERROR ReadIDString(std::string& strID);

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

// Most modules of one kind taken from a producer's count (interfaces, devices, streams).
constexpr uint32_t GENTL_MAX_MODULE_COUNT = 4096;

// The IDs of indexes 0 .. nCount - 1, at most GENTL_MAX_MODULE_COUNT of them, ending before
// the first index the producer calls invalid (a count that shrank meanwhile); an ID that
// cannot be read otherwise is empty. IDReader is CInterfaceID, CDeviceID or CDataStreamID.
template <typename IDReader, typename Handle>
std::vector<std::string> ReadModuleIDs(Handle hModule, uint32_t nCount, CGenTLLib* pLib) {
  std::vector<std::string> vecIDs;
  const uint32_t nBounded = nCount < GENTL_MAX_MODULE_COUNT ? nCount : GENTL_MAX_MODULE_COUNT;
  for (uint32_t i = 0; i < nBounded; ++i) {
    std::string strID;
    if (IDReader(hModule, i, pLib).ReadIDString(strID) == GC_ERR_INVALID_INDEX) break;
    vecIDs.push_back(std::move(strID));
  }
  return vecIDs;
}
