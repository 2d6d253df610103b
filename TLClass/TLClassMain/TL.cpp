#include "TL.h"

#include <algorithm>

#include "DebugTrace.h"
#include "GcFactory.h"
#include "GenTLErrrorCodeVerifier.h"
#include "GenTLInfoLists.h"
#include "GenTLLib.h"
#include "InfoRecordReader.h"
#include "Interface.h"
#include "TLManager.h"

CTL::CTL(CGenTLLib* pLib, const GENTL_TL_INFO& tlInfo) : ITL(pLib), m_tlInfoGiven(tlInfo), m_tlInfo(tlInfo) {}

CTL::~CTL() = default;

CTL::CTLOpenAgency::CTLOpenAgency(CGenTLLib* pLib) : m_pLib(pLib) {
  GENTL_THROW_IF_FAILED(m_pLib->TLOpen(&m_hTL), m_pLib, "CTL::CTLOpenAgency::CTLOpenAgency");
}

CTL::CTLOpenAgency::~CTLOpenAgency() {
  if (m_bArmed) GENTL_TRACE_IF_FAILED(m_pLib->TLClose(m_hTL), m_pLib, "CTL::CTLOpenAgency::~CTLOpenAgency");
}

GENTL_TL_INFO CTL::GetTLInfo() {
  CScopedLock lock(m_csInfo);
  return m_tlInfo;
}

std::vector<std::shared_ptr<CInterface>> CTL::GetInterfaceList() { return _GetGcObjectList<CInterface>(); }

std::vector<std::shared_ptr<CInterface>> CTL::GetRemovedInterfaceList() {
  CScopedLock lock(m_csRemoved);
  return m_vecRemovedInterfaces;
}

void CTL::DoOpenTL() {
  if (m_bOpened) return;
  CTLOpenAgency openAgency(m_pLib);
  CLoadXMLAgency loadAgency(m_xmlAnalyzer, openAgency.GetHandle());
  auto pFeatureControl = std::make_unique<CFeatureControl>(m_xmlAnalyzer.GetNodeMap(), "");
  LoadSpecialInfo(pFeatureControl.get());
  _SetFeatureControl(std::move(pFeatureControl));
  loadAgency.Disarm();
  openAgency.Disarm();
  m_hTL = openAgency.GetHandle();
  {
    CScopedLock lock(m_csInfo);
    m_tlInfo = m_tlInfoGiven;
  }
  m_bOpened = true;
}

bool CTL::IsCallerOnDeviceEventThread() {
  for (const auto& vecInterfaces : {GetInterfaceList(), GetRemovedInterfaceList()}) {
    for (const auto& pInterface : vecInterfaces) {
      if (pInterface->IsCallerOnDeviceEventThread()) return true;
    }
  }
  return false;
}

void CTL::DoCloseTL() {
  if (!m_bOpened) {
    // Interfaces listed after a failed reopen: their references back end with the module.
    for (const auto& pInterface : GetInterfaceList()) pInterface->DoCloseInterface();
    ClearChildren();
    return;
  }
  if (IsCallerOnDeviceEventThread()) {
    QN_THROW(CInvalidCallError, "Can't close device in event callback", "CTL::DoCloseTL");
  }
  // An interface's failed close must not skip the rest (the children list breaks the cycles).
  auto closeInterface = [](const std::shared_ptr<CInterface>& pInterface) {
    try {
      pInterface->DoCloseInterface();
    } catch (const std::exception& e) {
      QN_TRACE(e.what(), "CTL::DoCloseTL");
    } catch (...) {
      QN_TRACE("{UnKnown Exception}", "CTL::DoCloseTL");
    }
  };
  for (const auto& pInterface : GetInterfaceList()) closeInterface(pInterface);
  ClearChildren();
  std::vector<std::shared_ptr<CInterface>> vecRemoved;
  {
    CScopedLock lock(m_csRemoved);
    vecRemoved.swap(m_vecRemovedInterfaces);
  }
  for (const auto& pInterface : vecRemoved) closeInterface(pInterface);
  ResetSpecialInfo();
  ClearInterfaceSpecialInfo();
  _ReleaseDescription();
  {
    CScopedLock lock(m_csInfo);
    m_tlInfo = GENTL_TL_INFO();
  }
  const GC_ERROR nStatus = m_pLib->TLClose(m_hTL);
  m_hTL = nullptr;
  GENTL_TRACE_IF_FAILED(nStatus, m_pLib, "CTL::DoCloseTL");
  m_bOpened = false;
}

