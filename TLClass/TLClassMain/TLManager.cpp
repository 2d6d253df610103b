#include "TLManager.h"

#include <chrono>
#include <thread>

#include <GenICam/GCException.h>

#include "CtiRetrival.h"
#include "DebugTrace.h"
#include "Device.h"
#include "GcFactory.h"
#include "GenTLErrrorCodeVerifier.h"
#include "GenTLInfoLists.h"
#include "GenTLLib.h"
#include "InstanceEventFactory.h"
#include "Log.h"
#include "QnException.h"
#include "TL.h"
#include "UpdaterThread.h"
#include "platform/Environment.h"

namespace {

// Never destroyed: their code may run until the process ends.
std::vector<std::shared_ptr<CGenTLLib>>& KeptLibraries() {
  static auto* s_pKept = new std::vector<std::shared_ptr<CGenTLLib>>;
  return *s_pKept;
}

}  // namespace

CTLManager* CTLManager::GetInstance() {
  static CTLManager* const s_pInstance = new CTLManager();
  return s_pInstance;
}

CTLManager::~CTLManager() = default;

CTLManager::CGCInitLibAgency::CGCInitLibAgency(CGenTLLib* pLib) : m_pLib(pLib) {
  GENTL_THROW_IF_FAILED(m_pLib->GCInitLib(), m_pLib, "CTLManager::CGCInitLibAgency::CGCInitLibAgency");
}

CTLManager::CGCInitLibAgency::~CGCInitLibAgency() {
  if (m_bArmed) GENTL_TRACE_IF_FAILED(m_pLib->GCCloseLib(), m_pLib, "CTLManager::CGCInitLibAgency::~CGCInitLibAgency");
}

CTLManager::CAddTLAgency::CAddTLAgency(CTLManager& manager, SEntry entry) : m_manager(manager) {
  std::lock_guard<std::mutex> lock(m_manager.m_mtxEntries);
  m_manager.m_vecEntries.push_back(std::move(entry));
}

CTLManager::CAddTLAgency::~CAddTLAgency() {
  if (!m_bArmed) return;
  std::lock_guard<std::mutex> lock(m_manager.m_mtxEntries);
  if (!m_manager.m_vecEntries.empty()) m_manager.m_vecEntries.pop_back();
}

bool CTLManager::IsInitialized() {
  CScopedLock lock(m_cs);
  return m_bInitialized;
}

void CTLManager::DoInit(const std::vector<std::string>& vecFileNames) {
  CScopedLock lock(m_cs);
  try {
    if (m_bInitialized) {
      QN_THROW(CUnexpectedError, "Can not initialize again without uninitialization", "CTLManager::DoInit");
    }
    __DoInit(vecFileNames);
  } catch (const CQnException& e) {
    QN_LOG_ERROR("", "[%s]", e.what());
    throw;
  }
}

void CTLManager::__DoInit(const std::vector<std::string>& vecFileNames) {
  const std::string strSubDir = IsWin7OrLater() ? "Nimbra\\xml\\cache" : "Documents\\Nimbra\\xml\\cache";
  std::string strCacheDir;
  try {
    strCacheDir = GetAllUsersSubDir(strSubDir);
  } catch (const std::exception& e) {
    CDebugTrace::GetInstance()->Write(e.what());
  }
  if (!strCacheDir.empty()) vexa::platform::SetEnv("GENICAM_CACHE_V3_0", strCacheDir);

  const std::vector<std::string> vecPaths = CCtiRetrival::RetrieveCtiFiles(vecFileNames);
  CInitAllTLAgency initAllAgency(*this);
  for (const auto& strPath : vecPaths) __AddTL(strPath);
  initAllAgency.Disarm();
  m_bInitialized = true;
}

