#pragma once
// What the device module does with its companions: the device-offline event object, the
// remote-device event object, the data streams and the new-buffer events. Included by
// Device.cpp and InstanceEventFactory.cpp only.
#include <cstdint>
#include <memory>
#include <string>

#include "Device.h"
#include "GenTLApi.h"

#if __has_include("DeviceOfflineEvent.h")
#include "DeviceOfflineEvent.h"
#define VEXA_HAVE_OFFLINE_EVENT 1
#endif
#if __has_include("RemoteDeviceEvent.h")
#include "RemoteDeviceEvent.h"
#define VEXA_HAVE_REMOTE_EVENT 1
#endif
#if __has_include("DataStream.h")
#include "DataStream.h"
#define VEXA_HAVE_DATA_STREAM 1
#endif
#if __has_include("NewBufferEvent.h")
#include "NewBufferEvent.h"
#define VEXA_HAVE_NEW_BUFFER_EVENT 1
#endif

#ifndef VEXA_HAVE_OFFLINE_EVENT
class CNativeDeviceOfflineEvent {};
class CDeviceOfflineEvent {
 public:
  explicit CDeviceOfflineEvent(CGenTLLib*) {}
  uint32_t GetThreadId() { return 0; }
  void UnRegisterAllDeviceOfflineCallback() {}
};
inline void ShutDownOfflineEvent(CDeviceOfflineEvent&) {}
inline bool IsOfflineThreadRunning(CDeviceOfflineEvent&) { return false; }
inline bool IsOfflineFlagSet(CDeviceOfflineEvent&) { return false; }
inline CNativeDeviceOfflineEvent* GetNativeOfflineEvent(CDeviceOfflineEvent&) { return nullptr; }
inline DEVICE_OFFLINE_CALLBACK_HANDLE RegisterOfflineCallback(CDeviceOfflineEvent&, IDeviceOfflineCallback*,
                                                              PORT_HANDLE, const std::string&) {
  return nullptr;
}
inline void UnRegisterOfflineCallback(CDeviceOfflineEvent&, DEVICE_OFFLINE_CALLBACK_HANDLE, const std::string&) {}
#endif

#ifndef VEXA_HAVE_REMOTE_EVENT
class CRemoteDeviceEvent {
 public:
  explicit CRemoteDeviceEvent(CGenTLLib*) {}
  void StopGetRemoteDeviceEventThread() {}
  uint64_t GetEventNumInQueue() { return 0; }
  void FlushRemoteDeviceEvent() {}
  uint32_t GetThreadId() { return 0; }
};
inline void StartRemoteDeviceEvent(CRemoteDeviceEvent&, DEV_HANDLE, GenApi::CNodeMapRef*) {}
#endif

#ifndef VEXA_HAVE_DATA_STREAM
class CDataStream : public CGcObject {
 public:
  CDataStream(CGenTLLib* pLib, const std::shared_ptr<CDevice>& pParent, DEV_HANDLE, const std::string&)
      : CGcObject(pLib) {
    if (!pParent) QN_THROW(CInvalidParameterError, "Failed to create the object of CDataStream", "CDataStream::CDataStream");
  }
  void StopNewBufferEvent() {}
  void DoStopDataStreamAcqusition() {}
  void DoCloseDataStream() {}
};
#endif

#ifndef VEXA_HAVE_NEW_BUFFER_EVENT
class CNewBufferEvent {
 public:
  explicit CNewBufferEvent(CGenTLLib*) {}
};
#endif
