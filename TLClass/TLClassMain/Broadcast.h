#pragma once
// GigE Vision action commands sent through every interface at once: one worker thread per
// interface, all started back to back, then the acknowledgements merged into one array.
//
// Ownership: a worker's thread holds its interface strongly and shares the command record
// (copies of the parameters and both address texts, the count, the result array), so a
// command that stops waiting for a hung interface leaves nothing behind that the thread uses.
// Thread-safety: a worker is driven by one thread; its thread writes only the command record,
// which is read after it has ended. No lock is taken here: the caller serialises commands.
// Standard and GenApi exceptions become trace lines, never throws.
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
  // A thread still in the producer is left to finish on its own: it holds its interface and
  // its command record, nothing of this worker.
  ~CIFBroadcast();
  CIFBroadcast(const CIFBroadcast&) = delete;
  CIFBroadcast& operator=(const CIFBroadcast&) = delete;

  // Starts the command on this interface's thread unless an earlier one still runs; returns
  // at once. With an acknowledgement time-out and pnCapacity given, the producer may write up
  // to min(*pnCapacity, what this interface can answer) acknowledgements into the worker's
  // zeroed array. A worker that cannot send (its thread or its array refused) has failed:
  // traced ("Failed to start thread", "Not enough memory for the acknowledgements").
  void DoIssueActionCommand(const GIGE_ACTION_COMMAND_PARAM& param, const uint32_t* pnCapacity, bool bScheduled);
  bool IsDone() const;
  // Once done: the acknowledgements the producer reported (none when the thread did not
  // start), at most the capacity.
  uint32_t GetResultCount() const;
  const S_GIGE_ACTION_COMMAND_RESULT* GetResults() const;
  // Once done: why this interface did not take the command (producer status, thread start,
  // memory), empty when it did. A worker given up while running reports CTimeoutError.
  std::exception_ptr GetFailure() const;
  // Stops waiting for a running thread: from now on the worker reports a failure and no
  // acknowledgements.
  void GiveUp();

 private:
  struct SCommand;

  std::shared_ptr<CInterface> m_pInterface;
  CWorkerThread m_thread;
  std::shared_ptr<SCommand> m_pCommand;
  std::exception_ptr m_pFailure;  // of the start, or of giving up
};

// How many acknowledgements one interface can report for the command: one for a command to
// a single address, else the addresses of the interface's subnet (at most 65536).
uint32_t GetAcknowledgementLimit(const std::shared_ptr<CInterface>& pInterface, const GIGE_ACTION_COMMAND_PARAM& param);

// How long a command waits for its interfaces beyond its acknowledgement time-out; returns the
// previous value (for tests). The default is kDiscoveryGraceMs.
uint64_t SetActionCommandGraceMs(uint64_t nGraceMs);

using BroadcastList = std::vector<std::shared_ptr<CIFBroadcast>>;

BroadcastList BuildBroadcastList(const std::vector<std::shared_ptr<CInterface>>& vecInterfaces);
void StartAllBroadcasts(const BroadcastList& vecWorkers, const GIGE_ACTION_COMMAND_PARAM& param,
                        const uint32_t* pnCapacity, bool bScheduled);
bool AreAllBroadcastsDone(const BroadcastList& vecWorkers);
// Polls every 1 ms until every worker's thread has ended, at most nLimitMs (false then).
bool WaitAllBroadcasts(const BroadcastList& vecWorkers, uint64_t nLimitMs = UINT64_MAX);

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
// Every wait lasts at most the command's time-out plus the grace; an interface that has not
// answered by then has failed (CTimeoutError) and is left to finish on its own.
std::exception_ptr ParallelIssueActionCommand(IParallelUpdater& updater, const GIGE_ACTION_COMMAND_PARAM* pParam,
                                uint32_t* pnCount, S_GIGE_ACTION_COMMAND_RESULT* pResults, bool bScheduled);
// The same with acknowledgements collected into vecResults (nCapacity at most), which is
// sized by what the interfaces can report, never by the capacity alone.
std::exception_ptr ParallelIssueActionCommand(IParallelUpdater& updater, const GIGE_ACTION_COMMAND_PARAM& param,
                                              uint32_t nCapacity, std::vector<S_GIGE_ACTION_COMMAND_RESULT>& vecResults,
                                              bool bScheduled);
