#include "GenTLInfoLists.h"

#include "GenTLErrrorCodeVerifier.h"
#include "GenTLInfoModuleID.h"
#include "GenTLInformation.h"
#include "GenTLLib.h"

std::vector<GENTL_INTERFACE_INFO> CAllInterfaceInformationFromTLHandle::GetAllInterfaceInformation() {
  uint32_t nCount = 0;
  GENTL_THROW_IF_FAILED(m_pLib->TLGetNumInterfaces(m_hTL, &nCount), m_pLib,
                        "CAllInterfaceInformationFromTLHandle::GetAllInterfaceInformation");
  std::vector<GENTL_INTERFACE_INFO> vecInfo;
  for (uint32_t i = 0; i < nCount; ++i) {
    std::string strID = CInterfaceID(m_hTL, i, m_pLib).GetIDString();
    vecInfo.push_back(CInterfaceInformationFromID(m_hTL, std::move(strID), m_pLib).GetInterfaceInformation());
  }
  return vecInfo;
}

std::vector<GENTL_DEVICE_INFO> CAllDeviceInformationFromIFHandle::GetAllDeviceInfomation() {
  uint32_t nCount = 0;
  GENTL_THROW_IF_FAILED(m_pLib->IFGetNumDevices(m_hInterface, &nCount), m_pLib,
                        "CAllDeviceInformationFromIFHandle::GetAllDeviceInfomation");
  std::vector<GENTL_DEVICE_INFO> vecInfo;
  for (uint32_t i = 0; i < nCount; ++i) {
    std::string strID = CDeviceID(m_hInterface, i, m_pLib).GetIDString();
    vecInfo.push_back(CDeviceInformationFromID(m_hInterface, std::move(strID), m_pLib).GetDeviceInformation());
  }
  return vecInfo;
}

GENTL_TL_INFO QueryTLInformation(CGenTLLib* pLib) { return CTLInfomationFromEmpty(pLib).GetTLInformation(); }

std::vector<GENTL_INTERFACE_INFO> QueryAllInterfaceInformation(CGenTLLib* pLib, TL_HANDLE hTL) {
  return CAllInterfaceInformationFromTLHandle(hTL, pLib).GetAllInterfaceInformation();
}

std::vector<GENTL_DEVICE_INFO> QueryAllDeviceInformation(CGenTLLib* pLib, IF_HANDLE hInterface) {
  return CAllDeviceInformationFromIFHandle(hInterface, pLib).GetAllDeviceInfomation();
}

GENTL_DATASTREAM_INFO QueryDataStreamInformation(CGenTLLib* pLib, DS_HANDLE hStream) {
  return CDataStreamInformationFromHandle(hStream, pLib).GetDataStreamInformation();
}
