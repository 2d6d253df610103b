#include "GevInterface.h"

#include <utility>

#include "Device.h"
#include "GenTLErrrorCodeVerifier.h"
#include "GenTLLib.h"
#include "InfoRecordReader.h"

namespace {

// Takes the values the given record holds; keeps the others.
void MergeGevInterfaceInfo(GEV_IF_INFO& own, const GEV_IF_INFO& given) {
  auto take = [](auto& value, bool& valid, const auto& newValue, bool newValid) {
    if (newValid) {
      value = newValue;
      valid = true;
    }
  };
  take(own.nMACAddress, own.bMACAddressValid, given.nMACAddress, given.bMACAddressValid);
  take(own.nIPAddress, own.bIPAddressValid, given.nIPAddress, given.bIPAddressValid);
  take(own.nSubnetMask, own.bSubnetMaskValid, given.nSubnetMask, given.bSubnetMaskValid);
  take(own.nGateway, own.bGatewayValid, given.nGateway, given.bGatewayValid);
  take(own.nInitFlag, own.bInitFlagValid, given.nInitFlag, given.bInitFlagValid);
  take(own.strModelName, own.bModelNameValid, given.strModelName, given.bModelNameValid);
  take(own.strVendorName, own.bVendorNameValid, given.strVendorName, given.bVendorNameValid);
  take(own.strSerialNumber, own.bSerialNumberValid, given.strSerialNumber, given.bSerialNumberValid);
}

}  // namespace

CGevInterface::CGevInterface(CGenTLLib* pLib, const std::shared_ptr<CTL>& pParent, TL_HANDLE hTL,
                             const GENTL_INTERFACE_INFO& info)
    : CInterface(pLib, pParent, hTL, info), m_pGevInfo(std::make_shared<GEV_IF_INFO>()) {
  if (auto pGiven = std::dynamic_pointer_cast<GEV_IF_INFO>(info.pSpecialInfo)) {
    m_pGevInfo = std::make_shared<GEV_IF_INFO>(*pGiven);
  }
  SetSpecialInfo(m_pGevInfo);
}

void CGevInterface::UpdateInterfaceInfo(const GENTL_INTERFACE_INFO& info) {
  CInterface::UpdateInterfaceInfo(info);
  auto pGiven = std::dynamic_pointer_cast<GEV_IF_INFO>(info.pSpecialInfo);
  if (!pGiven) return;
  CScopedLock lock(m_csInfo);
  auto pMerged = std::make_shared<GEV_IF_INFO>(*m_pGevInfo);
  MergeGevInterfaceInfo(*pMerged, *pGiven);
  m_pGevInfo = pMerged;
  m_interfaceInfo.pSpecialInfo = pMerged;
}

void CGevInterface::LoadSpecialInfo(IFeatureControl* pFeatureControl) {
  auto pInfo = std::make_shared<GEV_IF_INFO>(pFeatureControl != nullptr ? ReadGevInterfaceInfo(*pFeatureControl)
                                                                        : GEV_IF_INFO());
  CScopedLock lock(m_csInfo);
  m_pGevInfo = pInfo;
  m_interfaceInfo.pSpecialInfo = pInfo;
}

void CGevInterface::ResetSpecialInfo() {
  auto pInfo = std::make_shared<GEV_IF_INFO>();
  CScopedLock lock(m_csInfo);
  m_pGevInfo = pInfo;
  m_interfaceInfo.pSpecialInfo = pInfo;
}

GEV_IF_INFO CGevInterface::GetGevInterfaceInfo() {
  CScopedLock lock(m_csInfo);
  return *m_pGevInfo;
}

void CGevInterface::LoadDeviceSpecialInfo(IFeatureControl* pFeatureControl) {
  std::vector<std::shared_ptr<GEV_DEV_INFO>> vecInfo;
  if (pFeatureControl != nullptr) {
    for (auto& info : ReadGevDeviceInfoList(*pFeatureControl)) vecInfo.push_back(std::make_shared<GEV_DEV_INFO>(info));
  }
  CScopedLock lock(m_csDeviceInfo);
  m_vecDeviceInfo.swap(vecInfo);
}

void CGevInterface::ClearDeviceSpecialInfo() {
  CScopedLock lock(m_csDeviceInfo);
  m_vecDeviceInfo.clear();
}

