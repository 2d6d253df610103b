#include "Broadcast.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "DebugTrace.h"
#include "Interface.h"
#include "ParallelUpdater.h"
#include "QnException.h"

namespace {

constexpr size_t kAddressBytes = sizeof(S_GIGE_ACTION_COMMAND_RESULT::szDeviceAddress);

bool WantsAcknowledgements(const GIGE_ACTION_COMMAND_PARAM& param, const uint32_t* pnCount,
                           const S_GIGE_ACTION_COMMAND_RESULT* pResults) {
  return param.nTimeout != 0 && pnCount != nullptr && pResults != nullptr;
}

}  // namespace

CIFBroadcast::CIFBroadcast(std::shared_ptr<CInterface> pInterface) : m_pInterface(std::move(pInterface)) {}

CIFBroadcast::~CIFBroadcast() {
  m_thread.Join();  // first: the thread uses the parameters, the count and the array
}

void CIFBroadcast::DoIssueActionCommand(const GIGE_ACTION_COMMAND_PARAM& param, const uint32_t* pnCapacity,
                                        bool bScheduled) {
  if (!IsDone()) return;
  m_thread.Join();  // the ended thread of an earlier command, before its data is replaced
  m_param = param;
  m_bScheduled = bScheduled;
  m_nCapacity = 0;
  m_pnResults.reset();
  m_pResults.reset();
  m_pFailure = nullptr;
  if (param.nTimeout != 0 && pnCapacity != nullptr) {
    m_nCapacity = *pnCapacity;
    m_pnResults = std::make_unique<uint32_t>(m_nCapacity);
    m_pResults = std::make_unique<S_GIGE_ACTION_COMMAND_RESULT[]>(m_nCapacity);  // zeroed
  }
  if (!m_thread.Start([this] { __OnThreadInterfaceIssueActionCommand(); })) {
    m_pnResults.reset();  // nothing was sent, so nothing was acknowledged
    m_pResults.reset();
    QN_TRACE("Failed to start thread", "CIFBroadcast::DoIssueActionCommand");
    m_pFailure = std::make_exception_ptr(
        CUnexpectedError("Failed to start thread", QN_SOURCE_FILE, __LINE__, "CIFBroadcast::DoIssueActionCommand"));
  }
}

void CIFBroadcast::__OnThreadInterfaceIssueActionCommand() {
  CGevInterface::TakeLastActionCommandFailure();  // nothing left from another call on this thread
  m_pInterface->DoIssueActionCommand(&m_param, m_pnResults.get(), m_pResults.get(), m_bScheduled);
  m_pFailure = CGevInterface::TakeLastActionCommandFailure();
}

bool CIFBroadcast::IsDone() const { return !m_thread.IsRunning(); }

uint32_t CIFBroadcast::GetResultCount() const {
  if (!m_pnResults || !m_pResults) return 0;
  return std::min(*m_pnResults, m_nCapacity);  // a producer may not report more than it was given
}

BroadcastList BuildBroadcastList(const std::vector<std::shared_ptr<CInterface>>& vecInterfaces) {
  BroadcastList vecWorkers;
  for (const auto& pInterface : vecInterfaces) {
    if (pInterface) vecWorkers.push_back(std::make_shared<CIFBroadcast>(pInterface));
  }
  return vecWorkers;
}

void StartAllBroadcasts(const BroadcastList& vecWorkers, const GIGE_ACTION_COMMAND_PARAM& param,
                        const uint32_t* pnCapacity, bool bScheduled) {
  for (const auto& pWorker : vecWorkers) {
    if (pWorker) pWorker->DoIssueActionCommand(param, pnCapacity, bScheduled);
  }
}

bool AreAllBroadcastsDone(const BroadcastList& vecWorkers) {
  return std::all_of(vecWorkers.begin(), vecWorkers.end(),
                     [](const std::shared_ptr<CIFBroadcast>& p) { return !p || p->IsDone(); });
}

