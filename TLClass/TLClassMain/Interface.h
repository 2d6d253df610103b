#pragma once
// The interface module of one GenTL interface (network card, frame-grabber port, USB host):
// its interface handle, its node map and the device modules it currently reports.
//
// Ownership: the system module lists its interfaces; an interface holds its system module
// strongly and its devices in its child list, which DoCloseInterface clears. Devices that
// vanished while open are kept in the removed list, so their objects and handles survive.
// Thread-safety: updates of one interface are serialised by its update lock and may run beside
// updates of other interfaces. The list-swap lock makes the replacement of the children and the
// removed devices atomic against a device of this interface that is opening. DoOpenInterface
// and DoCloseInterface are called by the system module under its update lock or while no
// update runs. Getters return copies and may be called from any thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GcObject.h"
#include "GenTLApi.h"
#include "GenTLInfoRecords.h"
#include "InfoRecords.h"

class CTL;
class CDevice;
struct GIGE_ACTION_COMMAND_PARAM;
struct S_GIGE_ACTION_COMMAND_RESULT;

class IInterface : public CGcObject {
 public:
  using CGcObject::CGcObject;
  // Refreshes the device list; never throws. *pbChanged is true only when the producer
  // reported a change and the rebuild completed.
  virtual void DoUpdateDeviceList(uint64_t nTimeoutMs, bool* pbChanged) = 0;
  // Issues one action command on this interface (GigE Vision only); never throws.
  virtual void DoIssueActionCommand(const GIGE_ACTION_COMMAND_PARAM* pParam, uint32_t* pnResults,
                                    S_GIGE_ACTION_COMMAND_RESULT* pResults, bool bScheduled) = 0;
  virtual GENTL_INTERFACE_INFO GetInterfaceInfo() = 0;
  virtual COMMON_INTERFACE_INFO GetCommonInterfaceInfo() = 0;
  virtual std::vector<std::shared_ptr<CDevice>> GetDeviceList() = 0;
  virtual std::vector<std::shared_ptr<CDevice>> GetRemovedDeviceList() = 0;
  virtual std::shared_ptr<CTL> GetParent() = 0;
  virtual IF_HANDLE GetHandle() = 0;
  virtual CGenTLLib* GetProducer() = 0;
  virtual bool IsOpen() = 0;
  // Opens the interface; throws the mapped error after undoing its steps.
  virtual void DoOpenInterface() = 0;
  // Closes the devices and the interface; never throws a producer failure. Called on the remote-
  // event thread of one of its devices it throws CInvalidCallError "Can't close device in event
  // callback" and changes nothing.
  virtual void DoCloseInterface() = 0;
  virtual void UpdateInterfaceInfo(const GENTL_INTERFACE_INFO& info) = 0;
  virtual void SetSpecialInfo(const std::shared_ptr<SPECIAL_INFO>& pSpecialInfo) = 0;
  // Transport hooks (no-ops for a plain interface).
  virtual void LoadSpecialInfo(IFeatureControl* pFeatureControl) = 0;
  virtual void ResetSpecialInfo() = 0;
  virtual void LoadDeviceSpecialInfo(IFeatureControl* pFeatureControl) = 0;
  virtual void ClearDeviceSpecialInfo() = 0;
  virtual std::vector<std::shared_ptr<SPECIAL_INFO>> GetDeviceSpecialInfoList(size_t nCount) = 0;
};

class CInterface : public IInterface {
 public:
  CInterface(CGenTLLib* pLib, const std::shared_ptr<CTL>& pParent, TL_HANDLE hTL,
             const GENTL_INTERFACE_INFO& info);
  ~CInterface() override;

  void DoUpdateDeviceList(uint64_t nTimeoutMs, bool* pbChanged) override;
  void DoIssueActionCommand(const GIGE_ACTION_COMMAND_PARAM*, uint32_t*, S_GIGE_ACTION_COMMAND_RESULT*,
                            bool) override {}
  GENTL_INTERFACE_INFO GetInterfaceInfo() override;
  COMMON_INTERFACE_INFO GetCommonInterfaceInfo() override;
  std::vector<std::shared_ptr<CDevice>> GetDeviceList() override;
  std::vector<std::shared_ptr<CDevice>> GetRemovedDeviceList() override;
  std::shared_ptr<CTL> GetParent() override { return m_pParent; }
  IF_HANDLE GetHandle() override { return m_hInterface; }
  CGenTLLib* GetProducer() override { return m_pLib; }
  bool IsOpen() override { return m_bOpened; }
  void DoOpenInterface() override;
  void DoCloseInterface() override;
  void UpdateInterfaceInfo(const GENTL_INTERFACE_INFO& info) override;
  void SetSpecialInfo(const std::shared_ptr<SPECIAL_INFO>& pSpecialInfo) override;
  void LoadSpecialInfo(IFeatureControl*) override {}
  void ResetSpecialInfo() override {}
  void LoadDeviceSpecialInfo(IFeatureControl*) override {}
  void ClearDeviceSpecialInfo() override {}
  std::vector<std::shared_ptr<SPECIAL_INFO>> GetDeviceSpecialInfoList(size_t nCount) override {
    return std::vector<std::shared_ptr<SPECIAL_INFO>>(nCount);
  }

