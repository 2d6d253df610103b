#include "Updater.h"

#include <chrono>
#include <mutex>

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

// What a worker hands back; shared with the worker, so an updater may go before it ends.
struct CThreadedUpdater::SPending {
  std::mutex mtx;
  bool bDone = false;
  SRefreshResult result;
};

// A worker still in the producer is left to finish on its own: it holds its module and its
// result record, nothing of this updater.
CThreadedUpdater::~CThreadedUpdater() { m_thread.Abandon(); }

void CThreadedUpdater::DoUpdate(uint64_t nTimeoutMs) {
  if (!IsUpdateFinished()) return;
  _SetTimeout(nTimeoutMs);
  _SetResult(false, false);
  RefreshFn refresh = _MakeRefresh();
  auto pPending = std::make_shared<SPending>();
  m_pPending = pPending;
  const bool bStarted = m_thread.Start([refresh, pPending, nTimeoutMs] {
    const SRefreshResult result = refresh(nTimeoutMs);
    std::lock_guard<std::mutex> lock(pPending->mtx);
    pPending->result = result;
    pPending->bDone = true;
  });
  if (!bStarted) {
    m_pPending.reset();
    QN_TRACE("Failed to start thread", _GetFunctionName());
  }
}

bool CThreadedUpdater::IsUpdateFinished() {
  if (m_thread.IsRunning()) return false;
  __TakeResult();
  return true;
}

void CThreadedUpdater::__TakeResult() {
  const std::shared_ptr<SPending> pPending = std::move(m_pPending);  // outlives the lock below
  if (!pPending) return;
  std::lock_guard<std::mutex> lock(pPending->mtx);
  if (pPending->bDone) _SetResult(pPending->result.bChanged, pPending->result.bSearched);
}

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

// The interval runs from start to start: the time a start itself takes (creating its thread)
// is part of the pause, so n interfaces cost n-1 intervals and not more.
void StartAllUpdaters(const UpdaterList& vecUpdaters, uint64_t nTimeoutMs, uint64_t nIntervalMs) {
  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::milliseconds(nIntervalMs);
  bool bFirst = true;
  Clock::time_point nextStart;
  for (const auto& pUpdater : vecUpdaters) {
    if (!pUpdater) continue;
    if (!bFirst && nIntervalMs != 0) vexa::platform::SleepUntil(nextStart);
    nextStart = Clock::now() + interval;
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

bool WaitAllUpdatesFinished(const UpdaterList& vecUpdaters, uint64_t nLimitMs) {
  return PollUntil([&] { return AreAllUpdatesFinished(vecUpdaters); }, nLimitMs);
}

bool WaitAnyUpdateFinished(const UpdaterList& vecUpdaters, uint64_t nLimitMs) {
  return PollUntil([&] { return IsAnySearchFinished(vecUpdaters); }, nLimitMs);
}

uint64_t DiscoveryWaitLimit(uint64_t nTimeoutMs) {
  return nTimeoutMs > UINT64_MAX - kDiscoveryGraceMs ? UINT64_MAX : nTimeoutMs + kDiscoveryGraceMs;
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
      if (!WaitAllUpdatesFinished(vecUpdaters, DiscoveryWaitLimit(nTimeoutMs)))
        QN_TRACE("A system module did not answer in time", "ParallelUpdateTLs");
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
      WaitAnyUpdateFinished(vecUpdaters, DiscoveryWaitLimit(nTimeoutMs));
      StopUnfinishedUpdates(vecUpdaters);
      if (!WaitAllUpdatesFinished(vecUpdaters, DiscoveryWaitLimit(nTimeoutMs)))
        QN_TRACE("An interface did not answer in time", "ParallelUpdateInterfaces");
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
