#pragma once
// Updaters: one module refreshed on one worker thread (a system module's interface list, an
// interface's device list), and the functions that start, wait for and stop lists of them.
//
// Ownership: an updater holds its module strongly, and so does its worker thread, which writes
// its result into a record of its own; an updater destroyed while its thread still runs (a
// producer call that hangs) leaves the thread to finish on its own, touching only what it holds.
// Thread-safety: an updater is driven by one calling thread (start, test, stop, release); it
// takes the worker's result when it sees the thread ended.
// Nothing here throws a producer failure: the module operations trace their own.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "HelperSync.h"
#include "UpdaterThread.h"

class CTL;
class CInterface;

class IUpdater {
 public:
  IUpdater() = default;
  virtual ~IUpdater() = default;
  IUpdater(const IUpdater&) = delete;
  IUpdater& operator=(const IUpdater&) = delete;

  // Starts the module's refresh on a new thread unless the previous one still runs; returns
  // at once. A thread that cannot start is traced ("Failed to start thread").
  virtual void DoUpdate(uint64_t nTimeoutMs) = 0;
  // true when no thread was started or the started one has ended.
  virtual bool IsUpdateFinished() = 0;
  // Asks the running refresh to end sooner; nothing by default.
  virtual void DoStopUpdate() {}

  // What the last finished refresh reported: whether the module's list changed, and whether
  // the module really searched (it was open and its refresh call was made and succeeded).
  // Both false while the refresh runs and for one that was given up.
  bool IsChanged();
  bool HasSearched();

 protected:
  uint64_t _GetTimeout();
  void _SetTimeout(uint64_t nTimeoutMs);
  void _SetResult(bool bChanged, bool bSearched);

 private:
  // Leaves (src/LOCKS.md).
  CCriticalSection m_csTimeout;
  uint64_t m_nTimeoutMs = 0;
  CCriticalSection m_csChanged;
  bool m_bChanged = false;
  bool m_bSearched = false;
};

// The thread handling shared by the two updaters.
class CThreadedUpdater : public IUpdater {
 public:
  ~CThreadedUpdater() override;
  void DoUpdate(uint64_t nTimeoutMs) final;
  bool IsUpdateFinished() final;

 protected:
  struct SRefreshResult {
    bool bChanged = false;
    bool bSearched = false;
  };
  // The refresh that the worker runs with the stored time-out. It must not capture this
  // updater's derived members: the thread may still run while they are destroyed.
  using RefreshFn = std::function<SRefreshResult(uint64_t nTimeoutMs)>;
  virtual RefreshFn _MakeRefresh() = 0;
  virtual const char* _GetFunctionName() const = 0;

 private:
  struct SPending;
  void __TakeResult();

  CWorkerThread m_thread;
  std::shared_ptr<SPending> m_pPending;  // the running refresh's result record
};

// Refreshes the interface list of one system module.
class CTLUpdater : public CThreadedUpdater {
 public:
  explicit CTLUpdater(std::shared_ptr<CTL> pTL) : m_pTL(std::move(pTL)) {}

 protected:
  RefreshFn _MakeRefresh() override;
  const char* _GetFunctionName() const override { return "CTLUpdater::DoUpdate"; }

 private:
  std::shared_ptr<CTL> m_pTL;
};

// Refreshes the device list of one interface; DoStopUpdate sends "DeviceStopUpdateList".
class CIFUpdater : public CThreadedUpdater {
 public:
  explicit CIFUpdater(std::shared_ptr<CInterface> pInterface) : m_pInterface(std::move(pInterface)) {}
  // Sends the interface's stop command when its node map has one; failures are traced.
  void DoStopUpdate() override;

 protected:
  RefreshFn _MakeRefresh() override;
  const char* _GetFunctionName() const override { return "CIFUpdater::DoUpdate"; }

 private:
  std::shared_ptr<CInterface> m_pInterface;
};

using UpdaterList = std::vector<std::shared_ptr<IUpdater>>;

// One updater per non-null module, in list order.
UpdaterList CreateTLUpdaterList(const std::vector<std::shared_ptr<CTL>>& vecTLs);
UpdaterList CreateIFUpdaterList(const std::vector<std::shared_ptr<CInterface>>& vecInterfaces);
// DoUpdate on every non-null updater in order, sleeping nIntervalMs between two starts.
void StartAllUpdaters(const UpdaterList& vecUpdaters, uint64_t nTimeoutMs, uint64_t nIntervalMs);
// Null entries are skipped by all of these.
bool AreAllUpdatesFinished(const UpdaterList& vecUpdaters);     // true for an empty list
bool IsAnyUpdateFinished(const UpdaterList& vecUpdaters);       // false for an empty list
// true when an updater that really searched has finished, or when all have finished: an
// interface that is closed, fails or never started ends nobody else's search.
bool IsAnySearchFinished(const UpdaterList& vecUpdaters);
// These poll every 1 ms until the condition holds or nLimitMs have passed (false then; the
// default is no practical limit): every updater finished, respectively IsAnySearchFinished.
bool WaitAllUpdatesFinished(const UpdaterList& vecUpdaters, uint64_t nLimitMs = UINT64_MAX);
bool WaitAnyUpdateFinished(const UpdaterList& vecUpdaters, uint64_t nLimitMs = UINT64_MAX);
// How long a discovery waits for its updaters beyond the caller's time-out: a module that has
// not answered by then contributes nothing to that update.
constexpr uint64_t kDiscoveryGraceMs = 5000;
// The caller's time-out plus the grace, without overflow.
uint64_t DiscoveryWaitLimit(uint64_t nTimeoutMs);
// DoStopUpdate on every updater whose thread still runs.
void StopUnfinishedUpdates(const UpdaterList& vecUpdaters);
bool IsAnyListChanged(const UpdaterList& vecUpdaters);

// Refreshes the interface lists of all system modules in parallel (one thread each) and
// waits for all, at most DiscoveryWaitLimit(nTimeoutMs). *pbChanged: some finished list changed. Standard and GenApi exceptions are traced
// (then *pbChanged stays false); others pass on.
void ParallelUpdateTLs(const std::vector<std::shared_ptr<CTL>>& vecTLs, uint64_t nTimeoutMs, bool* pbChanged);
// Refreshes the device lists of the interfaces in parallel, started nIntervalMs apart; once
// the first interface that really searched has finished, the others still running are sent
// "DeviceStopUpdateList"; then waits for all. Each of the two waits lasts at most
// DiscoveryWaitLimit(nTimeoutMs). Errors as ParallelUpdateTLs.
void ParallelUpdateInterfaces(const std::vector<std::shared_ptr<CInterface>>& vecInterfaces, uint64_t nTimeoutMs,
                              uint64_t nIntervalMs, bool* pbChanged);
// The interfaces of the list that are CGevInterface, in order.
std::vector<std::shared_ptr<CInterface>> SelectGevInterfaces(const std::vector<std::shared_ptr<CInterface>>& vecInterfaces);
