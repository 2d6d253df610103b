#include "UpdateAgency.h"

#include <string>

#include "DebugTrace.h"
#include "FeatureControl.h"
#include "Interface.h"
#include "UpdaterThread.h"

namespace {

const char* const kSearchModeFeature = "DeviceUpdateListMode";

}  // namespace

CCriticalSection& GetGenericUpdateLock() {
  static CCriticalSection s_cs;
  return s_cs;
}

CCriticalSection& GetGevUpdateLock() {
  static CCriticalSection s_cs;
  return s_cs;
}

void CGenericUpdateAgency::DoUpdate(uint64_t nTimeoutMs, uint64_t nIntervalMs, bool* pbChanged) {
  CScopedLock lock(GetGenericUpdateLock());
  bool bInterfacesChanged = false;
  bool bDevicesChanged = false;
  m_pUpdater->DoUpdateInterfaceList(0, &bInterfacesChanged);
  m_pUpdater->DoUpdateDeviceList(nTimeoutMs, nIntervalMs, &bDevicesChanged);
  if (pbChanged != nullptr) *pbChanged = bInterfacesChanged || bDevicesChanged;
}

void CGevUpdateAgency::DoUpdate(uint64_t nTimeoutMs, uint64_t nIntervalMs, bool* pbChanged) {
  DoUpdateByDirectedSubnetBroadcast(nTimeoutMs, nIntervalMs, pbChanged);
}

void CGevUpdateAgency::DoUpdateByLimitedBroadcast(uint64_t nTimeoutMs, uint64_t nIntervalMs, bool* pbChanged) {
  CScopedLock lock(GetGevUpdateLock());
  __UpdateWithMode("LimitedBroadcast", nTimeoutMs, nIntervalMs, pbChanged);
}

void CGevUpdateAgency::DoUpdateByDirectedSubnetBroadcast(uint64_t nTimeoutMs, uint64_t nIntervalMs,
                                                         bool* pbChanged) {
  CScopedLock lock(GetGevUpdateLock());
  __UpdateWithMode("DirectedSubnetBroadcast", nTimeoutMs, nIntervalMs, pbChanged);
}

void CGevUpdateAgency::__UpdateWithMode(const char* szMode, uint64_t nTimeoutMs, uint64_t nIntervalMs,
                                        bool* pbChanged) {
  bool bInterfacesChanged = false;
  bool bDevicesChanged = false;
  m_pUpdater->DoUpdateInterfaceList(0, &bInterfacesChanged);
  for (const auto& pInterface : m_pUpdater->GetInterfaceList()) {
    if (pInterface) __SetSearchMode(*pInterface, szMode);
  }
  m_pUpdater->DoUpdateDeviceList(nTimeoutMs, nIntervalMs, &bDevicesChanged);
  if (pbChanged != nullptr) *pbChanged = bInterfacesChanged || bDevicesChanged;
}

void CGevUpdateAgency::__SetSearchMode(CInterface& iface, const char* szMode) {
  TraceExceptions([&] {
    const std::string strDisplayName = iface.GetInterfaceInfo().strDisplayName;
    CFeatureControl* pFeatureControl = iface.GetFeatureControl();
    if (pFeatureControl == nullptr) {
      CDebugTrace::GetInstance()->Write("Cannot find the feature control of the interface: " + strDisplayName);
    } else if (pFeatureControl->IsNodeExist(kSearchModeFeature)) {
      pFeatureControl->DoSetEnum(kSearchModeFeature, pFeatureControl->DoGetEnumEntryValue(kSearchModeFeature, szMode));
    } else {
      CDebugTrace::GetInstance()->Write(std::string("Cannot find the feature \"") + kSearchModeFeature +
                                        "\" from the interface \"" + strDisplayName + "\"");
    }
  });
}
