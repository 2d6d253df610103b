#include "GenTLInfoModuleID.h"

#include "GenTLLib.h"
#include "GenTLText.h"

std::string CModuleID::GetIDString() {
  std::string strID;
  ReadIDString(strID);
  return strID;
}

GC_ERROR CModuleID::ReadIDString(std::string& strID) {
  strID.clear();
  try {
    const GC_ERROR nStatus =
        FetchGenTLText([this](char* pBuffer, size_t* pSize) { return GetID(pBuffer, pSize); }, strID);
    if (nStatus != GC_ERR_SUCCESS) strID.clear();
    return nStatus;
  } catch (...) {
    strID.clear();
    return GC_ERR_ERROR;
  }
}

GC_ERROR CInterfaceID::GetID(char* pBuffer, size_t* pSize) {
  return m_pLib->TLGetInterfaceID(m_hTL, m_nIndex, pBuffer, pSize);
}

GC_ERROR CDeviceID::GetID(char* pBuffer, size_t* pSize) {
  return m_pLib->IFGetDeviceID(m_hInterface, m_nIndex, pBuffer, pSize);
}

GC_ERROR CDataStreamID::GetID(char* pBuffer, size_t* pSize) {
  return m_pLib->DevGetDataStreamID(m_hDevice, m_nIndex, pBuffer, pSize);
}