std::vector<std::shared_ptr<SPECIAL_INFO>> CGevInterface::GetDeviceSpecialInfoList(size_t) {
  CScopedLock lock(m_csDeviceInfo);
  return {m_vecDeviceInfo.begin(), m_vecDeviceInfo.end()};
}

namespace {
thread_local std::exception_ptr t_pLastActionCommandFailure;
}  // namespace

std::exception_ptr CGevInterface::TakeLastActionCommandFailure() {
  return std::exchange(t_pLastActionCommandFailure, nullptr);
}

void CGevInterface::DoIssueActionCommand(const GIGE_ACTION_COMMAND_PARAM* pParam, uint32_t* pnResults,
                                         S_GIGE_ACTION_COMMAND_RESULT* pResults, bool bScheduled) {
  t_pLastActionCommandFailure = nullptr;
  try {
    if (pParam == nullptr) QN_THROW(CInvalidParameterError, "NULL Pointer", "CGevInterface::DoIssueActionCommand");
    const GIGE_ACTION_COMMAND_PARAM& p = *pParam;
    const GC_ERROR nStatus =
        bScheduled ? m_pLib->IFIssueScheduledActionCommand(m_hInterface, p.nDeviceKey, p.nGroupKey, p.nGroupMask,
                                                           p.nActionTime, p.szBroadcastAddress, p.szSpecialAddress,
                                                           p.nTimeout, pnResults, pResults)
                   : m_pLib->IFIssueActionCommand(m_hInterface, p.nDeviceKey, p.nGroupKey, p.nGroupMask,
                                                  p.szBroadcastAddress, p.szSpecialAddress, p.nTimeout, pnResults,
                                                  pResults);
    if (nStatus == GC_ERR_SUCCESS) return;
    GENTL_TRACE_IF_FAILED(nStatus, m_pLib, "CGevInterface::DoIssueActionCommand");
    try {
      GENTL_THROW_IF_FAILED(nStatus, m_pLib, "CGevInterface::DoIssueActionCommand");
    } catch (...) {
      t_pLastActionCommandFailure = std::current_exception();  // traced above
    }
  } catch (const std::exception& e) {
    CDebugTrace::GetInstance()->Write(e.what());
    t_pLastActionCommandFailure = std::current_exception();
  } catch (const GenICam::GenericException& e) {
    CDebugTrace::GetInstance()->Write(e.what());
    t_pLastActionCommandFailure = std::current_exception();
  }
}

void CGevInterface::__SearchDeviceByIP(uint64_t nIP) {
  for (const auto& pDevice : GetDeviceList()) {
    auto pGevDevice = std::dynamic_pointer_cast<CGevDevice>(pDevice);
    if (!pGevDevice || static_cast<uint64_t>(pGevDevice->GetGevDeviceInfo().nIPAddress) != nIP) continue;
    if (pGevDevice->IsOpen()) {
      QN_THROW(CInvalidAccessError, "The device has already been opened", "CGevInterface::__SearchDeviceByIP");
    }
    RemoveChild(pDevice);
    return;
  }
}

std::shared_ptr<CDevice> CGevInterface::CreateDeviceByIP(uint64_t nIP, uint32_t nAccessMode) {
  CScopedLock lock(m_csCreate);
  __SearchDeviceByIP(nIP);
  GENTL_DEVICE_INFO info;
  info.strDeviceID = "IP::" + IPToString(static_cast<uint32_t>(nIP));
  info.strTLType = "GEV";
  GEV_DEV_INFO gevInfo;
  gevInfo.nIPAddress = static_cast<int64_t>(nIP);
  auto pDevice = std::make_shared<CGevDevice>(m_pLib, GetSelfFromParent(), m_hInterface, info, COMMON_DEVICE_INFO(),
                                              gevInfo);
  AddChild(pDevice);
  try {
    pDevice->DoOpenDevice(nAccessMode);
  } catch (const CInvalidAccessError& e) {
    RemoveChild(pDevice);
    throw CInvalidAccessError(e.GetDescription(), e.GetSourceFile(), e.GetLine(), e.GetFunction());
  } catch (...) {
    RemoveChild(pDevice);
  }
  return pDevice;
}
