#pragma once
// Update agencies: the entries of a discovery run. Each runs the interface-list refresh
// (time-out 0) and then the device-list refresh of its parallel updater under the
// process-wide lock of its kind; the GigE Vision agency first writes the search mode to every
// interface that has "DeviceUpdateListMode".
//
// Ownership: an agency owns its parallel updater.
// Thread-safety: runs of one kind are serialised by that kind's lock (a generic and a GigE
// Vision run may overlap). Standard and GenApi exceptions become trace lines; others pass on.
#include <cstdint>
#include <memory>

#include "HelperSync.h"
#include "ParallelUpdater.h"

// The process-wide locks around whole runs of the generic and of the GigE Vision agencies.
// Re-entrant: a caller may hold one around its run.
CCriticalSection& GetGenericUpdateLock();
CCriticalSection& GetGevUpdateLock();

class IUpdateAgency {
 public:
  virtual ~IUpdateAgency() = default;
  // *pbChanged: an interface list or a device list changed.
  virtual void DoUpdate(uint64_t nTimeoutMs, uint64_t nIntervalMs, bool* pbChanged) = 0;
};

class IGenericUpdateAgency : public IUpdateAgency {};

class IGevUpdateAgency : public IUpdateAgency {
 public:
  virtual void DoUpdateByLimitedBroadcast(uint64_t nTimeoutMs, uint64_t nIntervalMs, bool* pbChanged) = 0;
  virtual void DoUpdateByDirectedSubnetBroadcast(uint64_t nTimeoutMs, uint64_t nIntervalMs, bool* pbChanged) = 0;
};

class CGenericUpdateAgency : public IGenericUpdateAgency {
 public:
  explicit CGenericUpdateAgency(std::unique_ptr<IParallelUpdater> pUpdater) : m_pUpdater(std::move(pUpdater)) {}
  void DoUpdate(uint64_t nTimeoutMs, uint64_t nIntervalMs, bool* pbChanged) override;

 private:
  std::unique_ptr<IParallelUpdater> m_pUpdater;
};

class CGevUpdateAgency : public IGevUpdateAgency {
 public:
  explicit CGevUpdateAgency(std::unique_ptr<IParallelUpdater> pUpdater) : m_pUpdater(std::move(pUpdater)) {}
  // As DoUpdateByDirectedSubnetBroadcast.
  void DoUpdate(uint64_t nTimeoutMs, uint64_t nIntervalMs, bool* pbChanged) override;
  void DoUpdateByLimitedBroadcast(uint64_t nTimeoutMs, uint64_t nIntervalMs, bool* pbChanged) override;
  void DoUpdateByDirectedSubnetBroadcast(uint64_t nTimeoutMs, uint64_t nIntervalMs, bool* pbChanged) override;

 private:
  void __UpdateWithMode(const char* szMode, uint64_t nTimeoutMs, uint64_t nIntervalMs, bool* pbChanged);
  void __SetSearchMode(CInterface& iface, const char* szMode);

  std::unique_ptr<IParallelUpdater> m_pUpdater;
};
