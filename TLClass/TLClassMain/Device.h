#pragma once
// The device module of one GenTL device: while only listed its records, once opened its
// device handle, the local node map (the producer's device module) and the remote node map
// (the camera behind the device port), its data-stream modules, the device-offline event
// object and the remote-device event object. Also the producer's GigE Vision network
// operations for this device.
//
// Ownership: the interface lists its devices; a device holds its interface strongly and its
// data streams in its child list, which DoCloseDevice clears. The feature controls and event
// objects are owned by the device (an offline event object whose thread still runs at close
// moves to CInstanceEventFactory).
// Thread-safety: DoOpenDevice and DoCloseDevice are serialised by the device lock (taken
// before the interface's list-swap lock, which is taken before child locks). The other
// operations take no device lock; records are read and replaced under a record lock.
// DoCloseDevice never throws a producer failure: every step is attempted and the device always
// ends closed. Its one refusal: called on the device's remote-event thread (from a feature
// callback) it throws CInvalidCallError "Can't close device in event callback" and changes
// nothing, since the close joins that thread and frees the node map the callback runs on.
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "GcObject.h"
#include "GenTLApi.h"
#include "GenTLInfoRecords.h"
#include "InfoRecords.h"

class CInterface;
class CDataStream;
class CDeviceOfflineEvent;
class CNativeDeviceOfflineEvent;
class CRemoteDeviceEvent;
class IDeviceOfflineCallback;

// Handle of one offline-callback registration.
using DEVICE_OFFLINE_CALLBACK_HANDLE = void*;

class IDevice : public CGcObject {
 public:
  using CGcObject::CGcObject;
  virtual void DoOpenDevice(uint32_t nAccessMode) = 0;
  virtual void DoCloseDevice() = 0;
  virtual bool IsOpen() = 0;
  virtual GENTL_DEVICE_INFO GetDeviceInfo() = 0;
  virtual COMMON_DEVICE_INFO GetCommonDeviceInfo() = 0;
  virtual std::vector<std::shared_ptr<CDataStream>> GetDataStreamList() = 0;
  virtual std::shared_ptr<CInterface> GetParent() = 0;
  virtual CFeatureControl* GetRemoteFeatureControl() = 0;
  virtual GenApi::CNodeMapRef* GetRemoteNodeMap() = 0;
  virtual std::string GetRemoteXML() = 0;
  virtual uint32_t GetAccessMode() = 0;
  virtual DEVICE_OFFLINE_CALLBACK_HANDLE RegisterDeviceOfflineCallback(IDeviceOfflineCallback* pCallback) = 0;
  virtual void UnRegisterDeviceOfflineCallback(DEVICE_OFFLINE_CALLBACK_HANDLE hCallback) = 0;
  virtual bool IsDeviceOffline() = 0;
  virtual uint64_t GetEventNumInQueue() = 0;
  virtual void FlushRemoteDeviceEvent() = 0;
  virtual DEV_HANDLE GetHandle() = 0;
  virtual PORT_HANDLE GetRemotePortHandle() = 0;
  virtual CGenTLLib* GetProducer() = 0;
  virtual uint32_t GetRemoteDeviceEventThreadId() = 0;
  virtual uint32_t GetOfflineEventThreadId() = 0;
  virtual void StartGetRemoteDeviceEventThread() = 0;
  virtual void DoIpConfiguration(uint32_t nMode, const std::string& strIP, const std::string& strMask,
                                 const std::string& strGateway, const std::string& strUserID) = 0;
  virtual void DoForceIp(const std::string& strIP, const std::string& strMask, const std::string& strGateway) = 0;
  virtual void DoResetDevice(uint32_t nMode) = 0;
  virtual void UpdateDeviceInfo(const GENTL_DEVICE_INFO& info) = 0;
  virtual GenApi::CNodeMapRef* GetNodeMap() = 0;
  virtual CNativeDeviceOfflineEvent* GetNativeDeviceOfflineEvent() = 0;
};

class CDevice : public IDevice {
 public:
  // Throws CInvalidParameterError "Failed to create device object.This is an unknown
  // exception." when pParent is null.
  CDevice(CGenTLLib* pLib, const std::shared_ptr<CInterface>& pParent, IF_HANDLE hInterface,
          const GENTL_DEVICE_INFO& info, const COMMON_DEVICE_INFO& commonInfo);
  ~CDevice() override;

