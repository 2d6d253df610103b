#include "GenTLInfoLists.h"

#include <utility>

#include "GenTLErrrorCodeVerifier.h"
#include "GenTLInfoModuleID.h"
#include "GenTLInformation.h"
#include "GenTLLib.h"

namespace {

// One record per index the producer counts (bounded as ReadModuleIDs says), each asked with
// the ID that the index gives (the empty ID when that cannot be read).
template <typename IDReader, typename InfoReader, typename Handle, typename Fill>
auto ReadEveryIndex(Handle hModule, uint32_t nCount, CGenTLLib* pLib, Fill fill) {
  std::vector<decltype(fill(std::declval<InfoReader&>()))> vecInfo;
  for (const std::string& strID : ReadModuleIDs<IDReader>(hModule, nCount, pLib)) {
    InfoReader reader(hModule, strID, pLib);
    vecInfo.push_back(fill(reader));
  }
  return vecInfo;
}

}  // namespace

std::vector<GENTL_INTERFACE_INFO> CAllInterfaceInformationFromTLHandle::GetAllInterfaceInformation() {
  uint32_t nCount = 0;
  GENTL_THROW_IF_FAILED(m_pLib->TLGetNumInterfaces(m_hTL, &nCount), m_pLib,
                        "CAllInterfaceInformationFromTLHandle::GetAllInterfaceInformation");
  return ReadEveryIndex<CInterfaceID, CInterfaceInformationFromID>(
      m_hTL, nCount, m_pLib, [](CInterfaceInformationFromID& r) { return r.GetInterfaceInformation(); });
}

std::vector<GENTL_DEVICE_INFO> CAllDeviceInformationFromIFHandle::GetAllDeviceInfomation() {
  uint32_t nCount = 0;
  GENTL_THROW_IF_FAILED(m_pLib->IFGetNumDevices(m_hInterface, &nCount), m_pLib,
                        "CAllDeviceInformationFromIFHandle::GetAllDeviceInfomation");
  return ReadEveryIndex<CDeviceID, CDeviceInformationFromID>(
      m_hInterface, nCount, m_pLib, [](CDeviceInformationFromID& r) { return r.GetDeviceInformation(); });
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
