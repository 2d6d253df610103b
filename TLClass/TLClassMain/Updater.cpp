#include "Updater.h"

#include "DebugTrace.h"
#include "GevInterface.h"
#include "Interface.h"
#include "TL.h"
#include "platform/Clock.h"

namespace {

const char* const kStopUpdateCommand = "DeviceStopUpdateList";

}  // namespace

bool IUpdater::IsChanged() {
  CScopedLock lock(m_csChanged);
  return m_bChanged;
}

bool IUpdater::HasSearched() {
  CScopedLock lock(m_csChanged);
  return m_bSearched;
}

uint64_t IUpdater::_GetTimeout() {
  CScopedLock lock(m_csTimeout);
  return m_nTimeoutMs;
}

void IUpdater::_SetTimeout(uint64_t nTimeoutMs) {
  CScopedLock lock(m_csTimeout);
  m_nTimeoutMs = nTimeoutMs;
}

void IUpdater::_SetResult(bool bChanged, bool bSearched) {
  CScopedLock lock(m_csChanged);
  m_bChanged = bChanged;
  m_bSearched = bSearched;
}

// Joins before IUpdater's locks go: the worker uses them to the end.
CThreadedUpdater::~CThreadedUpdater() { m_thread.Join(); }

void CThreadedUpdater::DoUpdate(uint64_t nTimeoutMs) {
  if (!IsUpdateFinished()) return;
  _SetTimeout(nTimeoutMs);
  _SetResult(false, false);
  RefreshFn refresh = _MakeRefresh();
  const bool bStarted = m_thread.Start([this, refresh] {
    const SRefreshResult result = refresh(_GetTimeout());
    _SetResult(result.bChanged, result.bSearched);
  });
  if (!bStarted) QN_TRACE("Failed to start thread", _GetFunctionName());
}

bool CThreadedUpdater::IsUpdateFinished() { return !m_thread.IsRunning(); }

CThreadedUpdater::RefreshFn CTLUpdater::_MakeRefresh() {
  return [pTL = m_pTL](uint64_t nTimeoutMs) {
    SRefreshResult result;
    TraceExceptions([&] { pTL->DoUpdateInterfaceList(nTimeoutMs, &result.bChanged); });
    result.bSearched = true;
    return result;
  };
}

CThreadedUpdater::RefreshFn CIFUpdater::_MakeRefresh() {
  return [pInterface = m_pInterface](uint64_t nTimeoutMs) {
    SRefreshResult result;
    const bool bDone = TraceExceptions([&] { pInterface->DoUpdateDeviceList(nTimeoutMs, &result.bChanged); });
    result.bSearched = bDone && pInterface->HasLastUpdateSearched();
    return result;
  };
}

void CIFUpdater::DoStopUpdate() {
  TraceExceptions([&] {
    CFeatureControl* pFeatureControl = m_pInterface->GetFeatureControl();
    if (pFeatureControl == nullptr) {
      QN_TRACE("Null IFeatureControl pointer", "CIFUpdater::DoStopUpdate");
      return;
    }
    if (pFeatureControl->IsNodeExist(kStopUpdateCommand)) pFeatureControl->DoSendCommand(kStopUpdateCommand);
  });
}

UpdaterList CreateTLUpdaterList(const std::vector<std::shared_ptr<CTL>>& vecTLs) {
  UpdaterList vecUpdaters;
  for (const auto& pTL : vecTLs) {
    if (pTL) vecUpdaters.push_back(std::make_shared<CTLUpdater>(pTL));
  }
  return vecUpdaters;
}

UpdaterList CreateIFUpdaterList(const std::vector<std::shared_ptr<CInterface>>& vecInterfaces) {
  UpdaterList vecUpdaters;
  for (const auto& pInterface : vecInterfaces) {
    if (pInterface) vecUpdaters.push_back(std::make_shared<CIFUpdater>(pInterface));
  }
  return vecUpdaters;
}