  // The transport record of a device whose selector values could not be read (none here).
  virtual std::shared_ptr<SPECIAL_INFO> _NewEmptyDeviceSpecialInfo() { return nullptr; }

  // Held by a child device's open while it builds its data streams.
  CCriticalSection& GetListSwapLock() { return m_csListSwap; }
  // Whether the last device-list refresh of the current opening reached the producer and its
  // search succeeded (also when rebuilding the list failed afterwards); false before the
  // first refresh, after a failed one, and from the next open or close on.
  bool HasLastUpdateSearched() const { return m_bLastUpdateSearched; }
  // Whether the caller runs on the remote-event thread of a listed or removed device.
  bool IsCallerOnDeviceEventThread();
  // This interface's shared pointer as its system module lists it; empty when it is not listed.
  std::shared_ptr<CInterface> GetSelfFromParent();

  // Undoes TLOpenInterface unless disarmed.
  class CTLOpenInterfaceAgency {
   public:
    CTLOpenInterfaceAgency(CGenTLLib* pLib, TL_HANDLE hTL, const std::string& strInterfaceID);
    ~CTLOpenInterfaceAgency();
    CTLOpenInterfaceAgency(const CTLOpenInterfaceAgency&) = delete;
    CTLOpenInterfaceAgency& operator=(const CTLOpenInterfaceAgency&) = delete;
    void Disarm() { m_bArmed = false; }
    IF_HANDLE GetHandle() const { return m_hInterface; }

   private:
    bool m_bArmed = true;
    CGenTLLib* m_pLib;
    IF_HANDLE m_hInterface = nullptr;
  };
  // Clears the per-device transport records unless disarmed.
  class CSpecialInfoAgency {
   public:
    explicit CSpecialInfoAgency(IInterface& iface) : m_iface(iface) {}
    ~CSpecialInfoAgency() {
      if (m_bArmed) m_iface.ClearDeviceSpecialInfo();
    }
    CSpecialInfoAgency(const CSpecialInfoAgency&) = delete;
    CSpecialInfoAgency& operator=(const CSpecialInfoAgency&) = delete;
    void Disarm() { m_bArmed = false; }

   private:
    bool m_bArmed = true;
    IInterface& m_iface;
  };

 protected:
  std::string _GetDisplayName();
  void _DropClosedRemovedDevices();

  std::atomic<IF_HANDLE> m_hInterface{nullptr};
  std::shared_ptr<CTL> m_pParent;
  TL_HANDLE m_hTL;
  CCriticalSection m_csInfo;  // guards the two records
  GENTL_INTERFACE_INFO m_interfaceInfo;
  COMMON_INTERFACE_INFO m_commonInfo;
  std::atomic<bool> m_bOpened{false};
  CCriticalSection m_csUpdate;
  std::vector<std::shared_ptr<CDevice>> m_vecRemovedDevices;
  CCriticalSection m_csRemoved;
  CCriticalSection m_csListSwap;
  std::atomic<bool> m_bLastUpdateSearched{false};

 private:
  void __RebuildDeviceList(uint64_t nTimeoutMs);
  std::vector<std::shared_ptr<CDevice>> __MatchDevices(std::vector<GENTL_DEVICE_INFO>& vecInfo,
                                                      std::vector<std::shared_ptr<CDevice>> vecKnown);
};

// A CoaXPress interface: keeps the CoaXPress record of its own node map.
class CCxpInterface : public CInterface {
 public:
  CCxpInterface(CGenTLLib* pLib, const std::shared_ptr<CTL>& pParent, TL_HANDLE hTL,
                const GENTL_INTERFACE_INFO& info);

  void UpdateInterfaceInfo(const GENTL_INTERFACE_INFO& info) override;
  void LoadSpecialInfo(IFeatureControl* pFeatureControl) override;
  void ResetSpecialInfo() override;

  CXP_IF_INFO GetCxpInterfaceInfo();

 private:
  std::shared_ptr<CXP_IF_INFO> m_pCxpInfo;  // replaced, never changed in place
};
