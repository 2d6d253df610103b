#include "GcFactory.h"

#include <algorithm>

#include "Device.h"
#include "GevInterface.h"
#include "TL.h"

std::shared_ptr<CTL> CTLFactory::CreateTL(CGenTLLib* pLib, const GENTL_TL_INFO& tlInfo) {
  if (tlInfo.strTLType == "GEV") return std::make_shared<CGevTL>(pLib, tlInfo);
  if (tlInfo.strTLType == "CXP") return std::make_shared<CCxpTL>(pLib, tlInfo);
  return std::make_shared<CTL>(pLib, tlInfo);
}

std::shared_ptr<CInterface> CInterfaceFactory::CreateInterface(CGenTLLib* pLib, const std::shared_ptr<CTL>& pParent,
                                                               TL_HANDLE hTL, const GENTL_INTERFACE_INFO& info) {
  if (info.strTLType == "GEV") return std::make_shared<CGevInterface>(pLib, pParent, hTL, info);
  if (info.strTLType == "CXP") return std::make_shared<CCxpInterface>(pLib, pParent, hTL, info);
  return std::make_shared<CInterface>(pLib, pParent, hTL, info);
}

std::shared_ptr<CDevice> CDeviceFactory::CreateDevice(CGenTLLib* pLib, const std::shared_ptr<CInterface>& pParent,
                                                      IF_HANDLE hInterface, GENTL_DEVICE_INFO info) {
  const std::shared_ptr<COMMON_DEVICE_INFO> pCommon = std::move(info.pCommonInfo);
  const std::shared_ptr<SPECIAL_INFO> pSpecial = std::move(info.pSpecialInfo);
  info.pCommonInfo.reset();
  info.pSpecialInfo.reset();
  if (!pCommon) QN_THROW(CUnexpectedError, "Invalid parameter", "CDeviceFactory::CreateDevice");
  if (info.strTLType == "GEV") {
    auto pGev = std::dynamic_pointer_cast<GEV_DEV_INFO>(pSpecial);
    if (!pGev) QN_THROW(CUnexpectedError, "Invalid parameter", "CDeviceFactory::CreateDevice");
    return std::make_shared<CGevDevice>(pLib, pParent, hInterface, info, *pCommon, *pGev);
  }
  return std::make_shared<CDevice>(pLib, pParent, hInterface, info, *pCommon);
}

std::vector<std::shared_ptr<CInterface>> GetAllInterfacesOfTLs(const std::vector<std::shared_ptr<CTL>>& vecTLs) {
  std::vector<std::shared_ptr<CInterface>> vecAll;
  for (const auto& pTL : vecTLs) {
    if (!pTL) continue;
    for (auto& pInterface : pTL->GetInterfaceList()) vecAll.push_back(std::move(pInterface));
  }
  return vecAll;
}

std::vector<std::shared_ptr<CDevice>> SelectVanishedDevices(const std::vector<std::shared_ptr<CDevice>>& vecOld,
                                                            const std::vector<std::shared_ptr<CDevice>>& vecNew) {
  std::vector<std::shared_ptr<CDevice>> vecVanished;
  for (const auto& p : vecOld) {
    if (std::find(vecNew.begin(), vecNew.end(), p) == vecNew.end()) vecVanished.push_back(p);
  }
  return vecVanished;
}

std::vector<std::shared_ptr<CDevice>> SelectOpenDevices(const std::vector<std::shared_ptr<CDevice>>& vecDevices) {
  std::vector<std::shared_ptr<CDevice>> vecOpen;
  for (const auto& p : vecDevices) {
    if (p && p->IsOpen()) vecOpen.push_back(p);
  }
  return vecOpen;
}
