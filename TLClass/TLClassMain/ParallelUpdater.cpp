#include "ParallelUpdater.h"

#include "GcFactory.h"
#include "Updater.h"

void CGenericParallelUpdater::DoUpdateInterfaceList(uint64_t nTimeoutMs, bool* pbChanged) {
  ParallelUpdateTLs(m_vecTLs, nTimeoutMs, pbChanged);
}

void CGenericParallelUpdater::DoUpdateDeviceList(uint64_t nTimeoutMs, uint64_t nIntervalMs, bool* pbChanged) {
  ParallelUpdateInterfaces(GetInterfaceList(), nTimeoutMs, nIntervalMs, pbChanged);
}

std::vector<std::shared_ptr<CInterface>> CGenericParallelUpdater::GetInterfaceList() {
  return GetAllInterfacesOfTLs(m_vecTLs);
}

void CGevParallelUpdater::DoUpdateDeviceList(uint64_t nTimeoutMs, uint64_t nIntervalMs, bool* pbChanged) {
  ParallelUpdateInterfaces(SelectGevInterfaces(GetInterfaceList()), nTimeoutMs, nIntervalMs, pbChanged);
}
