#pragma once
// The GigE Vision interface module: a network card with its GigE Vision records, devices
// created by address, and action commands.
//
// Thread-safety: as CInterface. CreateDeviceByIP calls of one interface are serialised by its
// creation lock; DoIssueActionCommand may run beside them and beside updates.
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "Interface.h"

// Parameters of one GigE Vision action command. The two texts belong to the caller and must
// outlive the command.
struct GIGE_ACTION_COMMAND_PARAM {
  uint32_t nDeviceKey = 0;
  uint32_t nGroupKey = 0;
  uint32_t nGroupMask = 0;
  uint64_t nActionTime = 0;  // nanoseconds; scheduled commands only
  uint32_t nTimeout = 0;     // acknowledgement time-out in ms; 0: no acknowledgements wanted
  const char* szBroadcastAddress = nullptr;
  const char* szSpecialAddress = nullptr;
};

class CGevInterface : public CInterface {
 public:
  CGevInterface(CGenTLLib* pLib, const std::shared_ptr<CTL>& pParent, TL_HANDLE hTL,
                const GENTL_INTERFACE_INFO& info);

  // Calls IFIssueScheduledActionCommand (bScheduled) or IFIssueActionCommand on this
  // interface; *pnResults in: capacity of pResults, out: acknowledgements written. Both may be
  // null when no acknowledgement is wanted. Failures are traced, never thrown.
  void DoIssueActionCommand(const GIGE_ACTION_COMMAND_PARAM* pParam, uint32_t* pnResults,
                            S_GIGE_ACTION_COMMAND_RESULT* pResults, bool bScheduled) override;
  // What the last DoIssueActionCommand on the calling thread traced, as the mapped internal
  // error (empty after a success); taking it clears it.
  static std::exception_ptr TakeLastActionCommandFailure();
  // Keeps its own record: the addresses the system module reports replace the ones it has.
  void UpdateInterfaceInfo(const GENTL_INTERFACE_INFO& info) override;
  void LoadSpecialInfo(IFeatureControl* pFeatureControl) override;
  void ResetSpecialInfo() override;
  void LoadDeviceSpecialInfo(IFeatureControl* pFeatureControl) override;
  void ClearDeviceSpecialInfo() override;
  std::vector<std::shared_ptr<SPECIAL_INFO>> GetDeviceSpecialInfoList(size_t nCount) override;
  std::shared_ptr<SPECIAL_INFO> _NewEmptyDeviceSpecialInfo() override { return std::make_shared<GEV_DEV_INFO>(); }

  GEV_IF_INFO GetGevInterfaceInfo();

  // A device module for an address no list reports (nIP: first octet in the most significant
  // byte), appended to the children and opened with nAccessMode. A closed listed device of
  // that address is replaced. Throws CInvalidAccessError "The device has already been opened"
  // when an open device has the address or the device refuses the access; any other open
  // failure returns the device unopened (tell by IsOpen).
  std::shared_ptr<CDevice> CreateDeviceByIP(uint64_t nIP, uint32_t nAccessMode);

 private:
  void __SearchDeviceByIP(uint64_t nIP);

  std::shared_ptr<GEV_IF_INFO> m_pGevInfo;  // replaced, never changed in place
  CCriticalSection m_csDeviceInfo;
  std::vector<std::shared_ptr<GEV_DEV_INFO>> m_vecDeviceInfo;
  CCriticalSection m_csCreate;
};
