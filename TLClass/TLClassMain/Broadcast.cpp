#include "Broadcast.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <cstring>

#include "DebugTrace.h"
#include "Interface.h"
#include "ParallelUpdater.h"
#include "QnException.h"
#include "Updater.h"

namespace {

constexpr size_t kAddressBytes = sizeof(S_GIGE_ACTION_COMMAND_RESULT::szDeviceAddress);

std::atomic<uint64_t> g_nGraceMs{kDiscoveryGraceMs};

bool WantsAcknowledgements(const GIGE_ACTION_COMMAND_PARAM& param, const uint32_t* pnCount,
                           const S_GIGE_ACTION_COMMAND_RESULT* pResults) {
  return param.nTimeout != 0 && pnCount != nullptr && pResults != nullptr;
}

}  // namespace

// What one command's thread works on; shared with the thread, so a worker may stop waiting.
struct CIFBroadcast::SCommand {
  GIGE_ACTION_COMMAND_PARAM param;
  std::string strBroadcast, strSpecial;  // param points into these
  uint32_t nCapacity = 0;
  std::unique_ptr<uint32_t> pnResults;
  std::unique_ptr<S_GIGE_ACTION_COMMAND_RESULT[]> pResults;
  bool bScheduled = false;
  std::exception_ptr pFailure;
  std::atomic<bool> bDone{false};  // release: everything above is written
};

CIFBroadcast::CIFBroadcast(std::shared_ptr<CInterface> pInterface) : m_pInterface(std::move(pInterface)) {}

CIFBroadcast::~CIFBroadcast() { m_thread.Abandon(); }

void CIFBroadcast::DoIssueActionCommand(const GIGE_ACTION_COMMAND_PARAM& param, const uint32_t* pnCapacity,
                                        bool bScheduled) {
  if (!IsDone()) return;
  m_thread.Join();  // the ended thread of an earlier command
  m_pCommand.reset();
  m_pFailure = nullptr;
  std::shared_ptr<SCommand> pCommand;
  try {
    pCommand = std::make_shared<SCommand>();
    pCommand->param = param;
    pCommand->strBroadcast = param.szBroadcastAddress != nullptr ? param.szBroadcastAddress : "";
    pCommand->strSpecial = param.szSpecialAddress != nullptr ? param.szSpecialAddress : "";
    pCommand->param.szBroadcastAddress = param.szBroadcastAddress != nullptr ? pCommand->strBroadcast.c_str() : nullptr;
    pCommand->param.szSpecialAddress = param.szSpecialAddress != nullptr ? pCommand->strSpecial.c_str() : nullptr;
    pCommand->bScheduled = bScheduled;
    if (param.nTimeout != 0 && pnCapacity != nullptr) {
      // Only what this interface can answer: the host's capacity bounds the copy, not this.
      pCommand->nCapacity = std::min(*pnCapacity, GetAcknowledgementLimit(m_pInterface, param));
      pCommand->pnResults = std::make_unique<uint32_t>(pCommand->nCapacity);
      pCommand->pResults = std::make_unique<S_GIGE_ACTION_COMMAND_RESULT[]>(pCommand->nCapacity);  // zeroed
    }
  } catch (const std::bad_alloc&) {
    // Nothing is sent: a failed worker, which the "every interface failed" rule counts.
    QN_TRACE("Not enough memory for the acknowledgements", "CIFBroadcast::DoIssueActionCommand");
    m_pFailure = std::make_exception_ptr(CUnexpectedError("Not enough memory for the acknowledgements",
                                                          QN_SOURCE_FILE, __LINE__, "CIFBroadcast::DoIssueActionCommand"));
    return;
  }
  std::shared_ptr<CInterface> pInterface = m_pInterface;
  const bool bStarted = m_thread.Start([pInterface, pCommand] {
    CGevInterface::TakeLastActionCommandFailure();  // nothing left from another call on this thread
    pInterface->DoIssueActionCommand(&pCommand->param, pCommand->pnResults.get(), pCommand->pResults.get(),
                                     pCommand->bScheduled);
    pCommand->pFailure = CGevInterface::TakeLastActionCommandFailure();
    pCommand->bDone.store(true, std::memory_order_release);
  });
  if (!bStarted) {
    QN_TRACE("Failed to start thread", "CIFBroadcast::DoIssueActionCommand");
    m_pFailure = std::make_exception_ptr(
        CUnexpectedError("Failed to start thread", QN_SOURCE_FILE, __LINE__, "CIFBroadcast::DoIssueActionCommand"));
    return;
  }
  m_pCommand = pCommand;
}

bool CIFBroadcast::IsDone() const { return !m_pCommand || m_pCommand->bDone.load(std::memory_order_acquire); }

void CIFBroadcast::GiveUp() {
  if (IsDone()) return;
  m_pCommand.reset();  // the thread keeps its own share
  m_thread.Abandon();
  m_pFailure = std::make_exception_ptr(CTimeoutError("The interface did not answer the action command in time",
                                                     QN_SOURCE_FILE, __LINE__, "CIFBroadcast::GiveUp"));
}

uint32_t CIFBroadcast::GetResultCount() const {
  if (!m_pCommand || !m_pCommand->pnResults || !m_pCommand->pResults) return 0;
  return std::min(*m_pCommand->pnResults, m_pCommand->nCapacity);  // a producer may not report more than it was given
}

