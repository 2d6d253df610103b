#pragma once
// GigE Vision action commands sent through every interface at once: one worker thread per
// interface, all started back to back, then the acknowledgements merged into one array.
//
// Ownership: a worker holds its interface strongly and owns its copy of the parameters, its
// count and its result array; the two address texts stay the caller's and must outlive the
// call (every call returns only after all its threads have ended).
// Thread-safety: a worker is driven by one thread; its thread writes only the worker's own
// count and array, which are read after it has ended. No lock is taken here: the caller
// serialises commands. Standard and GenApi exceptions become trace lines, never throws.
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "GenTLApi.h"
#include "GevInterface.h"
#include "UpdaterThread.h"

class CInterface;
class IParallelUpdater;

// One interface's worker.
class CIFBroadcast {
 public:
  explicit CIFBroadcast(std::shared_ptr<CInterface> pInterface);
  // Waits without limit for the thread.
  ~CIFBroadcast();
  CIFBroadcast(const CIFBroadcast&) = delete;
  CIFBroadcast& operator=(const CIFBroadcast&) = delete;

  // Starts the command on this interface's thread unless an earlier one still runs; returns
  // at once. With an acknowledgement time-out and pnCapacity given, the producer may write up
  // to *pnCapacity acknowledgements into the worker's zeroed array. A thread that cannot
  // start is traced ("Failed to start thread") and contributes nothing.
  void DoIssueActionCommand(const GIGE_ACTION_COMMAND_PARAM& param, const uint32_t* pnCapacity, bool bScheduled);
  bool IsDone() const;
  // Once done: the acknowledgements the producer reported (none when the thread did not
  // start), at most the capacity.
  uint32_t GetResultCount() const;
  const S_GIGE_ACTION_COMMAND_RESULT* GetResults() const { return m_pResults.get(); }
  // Once done: why this interface did not take the command (producer status, thread start),
  // empty when it did.
  std::exception_ptr GetFailure() const { return m_pFailure; }

 private:
  void __OnThreadInterfaceIssueActionCommand();

  std::shared_ptr<CInterface> m_pInterface;
  CWorkerThread m_thread;
  GIGE_ACTION_COMMAND_PARAM m_param;
  uint32_t m_nCapacity = 0;
  std::unique_ptr<uint32_t> m_pnResults;
  std::unique_ptr<S_GIGE_ACTION_COMMAND_RESULT[]> m_pResults;
  bool m_bScheduled = false;
  std::exception_ptr m_pFailure;
};

using BroadcastList = std::vector<std::shared_ptr<CIFBroadcast>>;

BroadcastList BuildBroadcastList(const std::vector<std::shared_ptr<CInterface>>& vecInterfaces);
void StartAllBroadcasts(const BroadcastList& vecWorkers, const GIGE_ACTION_COMMAND_PARAM& param,
                        const uint32_t* pnCapacity, bool bScheduled);
bool AreAllBroadcastsDone(const BroadcastList& vecWorkers);
// Polls every 1 ms until every worker's thread has ended.
bool WaitAllBroadcasts(const BroadcastList& vecWorkers);

// Whether an acknowledgement's address is kept: a NUL-terminated text within its 16 bytes
// that the platform's IPv4 parser accepts and that is not 255.255.255.255.
bool IsAcknowledgedAddress(const S_GIGE_ACTION_COMMAND_RESULT& result);
// Appends the kept acknowledgements of the done workers, in list order, to pResults: from
// each at most what the capacity *pnCount still allows (entries dropped still count against
// that worker's share). *pnCount becomes the number written.
void MergeBroadcastResults(const BroadcastList& vecWorkers, uint32_t* pnCount, S_GIGE_ACTION_COMMAND_RESULT* pResults);

// The first worker's failure when there were workers and every one failed, else empty.
std::exception_ptr GetFailureOfAll(const BroadcastList& vecWorkers);

// Sends the command through every interface and waits for all. With an acknowledgement
// time-out and both pnCount and pResults given, *pnCount (in: capacity of pResults) becomes
// the number of acknowledgements written, 0 without interfaces; otherwise neither is touched.
// Returns the first interface's failure when every interface failed (none took the command);
// nothing is thrown.
std::exception_ptr IssueActionCommandOnAllInterfaces(const std::vector<std::shared_ptr<CInterface>>& vecInterfaces,
                                       const GIGE_ACTION_COMMAND_PARAM& param, uint32_t* pnCount,
                                       S_GIGE_ACTION_COMMAND_RESULT* pResults, bool bScheduled);
// As IssueActionCommandOnAllInterfaces over the updater's interfaces; when it knows none,
// the updater's interface lists are refreshed once (time-out 0) first.
std::exception_ptr ParallelIssueActionCommand(IParallelUpdater& updater, const GIGE_ACTION_COMMAND_PARAM* pParam,
                                uint32_t* pnCount, S_GIGE_ACTION_COMMAND_RESULT* pResults, bool bScheduled);