void CTL::DoUpdateInterfaceList(uint64_t nTimeoutMs, bool* pbChanged) {
  CScopedLock lock(m_csUpdate);
  bool bDummy = false;
  bool& bChanged = pbChanged != nullptr ? *pbChanged : bDummy;
  bChanged = false;
  if (!m_bOpened) return;
  bool8_t bProducerChanged = 0;
  const GC_ERROR nStatus = m_pLib->TLUpdateInterfaceList(m_hTL, &bProducerChanged, nTimeoutMs);
  bChanged = bProducerChanged != 0;
  GENTL_TRACE_IF_FAILED(nStatus, m_pLib, "CTL::DoUpdateInterfaceList");
  if (nStatus != GC_ERR_SUCCESS || !bChanged) return;
  try {
    __RebuildInterfaceList();
  } catch (const std::exception& e) {
    CDebugTrace::GetInstance()->Write(e.what());
  } catch (const GenICam::GenericException& e) {
    CDebugTrace::GetInstance()->Write(e.what());
  }
}

void CTL::__RebuildInterfaceList() {
  std::vector<GENTL_INTERFACE_INFO> vecInfo = QueryAllInterfaceInformation(m_pLib, m_hTL);
  CSpecialInfoAgency specialAgency(*this);
  LoadInterfaceSpecialInfo(GetFeatureControl());
  const auto vecSpecial = GetInterfaceSpecialInfoList(vecInfo.size());
  if (vecSpecial.size() != vecInfo.size()) {
    QN_THROW(CUnexpectedError, "The two interface information vectors have different size",
             "CTL::DoUpdateInterfaceList");
  }
  for (size_t i = 0; i < vecInfo.size(); ++i) vecInfo[i].pSpecialInfo = vecSpecial[i];

  std::vector<std::shared_ptr<CInterface>> vecKnown = GetInterfaceList();
  for (const auto& p : GetRemovedInterfaceList()) vecKnown.push_back(p);
  std::vector<std::shared_ptr<CInterface>> vecNew = __MatchInterfaces(vecInfo, vecKnown);
  for (auto& info : vecInfo) info.pSpecialInfo.reset();

  // Every known object that is not listed any more, so that it is closed with the system.
  std::vector<std::shared_ptr<CInterface>> vecRemoved;
  for (const auto& pKnown : vecKnown) {
    if (std::find(vecNew.begin(), vecNew.end(), pKnown) == vecNew.end() &&
        std::find(vecRemoved.begin(), vecRemoved.end(), pKnown) == vecRemoved.end())
      vecRemoved.push_back(pKnown);
  }
  {
    CScopedLock lock(m_csRemoved);
    m_vecRemovedInterfaces.swap(vecRemoved);
  }
  __OpenInterfaces(vecNew);
  {
    CScopedLock lock(m_csChildren);
    m_vecChildren.assign(vecNew.begin(), vecNew.end());
  }
  specialAgency.Disarm();
}

