#pragma once
// CQNDevice: the public device over one opened GenTL device module. Made only by the
// factory's opening calls on the shared device record; the factory's open-device list keeps it
// until Close or Uninit. It holds its two feature controls (remote made first), the streams
// opened through it and its image-processing parameter set.
// Every public call (and every call of its controls and feature objects) is counted in with
// the owner token; Close marks the token closed and waits for them, so no call runs on a node
// map that the close frees. A closed device stays closed, also when its camera is opened
// again through another device object.
// Errors: CNimbraException as IQNDevice says; Close is refused (-7) from the device's event
// thread, from a callback fired inside a call of this device on the caller's thread, from a
// callback thread while another thread closes the device, and when a call in progress does not
// end within its time-out plus the close grace (the device then stays open and usable).
// Thread safety: public calls may come from several threads; the stream map has its own lock.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "HelperSync.h"
#include "IQNDevice.h"
#include "IQNDeviceInfoImpl.h"
#include "QNDeviceInfo.h"
#include "QNDeviceOfflineCallback.h"
#include "QNOwnerToken.h"
#include "QnException.h"
#include "QNSmartPtr.h"

class CDevice;

#define QN_DEVICE_CALL(szFunction, fn) __Run(QN_SOURCE_FILE, __LINE__, (szFunction), (fn))

class CQNDevice : public IQNDevice {
 public:
  // On the record's current interface object.
  explicit CQNDevice(QNSmartPtr<IQNDeviceInfoImpl>& ptrRecord)
      : CQNDevice(ptrRecord, ptrRecord->GetParentInterface()) {}
  // ptrParent: the interface object the record named when the open looked it up.
  CQNDevice(QNSmartPtr<IQNDeviceInfoImpl>& ptrRecord, QNSmartPtr<IQNInterface> ptrParent);
  ~CQNDevice() override;

  CQNDeviceInfo& GetDeviceInfo() override;
  std::uint32_t GetStreamCount() override;
  QNSmartPtr<IQNStream> OpenStream(std::uint32_t nStreamID) override;
  QNSmartPtr<IQNFeatureControl> GetFeatureControl() override;
  QNSmartPtr<IQNFeatureControl> GetRemoteFeatureControl() override;
  void FlushEvent() override;
  std::uint32_t GetEventNumInQueue() override;
  void* RegisterDeviceOfflineCallback(IDeviceOfflineCallbackHandler* pHandler,
                                      void* pUserParam) override;
  void UnregisterDeviceOfflineCallback(void* hCallback) override;
  void ExportConfigFile(const VexaCPP::qnstring& strFilePath) override;
  void ImportConfigFile(const VexaCPP::qnstring& strFilePath) override;
  void Close() override;
  QNSmartPtr<IImageProcessConfig> CreateImageProcessConfig() override;
  void ExportConfigFileW(const wchar_t* strFilePath) override;
  void ImportConfigFileW(const wchar_t* strFilePath) override;
  QNSmartPtr<IQNInterface> GetParentInterface() override;

  // Closes every stream opened through this device and empties the map.
  void __CloseAllStream();
  // Drops the map entry of one stream (its own Close); nothing when absent.
  void RemoveStream(std::uint32_t nStreamID);
  // The GenTL device module, set for the whole life of the object.
  const std::shared_ptr<CDevice>& GetCDevice() const { return m_pDevice; }
  std::shared_ptr<CDevice> __GetCDevice() const { return m_pDevice; }
  // The open state shared by the device's two controls and their feature objects; closed
  // for good once Close has begun.
  const CQNOwnerTokenPtr& GetOwnerToken() const { return m_pToken; }
  const std::string& GetDeviceID() const { return m_strDeviceID; }

  // Initialisation check, then the device's own open state: -13, then -6.
  void __CheckDeviceValid(const char* szFile, int nLine, const char* szFunction);
  // The device check, the null test of pPointer (-5) and the refusal from the device's own
  // offline thread (-7 with szMessage).
  void __CheckOfflineCallbackThread(const char* szFile, int nLine, const char* szFunction, const void* pPointer,
                                    const char* szMessage);
  // The import's body: the whole file read and checked, the default user set, then the passes.
  void __ImportConfigFileStream(const std::shared_ptr<CDevice>& pDevice, const std::string& strPath);

 private:
  // The public-method frame: checks, then fn counted in with the device, then the ladder.
  template <class Fn>
  decltype(auto) __Run(const char* szFile, int nLine, const char* szFunction, Fn&& fn) {
    try {
      __CheckDeviceValid(szFile, nLine, szFunction);
      CQNCallScope scope(*m_pToken, szFile, nLine, szFunction);
      return std::forward<Fn>(fn)();
    }
    QN_CATCH_PUBLIC
  }
  void __CloseDevice();
  // Every data stream open and idle, as export (bImport false) and import need them.
  void __CheckStreamsForConfig(bool bImport, const char* szFunction);
  void __ExportConfigFile(const std::string& strPath, const char* szFunction);
  // The open state of the stream opened through this device at that index; null when none.
  CQNOwnerTokenPtr __GetStreamToken(std::uint32_t nStreamID);
  // The frame of the four configuration-file calls; fnResolve turns the host's path into a
  // file path (false: not convertible).
  template <class Fn>
  void __RunConfigFile(bool bImport, bool bNoPath, const char* szNoPathLine, const char* szFunction, Fn&& fnResolve);

  QNSmartPtr<IQNDeviceInfoImpl> m_ptrRecord;
  CQNDeviceInfo m_objDeviceInfo;
  QNSmartPtr<IQNFeatureControl> m_ptrLocalControl;
  QNSmartPtr<IQNFeatureControl> m_ptrRemoteControl;
  std::map<std::uint32_t, QNSmartPtr<IQNStream>> m_mapStreams;
  CCriticalSection m_csStreams;  // lock order: src/LOCKS.md
  std::shared_ptr<CDevice> m_pDevice;
  QNSmartPtr<IImageProcessConfig> m_ptrProcessConfig;
  std::mutex m_mtxProcessConfig;  // guards m_ptrProcessConfig
  std::string m_strDeviceID;
  CQNOwnerTokenPtr m_pToken;
  std::mutex m_mtxClose;  // one close at a time; lock order: src/LOCKS.md
  // The offline handler calls in progress; a close waits for them (except from one of them).
  std::shared_ptr<COfflineCallGate> m_pOfflineGate = std::make_shared<COfflineCallGate>();
  void __WaitOfflineCallbacks();
  // Taken at the open's look-up: an update may unlink the record from its interface before
  // the open ends, and later.
  QNSmartPtr<IQNInterface> m_ptrParent;
};