bool WaitAllBroadcasts(const BroadcastList& vecWorkers) {
  return PollUntil([&] { return AreAllBroadcastsDone(vecWorkers); });
}

bool IsAcknowledgedAddress(const S_GIGE_ACTION_COMMAND_RESULT& result) {
  if (std::memchr(result.szDeviceAddress, '\0', kAddressBytes) == nullptr) return false;
  return ntohl(inet_addr(result.szDeviceAddress)) < 0xFFFFFFFFu;
}

void MergeBroadcastResults(const BroadcastList& vecWorkers, uint32_t* pnCount, S_GIGE_ACTION_COMMAND_RESULT* pResults) {
  const uint32_t nCapacity = *pnCount;
  uint32_t nWritten = 0;
  for (const auto& pWorker : vecWorkers) {
    if (!pWorker || pWorker->GetResults() == nullptr) continue;
    const uint32_t nWindow = std::min(pWorker->GetResultCount(), nCapacity - nWritten);
    for (uint32_t i = 0; i < nWindow; ++i) {
      const S_GIGE_ACTION_COMMAND_RESULT& entry = pWorker->GetResults()[i];
      if (!IsAcknowledgedAddress(entry)) continue;
      S_GIGE_ACTION_COMMAND_RESULT& out = pResults[nWritten++];
      std::memset(&out, 0, sizeof out);
      std::memcpy(out.szDeviceAddress, entry.szDeviceAddress, std::strlen(entry.szDeviceAddress));
      out.status = entry.status;
    }
  }
  *pnCount = nWritten;
}

std::exception_ptr GetFailureOfAll(const BroadcastList& vecWorkers) {
  std::exception_ptr pFirst;
  for (const auto& pWorker : vecWorkers) {
    if (!pWorker) continue;
    const std::exception_ptr pFailure = pWorker->GetFailure();
    if (!pFailure) return nullptr;  // one interface took it
    if (!pFirst) pFirst = pFailure;
  }
  return pFirst;
}

std::exception_ptr IssueActionCommandOnAllInterfaces(const std::vector<std::shared_ptr<CInterface>>& vecInterfaces,
                                                     const GIGE_ACTION_COMMAND_PARAM& param, uint32_t* pnCount,
                                                     S_GIGE_ACTION_COMMAND_RESULT* pResults, bool bScheduled) {
  const bool bAcknowledge = WantsAcknowledgements(param, pnCount, pResults);
  std::exception_ptr pFailure;
  const bool bDone = TraceExceptions([&] {
    const BroadcastList vecWorkers = BuildBroadcastList(vecInterfaces);
    StartAllBroadcasts(vecWorkers, param, bAcknowledge ? pnCount : nullptr, bScheduled);
    WaitAllBroadcasts(vecWorkers);
    if (bAcknowledge) MergeBroadcastResults(vecWorkers, pnCount, pResults);
    pFailure = GetFailureOfAll(vecWorkers);
  });
  // The count tells how many results were written; after a failure that is none.
  if (!bDone && bAcknowledge) *pnCount = 0;
  return pFailure;
}

std::exception_ptr ParallelIssueActionCommand(IParallelUpdater& updater, const GIGE_ACTION_COMMAND_PARAM* pParam,
                                              uint32_t* pnCount, S_GIGE_ACTION_COMMAND_RESULT* pResults,
                                              bool bScheduled) {
  if (pParam == nullptr) {
    QN_TRACE("NULL Pointer", "ParallelIssueActionCommand");
    return nullptr;
  }
  std::vector<std::shared_ptr<CInterface>> vecInterfaces;
  const bool bListed = TraceExceptions([&] {
    vecInterfaces = updater.GetInterfaceList();
    if (vecInterfaces.empty()) {
      updater.DoUpdateInterfaceList(0, nullptr);
      vecInterfaces = updater.GetInterfaceList();
    }
  });
  if (!bListed) vecInterfaces.clear();
  return IssueActionCommandOnAllInterfaces(vecInterfaces, *pParam, pnCount, pResults, bScheduled);
}
