#pragma once
// Parallel updaters: a list of system modules whose interface lists and device lists are
// refreshed in parallel, one worker thread per module (see Updater.h).
//
// Ownership: a parallel updater holds copies of the shared pointers it was given.
// Thread-safety: one call at a time per object; the calls block until every worker thread
// they started has ended. Standard and GenApi exceptions become trace lines, never throws.
#include <cstdint>
#include <memory>
#include <vector>

class CTL;
class CInterface;

class IParallelUpdater {
 public:
  virtual ~IParallelUpdater() = default;
  // The system modules' interface lists, refreshed with the time-out, one thread each.
  virtual void DoUpdateInterfaceList(uint64_t nTimeoutMs, bool* pbChanged) = 0;
  // The interfaces' device lists, refreshed with the time-out, threads started nIntervalMs
  // apart; the first interface that really searched ends the search of the others.
  virtual void DoUpdateDeviceList(uint64_t nTimeoutMs, uint64_t nIntervalMs, bool* pbChanged) = 0;
  // All interfaces of the system modules as they were last listed, in module order.
  virtual std::vector<std::shared_ptr<CInterface>> GetInterfaceList() = 0;
};

class CGenericParallelUpdater : public IParallelUpdater {
 public:
  explicit CGenericParallelUpdater(std::vector<std::shared_ptr<CTL>> vecTLs) : m_vecTLs(std::move(vecTLs)) {}
  void DoUpdateInterfaceList(uint64_t nTimeoutMs, bool* pbChanged) override;
  // Every interface searches.
  void DoUpdateDeviceList(uint64_t nTimeoutMs, uint64_t nIntervalMs, bool* pbChanged) override;
  std::vector<std::shared_ptr<CInterface>> GetInterfaceList() override;

 protected:
  std::vector<std::shared_ptr<CTL>> m_vecTLs;
};

class CGevParallelUpdater : public CGenericParallelUpdater {
 public:
  using CGenericParallelUpdater::CGenericParallelUpdater;
  // Only the GigE Vision interfaces search.
  void DoUpdateDeviceList(uint64_t nTimeoutMs, uint64_t nIntervalMs, bool* pbChanged) override;
};