void StartAllUpdaters(const UpdaterList& vecUpdaters, uint64_t nTimeoutMs, uint64_t nIntervalMs) {
  bool bFirst = true;
  for (const auto& pUpdater : vecUpdaters) {
    if (!pUpdater) continue;
    if (!bFirst && nIntervalMs != 0) vexa::platform::SleepMilliseconds(static_cast<uint32_t>(nIntervalMs));
    pUpdater->DoUpdate(nTimeoutMs);
    bFirst = false;
  }
}

bool AreAllUpdatesFinished(const UpdaterList& vecUpdaters) {
  for (const auto& pUpdater : vecUpdaters) {
    if (pUpdater && !pUpdater->IsUpdateFinished()) return false;
  }
  return true;
}

bool IsAnyUpdateFinished(const UpdaterList& vecUpdaters) {
  for (const auto& pUpdater : vecUpdaters) {
    if (pUpdater && pUpdater->IsUpdateFinished()) return true;
  }
  return false;
}

bool IsAnySearchFinished(const UpdaterList& vecUpdaters) {
  for (const auto& pUpdater : vecUpdaters) {
    if (pUpdater && pUpdater->IsUpdateFinished() && pUpdater->HasSearched()) return true;
  }
  return AreAllUpdatesFinished(vecUpdaters);
}

bool WaitAllUpdatesFinished(const UpdaterList& vecUpdaters) {
  return PollUntil([&] { return AreAllUpdatesFinished(vecUpdaters); });
}

bool WaitAnyUpdateFinished(const UpdaterList& vecUpdaters) {
  return PollUntil([&] { return IsAnySearchFinished(vecUpdaters); });
}

void StopUnfinishedUpdates(const UpdaterList& vecUpdaters) {
  for (const auto& pUpdater : vecUpdaters) {
    if (pUpdater && !pUpdater->IsUpdateFinished()) pUpdater->DoStopUpdate();
  }
}

bool IsAnyListChanged(const UpdaterList& vecUpdaters) {
  for (const auto& pUpdater : vecUpdaters) {
    if (pUpdater && pUpdater->IsChanged()) return true;
  }
  return false;
}

void ParallelUpdateTLs(const std::vector<std::shared_ptr<CTL>>& vecTLs, uint64_t nTimeoutMs, bool* pbChanged) {
  bool bChanged = false;
  if (!vecTLs.empty()) {
    TraceExceptions([&] {
      const UpdaterList vecUpdaters = CreateTLUpdaterList(vecTLs);
      StartAllUpdaters(vecUpdaters, nTimeoutMs, 0);
      WaitAllUpdatesFinished(vecUpdaters);
      bChanged = IsAnyListChanged(vecUpdaters);
    });
  }
  if (pbChanged != nullptr) *pbChanged = bChanged;
}

void ParallelUpdateInterfaces(const std::vector<std::shared_ptr<CInterface>>& vecInterfaces, uint64_t nTimeoutMs,
                              uint64_t nIntervalMs, bool* pbChanged) {
  bool bChanged = false;
  if (!vecInterfaces.empty()) {
    TraceExceptions([&] {
      const UpdaterList vecUpdaters = CreateIFUpdaterList(vecInterfaces);
      StartAllUpdaters(vecUpdaters, nTimeoutMs, nIntervalMs);
      WaitAnyUpdateFinished(vecUpdaters);
      StopUnfinishedUpdates(vecUpdaters);
      WaitAllUpdatesFinished(vecUpdaters);
      bChanged = IsAnyListChanged(vecUpdaters);
    });
  }
  if (pbChanged != nullptr) *pbChanged = bChanged;
}

std::vector<std::shared_ptr<CInterface>> SelectGevInterfaces(const std::vector<std::shared_ptr<CInterface>>& vecInterfaces) {
  std::vector<std::shared_ptr<CInterface>> vecGev;
  for (const auto& pInterface : vecInterfaces) {
    if (std::dynamic_pointer_cast<CGevInterface>(pInterface)) vecGev.push_back(pInterface);
  }
  return vecGev;
}
