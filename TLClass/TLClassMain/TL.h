#pragma once
// The system module of one GenTL producer: its TLOpen handle, its node map and the interface
// modules the producer currently reports.
//
// Ownership: the producer registry holds the system modules; each interface holds its system
// module strongly, and DoCloseTL clears the interface lists, which breaks the cycle.
// Thread-safety: updates of one object are serialised by its update lock and may run beside
// updates of other system modules. DoOpenTL and DoCloseTL must not run beside an update of the
// same object. The list getters return copies and may be called from any thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "GcObject.h"
#include "GenTLApi.h"
#include "GenTLInfoRecords.h"
#include "InfoRecords.h"

class CInterface;

class ITL : public CGcObject {
 public:
  using CGcObject::CGcObject;
  // Refreshes the interface list; never throws a producer or matching failure. *pbChanged
  // tells whether the producer reported a change.
  virtual void DoUpdateInterfaceList(uint64_t nTimeoutMs, bool* pbChanged) = 0;
  virtual GENTL_TL_INFO GetTLInfo() = 0;
  virtual std::vector<std::shared_ptr<CInterface>> GetInterfaceList() = 0;
  virtual std::vector<std::shared_ptr<CInterface>> GetRemovedInterfaceList() = 0;
  // Opens the system and builds its node map; throws the mapped error after undoing its steps.
  virtual void DoOpenTL() = 0;
  // Closes the interfaces and the system; never throws a producer failure. Called on the remote-
  // event thread of one of its devices it throws CInvalidCallError "Can't close device in event
  // callback" and changes nothing.
  virtual void DoCloseTL() = 0;
  virtual bool IsOpen() = 0;
  // Transport hooks of the update (no-ops for a plain system module).
  virtual void LoadSpecialInfo(IFeatureControl* pFeatureControl) = 0;
  virtual std::vector<std::shared_ptr<SPECIAL_INFO>> GetInterfaceSpecialInfoList(size_t nCount) = 0;
  virtual void ResetSpecialInfo() = 0;
  virtual void LoadInterfaceSpecialInfo(IFeatureControl* pFeatureControl) = 0;
  virtual void ClearInterfaceSpecialInfo() = 0;
};

class CTL : public ITL {
 public:
  CTL(CGenTLLib* pLib, const GENTL_TL_INFO& tlInfo);
  ~CTL() override;

  void DoUpdateInterfaceList(uint64_t nTimeoutMs, bool* pbChanged) override;
  GENTL_TL_INFO GetTLInfo() override;
  std::vector<std::shared_ptr<CInterface>> GetInterfaceList() override;
  std::vector<std::shared_ptr<CInterface>> GetRemovedInterfaceList() override;
  void DoOpenTL() override;
  void DoCloseTL() override;
  bool IsOpen() override { return m_bOpened; }
  // Whether the caller runs on the remote-event thread of a device of any of its interfaces.
  bool IsCallerOnDeviceEventThread();
  void LoadSpecialInfo(IFeatureControl*) override {}
  std::vector<std::shared_ptr<SPECIAL_INFO>> GetInterfaceSpecialInfoList(size_t nCount) override {
    return std::vector<std::shared_ptr<SPECIAL_INFO>>(nCount);
  }
  void ResetSpecialInfo() override {}
  void LoadInterfaceSpecialInfo(IFeatureControl*) override {}
  void ClearInterfaceSpecialInfo() override {}

  // The system handle; null while closed.
  TL_HANDLE GetHandle() const { return m_hTL; }

  // Undoes TLOpen unless disarmed.
  class CTLOpenAgency {
   public:
    explicit CTLOpenAgency(CGenTLLib* pLib);
    ~CTLOpenAgency();
    CTLOpenAgency(const CTLOpenAgency&) = delete;
    CTLOpenAgency& operator=(const CTLOpenAgency&) = delete;
    void Disarm() { m_bArmed = false; }
    TL_HANDLE GetHandle() const { return m_hTL; }

   private:
    bool m_bArmed = true;
    CGenTLLib* m_pLib;
    TL_HANDLE m_hTL = nullptr;
  };
  // Clears the per-interface transport records unless disarmed.
  class CSpecialInfoAgency {
   public:
    explicit CSpecialInfoAgency(ITL& tl) : m_tl(tl) {}
    ~CSpecialInfoAgency() {
      if (m_bArmed) m_tl.ClearInterfaceSpecialInfo();
    }
    CSpecialInfoAgency(const CSpecialInfoAgency&) = delete;
    CSpecialInfoAgency& operator=(const CSpecialInfoAgency&) = delete;
    void Disarm() { m_bArmed = false; }

   private:
    bool m_bArmed = true;
    ITL& m_tl;
  };

 private:
  void __RebuildInterfaceList();
  std::vector<std::shared_ptr<CInterface>> __MatchInterfaces(std::vector<GENTL_INTERFACE_INFO>& vecInfo,
                                                            std::vector<std::shared_ptr<CInterface>> vecKnown);
  void __OpenInterfaces(std::vector<std::shared_ptr<CInterface>>& vecNew);

  const GENTL_TL_INFO m_tlInfoGiven;  // restored by each open
  CCriticalSection m_csInfo;  // guards the system information
  GENTL_TL_INFO m_tlInfo;
  std::atomic<TL_HANDLE> m_hTL{nullptr};
  std::atomic<bool> m_bOpened{false};
  CCriticalSection m_csUpdate;
  std::vector<std::shared_ptr<CInterface>> m_vecRemovedInterfaces;
  CCriticalSection m_csRemoved;
};

// A GigE Vision system module: keeps the GigE Vision records of its node map.
class CGevTL : public CTL {
 public:
  CGevTL(CGenTLLib* pLib, const GENTL_TL_INFO& tlInfo) : CTL(pLib, tlInfo) {}

  void LoadSpecialInfo(IFeatureControl* pFeatureControl) override;
  std::vector<std::shared_ptr<SPECIAL_INFO>> GetInterfaceSpecialInfoList(size_t nCount) override;
  void ResetSpecialInfo() override;
  void LoadInterfaceSpecialInfo(IFeatureControl* pFeatureControl) override;
  void ClearInterfaceSpecialInfo() override;

  GEV_TL_INFO GetGevTLInfo();

 private:
  CCriticalSection m_csSpecial;
  std::vector<std::shared_ptr<GEV_IF_INFO>> m_vecInterfaceInfo;
  GEV_TL_INFO m_gevTLInfo;
};

// A CoaXPress system module.
class CCxpTL : public CTL {
 public:
  CCxpTL(CGenTLLib* pLib, const GENTL_TL_INFO& tlInfo) : CTL(pLib, tlInfo) {}

  std::vector<std::shared_ptr<SPECIAL_INFO>> GetInterfaceSpecialInfoList(size_t nCount) override;
  void LoadInterfaceSpecialInfo(IFeatureControl* pFeatureControl) override;
  void ClearInterfaceSpecialInfo() override;

 private:
  CCriticalSection m_csSpecial;
  std::vector<std::shared_ptr<CXP_IF_INFO>> m_vecInterfaceInfo;
};
