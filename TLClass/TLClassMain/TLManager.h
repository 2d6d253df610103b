#pragma once
// The producer registry: the loaded GenTL producers of the process and the system module of
// each, in load order.
//
// Ownership: each entry owns its system module and its producer (CGenTLLib); modules below the
// system module keep plain producer pointers and live no longer than the entry.
// Thread-safety: DoInit and Uninit are serialised by the registry lock and hold it for their
// whole run. The list itself is guarded by a leaf lock: GetTLList and FindTL read it (a copy)
// from any thread; DoInitLogSystem walks a copy. GetInstance may be called from any thread.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Helper.h"

class CGenTLLib;
class CTL;

class ITLManager {
 public:
  virtual ~ITLManager() = default;
  virtual void DoInit(const std::vector<std::string>& vecFileNames) = 0;
  virtual void Uninit() = 0;
  virtual std::vector<std::shared_ptr<CTL>> GetTLList() = 0;
  virtual void DoInitLogSystem() = 0;
};

class CTLManager : public ITLManager {
 public:
  // The registry, created on first use; never destroyed.
  static CTLManager* GetInstance();

  // Finds the producers in "GENICAM_GENTL64_PATH", initialises them and opens their system
  // modules. Throws CUnexpectedError "Can not initialize again without uninitialization" when
  // initialised, and otherwise what the search, the load, GCInitLib or the open throw; a
  // failure leaves the registry empty, every producer loaded before it closed and unloaded.
  void DoInit(const std::vector<std::string>& vecFileNames) override;
  // Closes the system modules and the producers in load order. Never throws a producer failure;
  // called on a device's remote-event thread it throws CInvalidCallError "Can't close device in
  // event callback" and changes nothing.
  void Uninit() override;
  std::vector<std::shared_ptr<CTL>> GetTLList() override;
  // For each producer: closes its system module (its devices through their normal close),
  // calls RBInitLogSystem when the producer has it, and opens the system module again. A
  // failing reopen is traced and leaves that system module closed. Never throws, except on a
  // device's remote-event thread: CInvalidCallError "Can't close device in event callback",
  // before anything is closed.
  void DoInitLogSystem() override;
  // The entry's shared pointer of that system module, or empty.
  std::shared_ptr<CTL> FindTL(const CTL* pTL);
  bool IsInitialized();

  CTLManager() = default;
  ~CTLManager() override;

  struct SEntry {
    std::shared_ptr<CTL> pTL;
    std::shared_ptr<CGenTLLib> pLib;
  };

  // GCInitLib of the producer; GCCloseLib (traced) unless disarmed.
  class CGCInitLibAgency {
   public:
    explicit CGCInitLibAgency(CGenTLLib* pLib);
    ~CGCInitLibAgency();
    CGCInitLibAgency(const CGCInitLibAgency&) = delete;
    CGCInitLibAgency& operator=(const CGCInitLibAgency&) = delete;
    void Disarm() { m_bArmed = false; }

   private:
    bool m_bArmed = true;
    CGenTLLib* m_pLib;
  };
  // Appends the entry; removes the last entry unless disarmed.
  class CAddTLAgency {
   public:
    CAddTLAgency(CTLManager& manager, SEntry entry);
    ~CAddTLAgency();
    CAddTLAgency(const CAddTLAgency&) = delete;
    CAddTLAgency& operator=(const CAddTLAgency&) = delete;
    void Disarm() { m_bArmed = false; }

   private:
    bool m_bArmed = true;
    CTLManager& m_manager;
  };
  // Closes and removes every registered producer unless disarmed.
  class CInitAllTLAgency {
   public:
    explicit CInitAllTLAgency(CTLManager& manager) : m_manager(manager) {}
    ~CInitAllTLAgency() {
      if (m_bArmed) m_manager.__CloseAllTLs();
    }
    CInitAllTLAgency(const CInitAllTLAgency&) = delete;
    CInitAllTLAgency& operator=(const CInitAllTLAgency&) = delete;
    void Disarm() { m_bArmed = false; }

   private:
    bool m_bArmed = true;
    CTLManager& m_manager;
  };

 private:
  void __DoInit(const std::vector<std::string>& vecFileNames);
  void __AddTL(const std::string& strPath);
  void __CloseAllTLs() noexcept;
  void __ReapOfflineThreads() noexcept;

  std::mutex m_mtxEntries;  // leaf: guards m_vecEntries only
  std::vector<SEntry> m_vecEntries;
  bool m_bInitialized = false;
  CCriticalSection m_cs;  // lock order: src/LOCKS.md
};