  // Opens with the GenTL access flags (2 read-only, 3 control, 4 exclusive). Open with the
  // same flags: nothing; with other flags: CInvalidAccessError "The device has already been
  // opened". A failing step throws its mapped error after the earlier steps are undone.
  void DoOpenDevice(uint32_t nAccessMode) override;
  // Opens like DoOpenDevice when closed and returns true; returns false, doing nothing, when
  // the device is open already (whatever its mode). The test and the open are one step.
  bool DoOpenClosedDevice(uint32_t nAccessMode);
  // See the contract above; nothing when closed.
  void DoCloseDevice() override;
  bool IsOpen() override { return m_bOpened; }
  GENTL_DEVICE_INFO GetDeviceInfo() override;
  COMMON_DEVICE_INFO GetCommonDeviceInfo() override;
  // The data streams the producer reported at open, in its order (unopened until the host
  // opens them); empty while closed.
  std::vector<std::shared_ptr<CDataStream>> GetDataStreamList() override;
  std::shared_ptr<CInterface> GetParent() override { return m_pParent; }
  // Null while closed; valid until the device closes.
  CFeatureControl* GetRemoteFeatureControl() override { return m_pRemoteFeatureControl.get(); }
  GenApi::CNodeMapRef* GetRemoteNodeMap() override { return m_remoteAnalyzer.GetNodeMap(); }
  std::string GetRemoteXML() override { return m_remoteAnalyzer.GetXML(); }
  // 1 before the first open.
  uint32_t GetAccessMode() override { return m_nAccessMode; }
  // Registers the producer's offline event on the first call, starts the offline thread and
  // keeps a clone of the callback; returns its handle. Requires an open device.
  DEVICE_OFFLINE_CALLBACK_HANDLE RegisterDeviceOfflineCallback(IDeviceOfflineCallback* pCallback) override;
  void UnRegisterDeviceOfflineCallback(DEVICE_OFFLINE_CALLBACK_HANDLE hCallback) override;
  bool IsDeviceOffline() override;
  uint64_t GetEventNumInQueue() override;
  void FlushRemoteDeviceEvent() override;
  DEV_HANDLE GetHandle() override { return m_hDevice; }
  PORT_HANDLE GetRemotePortHandle() override { return m_hRemotePort; }
  CGenTLLib* GetProducer() override { return m_pLib; }
  uint32_t GetRemoteDeviceEventThreadId() override;
  // Whether the caller runs on this device's remote-event thread (inside a feature callback).
  bool IsCallerOnEventThread();
  // Whether the caller runs on the remote-event thread of any device of the process. Takes
  // only a lock of its own.
  static bool IsCallerOnAnyEventThread();
  uint32_t GetOfflineEventThreadId() override;
  void StartGetRemoteDeviceEventThread() override;
  // GigE Vision vendor extensions on the interface handle and the device ID; work on a listed
  // device that is not open. Throw the mapped error of the producer's status.
  void DoIpConfiguration(uint32_t nMode, const std::string& strIP, const std::string& strMask,
                         const std::string& strGateway, const std::string& strUserID) override;
  void DoForceIp(const std::string& strIP, const std::string& strMask, const std::string& strGateway) override;
  void DoResetDevice(uint32_t nMode) override;
  void UpdateDeviceInfo(const GENTL_DEVICE_INFO& info) override;
  GenApi::CNodeMapRef* GetNodeMap() override { return m_xmlAnalyzer.GetNodeMap(); }
  CNativeDeviceOfflineEvent* GetNativeDeviceOfflineEvent() override;

  // Feature file of the open device: its remote, local and first data stream's node maps, in
  // that order (FeatureFileDevice.h, whose std::runtime_error texts and GenApi exceptions pass
  // on); the stream must be open. Import returns the texts of the values not applied.
  void ExportFeatures(std::ostream& os);
  std::vector<std::string> ImportFeatures(std::istream& is);

