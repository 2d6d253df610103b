#include "Interface.h"

#include <algorithm>

#include "Device.h"
#include "DebugTrace.h"
#include "GcFactory.h"
#include "GenTLErrrorCodeVerifier.h"
#include "GenTLInfoLists.h"
#include "GenTLLib.h"
#include "InfoRecordReader.h"
#include "Log.h"
#include "TL.h"

CInterface::CInterface(CGenTLLib* pLib, const std::shared_ptr<CTL>& pParent, TL_HANDLE hTL,
                       const GENTL_INTERFACE_INFO& info)
    : IInterface(pLib), m_pParent(pParent), m_hTL(hTL), m_interfaceInfo(info) {
  m_interfaceInfo.pSpecialInfo.reset();
}

CInterface::~CInterface() = default;

CInterface::CTLOpenInterfaceAgency::CTLOpenInterfaceAgency(CGenTLLib* pLib, TL_HANDLE hTL,
                                                           const std::string& strInterfaceID)
    : m_pLib(pLib) {
  GENTL_THROW_IF_FAILED(m_pLib->TLOpenInterface(hTL, strInterfaceID.c_str(), &m_hInterface), m_pLib,
                        "CInterface::CTLOpenInterfaceAgency::CTLOpenInterfaceAgency");
}

CInterface::CTLOpenInterfaceAgency::~CTLOpenInterfaceAgency() {
  if (m_bArmed) {
    GENTL_TRACE_IF_FAILED(m_pLib->IFClose(m_hInterface), m_pLib,
                          "CInterface::CTLOpenInterfaceAgency::~CTLOpenInterfaceAgency");
  }
}

GENTL_INTERFACE_INFO CInterface::GetInterfaceInfo() {
  CScopedLock lock(m_csInfo);
  return m_interfaceInfo;
}

COMMON_INTERFACE_INFO CInterface::GetCommonInterfaceInfo() {
  CScopedLock lock(m_csInfo);
  return m_commonInfo;
}

std::string CInterface::_GetDisplayName() {
  CScopedLock lock(m_csInfo);
  return m_interfaceInfo.strDisplayName;
}

std::vector<std::shared_ptr<CDevice>> CInterface::GetDeviceList() { return _GetGcObjectList<CDevice>(); }

std::vector<std::shared_ptr<CDevice>> CInterface::GetRemovedDeviceList() {
  CScopedLock lock(m_csRemoved);
  return m_vecRemovedDevices;
}

std::shared_ptr<CInterface> CInterface::GetSelfFromParent() {
  if (!m_pParent) return {};
  return std::dynamic_pointer_cast<CInterface>(m_pParent->FindChild(this));
}

void CInterface::UpdateInterfaceInfo(const GENTL_INTERFACE_INFO& info) {
  CScopedLock lock(m_csInfo);
  std::shared_ptr<SPECIAL_INFO> pOwn = m_interfaceInfo.pSpecialInfo;
  m_interfaceInfo = info;
  m_interfaceInfo.pSpecialInfo = pOwn;
}

void CInterface::SetSpecialInfo(const std::shared_ptr<SPECIAL_INFO>& pSpecialInfo) {
  CScopedLock lock(m_csInfo);
  m_interfaceInfo.pSpecialInfo = pSpecialInfo;
}

void CInterface::DoOpenInterface() {
  if (m_bOpened) return;
  m_bLastUpdateSearched = false;  // a search of an earlier opening says nothing about this one
  const std::string strDisplayName = _GetDisplayName();
  CTLOpenInterfaceAgency openAgency(m_pLib, m_hTL, GetInterfaceInfo().strInterfaceID);
  CLoadXMLAgency loadAgency(m_xmlAnalyzer, openAgency.GetHandle());
  auto pFeatureControl = std::make_unique<CFeatureControl>(m_xmlAnalyzer.GetNodeMap(), strDisplayName);
  COMMON_INTERFACE_INFO commonInfo = ReadCommonInterfaceInfo(*pFeatureControl);
  LoadSpecialInfo(pFeatureControl.get());
  _SetFeatureControl(std::move(pFeatureControl));
  loadAgency.Disarm();
  openAgency.Disarm();
  m_hInterface = openAgency.GetHandle();
  {
    CScopedLock lock(m_csInfo);
    m_commonInfo = commonInfo;
  }
  m_bOpened = true;
  QN_LOG_INFO(strDisplayName.c_str(), "[open interface:%s is success!]", commonInfo.strDescription.c_str());
}

bool CInterface::IsCallerOnDeviceEventThread() {
  for (const auto& vecDevices : {GetDeviceList(), GetRemovedDeviceList()}) {
    for (const auto& pDevice : vecDevices) {
      if (pDevice->IsCallerOnEventThread()) return true;
    }
  }
  return false;
}