// One object per interface ID: a producer that lists an ID twice gets it once, and a matched
// object leaves the candidates, so no object is listed twice.
std::vector<std::shared_ptr<CInterface>> CTL::__MatchInterfaces(
    std::vector<GENTL_INTERFACE_INFO>& vecInfo, std::vector<std::shared_ptr<CInterface>> vecKnown) {
  std::shared_ptr<CTL> pSelf = CTLManager::GetInstance()->FindTL(this);
  std::vector<std::shared_ptr<CInterface>> vecNew;
  std::vector<std::string> vecSeen;
  for (const auto& info : vecInfo) {
    if (std::find(vecSeen.begin(), vecSeen.end(), info.strInterfaceID) != vecSeen.end()) continue;
    vecSeen.push_back(info.strInterfaceID);
    auto it = std::find_if(vecKnown.begin(), vecKnown.end(), [&](const std::shared_ptr<CInterface>& p) {
      return p->GetInterfaceInfo().strInterfaceID == info.strInterfaceID;
    });
    if (it != vecKnown.end()) {
      (*it)->UpdateInterfaceInfo(info);
      vecNew.push_back(*it);
      vecKnown.erase(it);
    } else {
      vecNew.push_back(CInterfaceFactory::CreateInterface(m_pLib, pSelf, m_hTL, info));
    }
  }
  return vecNew;
}

void CTL::__OpenInterfaces(std::vector<std::shared_ptr<CInterface>>& vecNew) {
  for (auto it = vecNew.begin(); it != vecNew.end();) {
    try {
      (*it)->DoOpenInterface();
      ++it;
      continue;
    } catch (const std::exception& e) {
      CDebugTrace::GetInstance()->Write(e.what());
    } catch (const GenICam::GenericException& e) {
      CDebugTrace::GetInstance()->Write(e.what());
    }
    it = vecNew.erase(it);
  }
}

void CGevTL::LoadSpecialInfo(IFeatureControl* pFeatureControl) {
  GEV_TL_INFO info = pFeatureControl != nullptr ? ReadGevTLInfo(*pFeatureControl) : GEV_TL_INFO();
  CScopedLock lock(m_csSpecial);
  m_gevTLInfo = info;
}

std::vector<std::shared_ptr<SPECIAL_INFO>> CGevTL::GetInterfaceSpecialInfoList(size_t) {
  CScopedLock lock(m_csSpecial);
  return {m_vecInterfaceInfo.begin(), m_vecInterfaceInfo.end()};
}

void CGevTL::ResetSpecialInfo() {
  CScopedLock lock(m_csSpecial);
  m_gevTLInfo = GEV_TL_INFO();
}

void CGevTL::LoadInterfaceSpecialInfo(IFeatureControl* pFeatureControl) {
  std::vector<std::shared_ptr<GEV_IF_INFO>> vecInfo;
  if (pFeatureControl != nullptr) {
    for (auto& info : ReadGevInterfaceInfoList(*pFeatureControl)) vecInfo.push_back(std::make_shared<GEV_IF_INFO>(info));
  }
  CScopedLock lock(m_csSpecial);
  m_vecInterfaceInfo.swap(vecInfo);
}

void CGevTL::ClearInterfaceSpecialInfo() {
  CScopedLock lock(m_csSpecial);
  m_vecInterfaceInfo.clear();
}

GEV_TL_INFO CGevTL::GetGevTLInfo() {
  CScopedLock lock(m_csSpecial);
  return m_gevTLInfo;
}

std::vector<std::shared_ptr<SPECIAL_INFO>> CCxpTL::GetInterfaceSpecialInfoList(size_t) {
  CScopedLock lock(m_csSpecial);
  return {m_vecInterfaceInfo.begin(), m_vecInterfaceInfo.end()};
}

void CCxpTL::LoadInterfaceSpecialInfo(IFeatureControl* pFeatureControl) {
  std::vector<std::shared_ptr<CXP_IF_INFO>> vecInfo;
  if (pFeatureControl != nullptr) {
    for (auto& info : ReadCxpInterfaceInfoList(*pFeatureControl)) vecInfo.push_back(std::make_shared<CXP_IF_INFO>(info));
  }
  CScopedLock lock(m_csSpecial);
  m_vecInterfaceInfo.swap(vecInfo);
}

void CCxpTL::ClearInterfaceSpecialInfo() {
  CScopedLock lock(m_csSpecial);
  m_vecInterfaceInfo.clear();
}