  // Undoes IFOpenDevice unless disarmed.
  class CIFOpenDeviceAgency {
   public:
    CIFOpenDeviceAgency(CGenTLLib* pLib, IF_HANDLE hInterface, const std::string& strDeviceID, uint32_t nAccessMode);
    ~CIFOpenDeviceAgency();
    CIFOpenDeviceAgency(const CIFOpenDeviceAgency&) = delete;
    CIFOpenDeviceAgency& operator=(const CIFOpenDeviceAgency&) = delete;
    void Disarm() { m_bArmed = false; }
    DEV_HANDLE GetHandle() const { return m_hDevice; }

   private:
    bool m_bArmed = true;
    CGenTLLib* m_pLib;
    DEV_HANDLE m_hDevice = nullptr;
  };
  // Closes a handle that a failing IFOpenDevice nevertheless returned.
  class CCloseDeviceHandleAfterOpenFailure {
   public:
    CCloseDeviceHandleAfterOpenFailure(CGenTLLib* pLib, GC_ERROR nStatus, DEV_HANDLE hDevice)
        : m_pLib(pLib), m_nStatus(nStatus), m_hDevice(hDevice) {}
    ~CCloseDeviceHandleAfterOpenFailure();
    CCloseDeviceHandleAfterOpenFailure(const CCloseDeviceHandleAfterOpenFailure&) = delete;
    CCloseDeviceHandleAfterOpenFailure& operator=(const CCloseDeviceHandleAfterOpenFailure&) = delete;

   private:
    CGenTLLib* m_pLib;
    GC_ERROR m_nStatus;
    DEV_HANDLE m_hDevice;
  };
  // Releases the data-stream children unless disarmed.
  class CUpdateDSListAgency {
   public:
    explicit CUpdateDSListAgency(CGcObject& device) : m_device(device) {}
    ~CUpdateDSListAgency() {
      if (m_bArmed) m_device.ClearChildren();
    }
    CUpdateDSListAgency(const CUpdateDSListAgency&) = delete;
    CUpdateDSListAgency& operator=(const CUpdateDSListAgency&) = delete;
    void Disarm() { m_bArmed = false; }

   private:
    bool m_bArmed = true;
    CGcObject& m_device;
  };

 protected:
  std::string _GetDeviceID();
  std::string _GetDisplayName();

  CCriticalSection m_csInfo;  // guards the records

 private:
  void __UpdateDSList(DEV_HANDLE hDevice);
  void __OpenDevice(uint32_t nAccessMode);
  void __CreateOfflineEvent();
  void __StopAndCloseStreams();
  void __CloseStreams();
  void __CloseOfflineEvent();
  void __ReleaseOfflineEvent();
  void __CheckReleaseDeviceOfflineEvent(const char* szFailText);
  std::shared_ptr<CDevice> __Unowned();
  // Records the running event thread (0: none) in the process-wide list.
  void __NoteEventThread(uint32_t nThreadId);

  std::shared_ptr<CInterface> m_pParent;
  IF_HANDLE m_hInterface;
  std::atomic<DEV_HANDLE> m_hDevice{nullptr};
  std::atomic<PORT_HANDLE> m_hRemotePort{nullptr};
  GENTL_DEVICE_INFO m_deviceInfo;
  COMMON_DEVICE_INFO m_commonInfo;
  std::atomic<bool> m_bOpened{false};
  std::atomic<uint32_t> m_nAccessMode{1};
  std::unique_ptr<CDeviceOfflineEvent> m_pOfflineEvent;
  CCriticalSection m_csOfflineCallback;  // serialises registrations against each other
  std::unique_ptr<CRemoteDeviceEvent> m_pRemoteDeviceEvent;
  uint32_t m_nNotedEventThread = 0;  // guarded by the process-wide list's lock
  CXMLAnalyzer m_remoteAnalyzer;
  std::unique_ptr<CFeatureControl> m_pRemoteFeatureControl;
  CCriticalSection m_csDevice;
};

// A GigE Vision device with its address record.
class CGevDevice : public CDevice {
 public:
  CGevDevice(CGenTLLib* pLib, const std::shared_ptr<CInterface>& pParent, IF_HANDLE hInterface,
             const GENTL_DEVICE_INFO& info, const COMMON_DEVICE_INFO& commonInfo, const GEV_DEV_INFO& gevInfo);

  void UpdateDeviceInfo(const GENTL_DEVICE_INFO& info) override;
  GEV_DEV_INFO GetGevDeviceInfo();

 private:
  GEV_DEV_INFO m_gevInfo;
};