void CTLManager::__AddTL(const std::string& strPath) {
  auto pLib = std::make_shared<CGenTLLib>(strPath);
  CGCInitLibAgency initLibAgency(pLib.get());
  const GENTL_TL_INFO tlInfo = QueryTLInformation(pLib.get());
  std::shared_ptr<CTL> pTL = CTLFactory::CreateTL(pLib.get(), tlInfo);
  CAddTLAgency addAgency(*this, SEntry{pTL, pLib});
  pTL->DoOpenTL();
  addAgency.Disarm();
  initLibAgency.Disarm();
}

void CTLManager::__CloseAllTLs() noexcept {
  for (;;) {
    SEntry entry;
    {
      std::lock_guard<std::mutex> lock(m_mtxEntries);
      if (m_vecEntries.empty()) break;
      entry = m_vecEntries.front();
    }
    try {
      entry.pTL->DoCloseTL();
    } catch (...) {
      QN_TRACE("Failed to close the system module", "CTLManager::__CloseAllTLs");
    }
    entry.pLib->GCCloseLib();
    {
      std::lock_guard<std::mutex> lock(m_mtxEntries);
      if (!m_vecEntries.empty() && m_vecEntries.front().pTL == entry.pTL) m_vecEntries.erase(m_vecEntries.begin());
    }
    // A worker that a discovery or an action command stopped waiting for may still be inside
    // the producer: its code stays loaded for the rest of the process.
    if (ReapAbandonedWorkerThreads() != 0) KeptLibraries().push_back(std::move(entry.pLib));
  }
}

void CTLManager::Uninit() {
  // Checked before the registry lock: the close below joins the event threads while holding it.
  if (CDevice::IsCallerOnAnyEventThread()) {
    QN_THROW(CInvalidCallError, "Can't close device in event callback", "CTLManager::Uninit");
  }
  CScopedLock lock(m_cs);
  if (!m_bInitialized) return;
  __CloseAllTLs();
  m_bInitialized = false;
  __ReapOfflineThreads();
}

void CTLManager::__ReapOfflineThreads() noexcept {
  // A device closed from its own offline handler leaves that thread to end on its own; joined
  // here once it has, waiting a little for one still finishing its pass.
  for (int i = 0; i < 200; ++i) {
    try {
      CInstanceEventFactory::GetInstance()->CheckReleaseDeviceOfflineEvent();
      return;
    } catch (...) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<std::shared_ptr<CTL>> CTLManager::GetTLList() {
  std::vector<std::shared_ptr<CTL>> vecTLs;
  try {
    std::lock_guard<std::mutex> lock(m_mtxEntries);
    for (const auto& entry : m_vecEntries) vecTLs.push_back(entry.pTL);
  } catch (const std::exception& e) {
    CDebugTrace::GetInstance()->Write(e.what());
  }
  return vecTLs;
}

std::shared_ptr<CTL> CTLManager::FindTL(const CTL* pTL) {
  std::lock_guard<std::mutex> lock(m_mtxEntries);
  for (const auto& entry : m_vecEntries) {
    if (entry.pTL.get() == pTL) return entry.pTL;
  }
  return {};
}

void CTLManager::DoInitLogSystem() {
  if (CDevice::IsCallerOnAnyEventThread()) {
    QN_THROW(CInvalidCallError, "Can't close device in event callback", "CTLManager::DoInitLogSystem");
  }
  std::vector<SEntry> vecEntries;
  {
    std::lock_guard<std::mutex> lock(m_mtxEntries);
    vecEntries = m_vecEntries;
  }
  for (const auto& entry : vecEntries) {
    entry.pTL->DoCloseTL();
    if (entry.pLib->RBInitLogSystem) entry.pLib->RBInitLogSystem();
    // Reopened so that discovery keeps working after the producer restarted its log.
    try {
      entry.pTL->DoOpenTL();
    } catch (const std::exception& e) {
      QN_TRACE(e.what(), "CTLManager::DoInitLogSystem");
    } catch (const GenICam::GenericException& e) {
      QN_TRACE(e.what(), "CTLManager::DoInitLogSystem");
    }
  }
}