void CInterface::DoCloseInterface() {
  if (!m_bOpened) {
    // A device opened on it after it closed would keep it (and its system module) alive.
    ClearChildren();
    std::vector<std::shared_ptr<CDevice>> vecRemoved;
    {
      CScopedLock lock(m_csRemoved);
      vecRemoved.swap(m_vecRemovedDevices);
    }
    return;
  }
  if (IsCallerOnDeviceEventThread()) {
    QN_THROW(CInvalidCallError, "Can't close device in event callback", "CInterface::DoCloseInterface");
  }
  m_bLastUpdateSearched = false;
  // A device's failed close must not skip the rest: the children list is what breaks the
  // device-to-interface references.
  auto closeDevice = [](const std::shared_ptr<CDevice>& pDevice) {
    try {
      pDevice->DoCloseDevice();
    } catch (const std::exception& e) {
      QN_TRACE(e.what(), "CInterface::DoCloseInterface");
    } catch (...) {
      QN_TRACE("{UnKnown Exception}", "CInterface::DoCloseInterface");
    }
  };
  for (const auto& pDevice : GetDeviceList()) closeDevice(pDevice);
  ClearChildren();
  // The producer's IFClose ends the devices that vanished while open as well.
  std::vector<std::shared_ptr<CDevice>> vecRemoved;
  {
    CScopedLock lock(m_csRemoved);
    vecRemoved.swap(m_vecRemovedDevices);
  }
  for (const auto& pDevice : vecRemoved) closeDevice(pDevice);
  ResetSpecialInfo();
  ClearDeviceSpecialInfo();
  _ReleaseDescription();
  std::string strDescription;
  {
    CScopedLock lock(m_csInfo);
    strDescription = m_commonInfo.strDescription;
    m_commonInfo = COMMON_INTERFACE_INFO();
  }
  const GC_ERROR nStatus = m_pLib->IFClose(m_hInterface);
  m_hInterface = nullptr;
  GENTL_TRACE_IF_FAILED(nStatus, m_pLib, "CInterface::DoCloseInterface");
  m_bOpened = false;
  QN_LOG_INFO(_GetDisplayName().c_str(), "[close interface:%s is success!]", strDescription.c_str());
}

void CInterface::_DropClosedRemovedDevices() {
  std::vector<std::shared_ptr<CDevice>> vecRemoved = GetRemovedDeviceList();
  vecRemoved.erase(std::remove_if(vecRemoved.begin(), vecRemoved.end(),
                                  [](const std::shared_ptr<CDevice>& p) { return !p->IsOpen(); }),
                   vecRemoved.end());
  CScopedLock lock(m_csRemoved);
  m_vecRemovedDevices.swap(vecRemoved);
}

void CInterface::DoUpdateDeviceList(uint64_t nTimeoutMs, bool* pbChanged) {
  CScopedLock lock(m_csUpdate);
  if (pbChanged != nullptr) *pbChanged = false;
  m_bLastUpdateSearched = false;
  if (!m_bOpened) return;
  bool8_t bProducerChanged = 0;
  const GC_ERROR nStatus = m_pLib->IFUpdateDeviceList(m_hInterface, &bProducerChanged, nTimeoutMs);
  GENTL_TRACE_IF_FAILED(nStatus, m_pLib, "CInterface::DoUpdateDeviceList");
  if (nStatus != GC_ERR_SUCCESS) return;
  m_bLastUpdateSearched = true;
  try {
    if (bProducerChanged == 0) {
      _DropClosedRemovedDevices();
      return;
    }
    __RebuildDeviceList(nTimeoutMs);
    if (pbChanged != nullptr) *pbChanged = true;
  } catch (const std::exception& e) {
    CDebugTrace::GetInstance()->Write(e.what());
  } catch (const GenICam::GenericException& e) {
    CDebugTrace::GetInstance()->Write(e.what());
  }
}