const S_GIGE_ACTION_COMMAND_RESULT* CIFBroadcast::GetResults() const {
  return m_pCommand ? m_pCommand->pResults.get() : nullptr;
}

std::exception_ptr CIFBroadcast::GetFailure() const {
  if (m_pFailure) return m_pFailure;
  return m_pCommand ? m_pCommand->pFailure : nullptr;
}

uint32_t GetAcknowledgementLimit(const std::shared_ptr<CInterface>& pInterface, const GIGE_ACTION_COMMAND_PARAM& param) {
  constexpr uint64_t kMaxPerInterface = 65536;
  if (param.szSpecialAddress != nullptr && *param.szSpecialAddress != '\0') return 1;  // one device answers
  uint64_t nLimit = kMaxPerInterface;
  TraceExceptions([&] {
    const auto pGev = std::dynamic_pointer_cast<CGevInterface>(pInterface);
    if (!pGev) return;
    const GEV_IF_INFO info = pGev->GetGevInterfaceInfo();
    const auto nMask = static_cast<uint32_t>(info.nSubnetMask);
    if (nMask != 0) nLimit = std::min<uint64_t>(kMaxPerInterface, static_cast<uint64_t>(~nMask) + 1);
  });
  return static_cast<uint32_t>(nLimit);
}

uint64_t SetActionCommandGraceMs(uint64_t nGraceMs) { return g_nGraceMs.exchange(nGraceMs); }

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

bool WaitAllBroadcasts(const BroadcastList& vecWorkers, uint64_t nLimitMs) {
  return PollUntil([&] { return AreAllBroadcastsDone(vecWorkers); }, nLimitMs);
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
    const uint64_t nLimitMs =
        param.nTimeout > UINT64_MAX - g_nGraceMs.load() ? UINT64_MAX : param.nTimeout + g_nGraceMs.load();
    if (!WaitAllBroadcasts(vecWorkers, nLimitMs)) {
      QN_TRACE("An interface did not answer in time", "IssueActionCommandOnAllInterfaces");
      for (const auto& pWorker : vecWorkers) {
        if (pWorker) pWorker->GiveUp();
      }
    }
    if (bAcknowledge) MergeBroadcastResults(vecWorkers, pnCount, pResults);
    pFailure = GetFailureOfAll(vecWorkers);
  });
  // The count tells how many results were written; after a failure that is none.
  if (!bDone && bAcknowledge) *pnCount = 0;
  return pFailure;
}

// The interfaces to send on, listing them first when none is known; none when listing fails.
static std::vector<std::shared_ptr<CInterface>> ListInterfaces(IParallelUpdater& updater) {
  std::vector<std::shared_ptr<CInterface>> vecInterfaces;
  const bool bListed = TraceExceptions([&] {
    vecInterfaces = updater.GetInterfaceList();
    if (vecInterfaces.empty()) {
      updater.DoUpdateInterfaceList(0, nullptr);
      vecInterfaces = updater.GetInterfaceList();
    }
  });
  if (!bListed) vecInterfaces.clear();
  return vecInterfaces;
}

std::exception_ptr ParallelIssueActionCommand(IParallelUpdater& updater, const GIGE_ACTION_COMMAND_PARAM* pParam,
                                              uint32_t* pnCount, S_GIGE_ACTION_COMMAND_RESULT* pResults,
                                              bool bScheduled) {
  if (pParam == nullptr) {
    QN_TRACE("NULL Pointer", "ParallelIssueActionCommand");
    return nullptr;
  }
  const std::vector<std::shared_ptr<CInterface>> vecInterfaces = ListInterfaces(updater);
  return IssueActionCommandOnAllInterfaces(vecInterfaces, *pParam, pnCount, pResults, bScheduled);
}

std::exception_ptr ParallelIssueActionCommand(IParallelUpdater& updater, const GIGE_ACTION_COMMAND_PARAM& param,
                                              uint32_t nCapacity, std::vector<S_GIGE_ACTION_COMMAND_RESULT>& vecResults,
                                              bool bScheduled) {
  vecResults.clear();
  const std::vector<std::shared_ptr<CInterface>> vecInterfaces = ListInterfaces(updater);
  // The merged array holds what the interfaces can report together, at most the capacity.
  uint64_t nLimit = 0;
  for (const auto& pInterface : vecInterfaces) {
    if (pInterface) nLimit += GetAcknowledgementLimit(pInterface, param);
  }
  uint32_t nCount = static_cast<uint32_t>(std::min<uint64_t>(nLimit, nCapacity));
  try {
    vecResults.resize(nCount);
  } catch (const std::bad_alloc&) {
    QN_TRACE("Not enough memory for the acknowledgements", "ParallelIssueActionCommand");
    return std::make_exception_ptr(CUnexpectedError("Not enough memory for the acknowledgements", QN_SOURCE_FILE,
                                                    __LINE__, "ParallelIssueActionCommand"));
  }
  S_GIGE_ACTION_COMMAND_RESULT dummy{};
  const std::exception_ptr pFailure = IssueActionCommandOnAllInterfaces(
      vecInterfaces, param, &nCount, vecResults.empty() ? &dummy : vecResults.data(), bScheduled);
  vecResults.resize(std::min<std::size_t>(nCount, vecResults.size()));
  return pFailure;
}