void CInterface::__RebuildDeviceList(uint64_t) {
  std::vector<GENTL_DEVICE_INFO> vecInfo = QueryAllDeviceInformation(m_pLib, m_hInterface);
  CFeatureControl* pFeatureControl = GetFeatureControl();
  std::vector<COMMON_DEVICE_INFO> vecCommon;
  if (pFeatureControl != nullptr) vecCommon = ReadCommonDeviceInfoList(*pFeatureControl);
  CSpecialInfoAgency specialAgency(*this);
  LoadDeviceSpecialInfo(pFeatureControl);
  const auto vecSpecial = GetDeviceSpecialInfoList(vecInfo.size());
  if (vecCommon.size() != vecInfo.size() || vecSpecial.size() != vecInfo.size()) {
    // The node map's DeviceSelector range says otherwise than the device count (no device
    // with Min = Max = 0, a camera just unplugged): the selector values cannot be matched to
    // the devices, so the records come from the device information alone.
    // Known devices keep their records; new ones start with empty records.
    QN_TRACE("The two device information vectors have different size", "CInterface::DoUpdateDeviceList");
  } else {
    for (size_t i = 0; i < vecInfo.size(); ++i) {
      vecInfo[i].pCommonInfo = std::make_shared<COMMON_DEVICE_INFO>(vecCommon[i]);
      vecInfo[i].pSpecialInfo = vecSpecial[i];
    }
  }
  std::vector<std::shared_ptr<CDevice>> vecKnown = GetDeviceList();
  for (const auto& p : GetRemovedDeviceList()) vecKnown.push_back(p);
  std::vector<std::shared_ptr<CDevice>> vecNew = __MatchDevices(vecInfo, vecKnown);
  {
    CScopedLock swapLock(m_csListSwap);
    {
      CScopedLock childLock(m_csChildren);
      m_vecChildren.assign(vecNew.begin(), vecNew.end());
    }
    std::vector<std::shared_ptr<CDevice>> vecRemoved = SelectOpenDevices(SelectVanishedDevices(vecKnown, vecNew));
    CScopedLock removedLock(m_csRemoved);
    m_vecRemovedDevices.swap(vecRemoved);
  }
  for (auto& info : vecInfo) {
    info.pCommonInfo.reset();
    info.pSpecialInfo.reset();
  }
  specialAgency.Disarm();
}

std::vector<std::shared_ptr<CDevice>> CInterface::__MatchDevices(std::vector<GENTL_DEVICE_INFO>& vecInfo,
                                                                 std::vector<std::shared_ptr<CDevice>> vecKnown) {
  const std::shared_ptr<CInterface> pSelf = GetSelfFromParent();
  std::vector<std::shared_ptr<CDevice>> vecNew;
  for (const auto& info : vecInfo) {
    auto it = std::find_if(vecKnown.begin(), vecKnown.end(), [&](const std::shared_ptr<CDevice>& p) {
      return p->GetDeviceInfo().strDeviceID == info.strDeviceID;
    });
    if (it != vecKnown.end()) {
      (*it)->UpdateDeviceInfo(info);
      vecNew.push_back(*it);
      vecKnown.erase(it);
    } else {
      GENTL_DEVICE_INFO newInfo = info;
      if (!newInfo.pCommonInfo) {
        newInfo.pCommonInfo = std::make_shared<COMMON_DEVICE_INFO>();
        newInfo.pSpecialInfo = _NewEmptyDeviceSpecialInfo();
      }
      vecNew.push_back(CDeviceFactory::CreateDevice(m_pLib, pSelf, m_hInterface, newInfo));
    }
  }
  return vecNew;
}

CCxpInterface::CCxpInterface(CGenTLLib* pLib, const std::shared_ptr<CTL>& pParent, TL_HANDLE hTL,
                             const GENTL_INTERFACE_INFO& info)
    : CInterface(pLib, pParent, hTL, info), m_pCxpInfo(std::make_shared<CXP_IF_INFO>()) {
  if (auto pGiven = std::dynamic_pointer_cast<CXP_IF_INFO>(info.pSpecialInfo)) {
    m_pCxpInfo = std::make_shared<CXP_IF_INFO>(*pGiven);
  }
  SetSpecialInfo(m_pCxpInfo);
}

void CCxpInterface::UpdateInterfaceInfo(const GENTL_INTERFACE_INFO& info) {
  CInterface::UpdateInterfaceInfo(info);
  if (auto pGiven = std::dynamic_pointer_cast<CXP_IF_INFO>(info.pSpecialInfo)) {
    // The system module knows only the selector positions: the record read from the
    // interface's own node map is kept unless the given one holds values.
    if (pGiven->bModelNameValid || pGiven->bVendorNameValid || pGiven->bSerialNumberValid || pGiven->bInitFlagValid) {
      CScopedLock lock(m_csInfo);
      m_pCxpInfo = std::make_shared<CXP_IF_INFO>(*pGiven);
      m_interfaceInfo.pSpecialInfo = m_pCxpInfo;
    }
  }
}

void CCxpInterface::LoadSpecialInfo(IFeatureControl* pFeatureControl) {
  auto pInfo = std::make_shared<CXP_IF_INFO>(pFeatureControl != nullptr ? ReadCxpInterfaceInfo(*pFeatureControl)
                                                                        : CXP_IF_INFO());
  {
    CScopedLock lock(m_csInfo);
    m_pCxpInfo = pInfo;
  }
  SetSpecialInfo(pInfo);
}

void CCxpInterface::ResetSpecialInfo() {
  auto pInfo = std::make_shared<CXP_IF_INFO>();
  {
    CScopedLock lock(m_csInfo);
    m_pCxpInfo = pInfo;
  }
  SetSpecialInfo(pInfo);
}

CXP_IF_INFO CCxpInterface::GetCxpInterfaceInfo() {
  CScopedLock lock(m_csInfo);
  return *m_pCxpInfo;
}
