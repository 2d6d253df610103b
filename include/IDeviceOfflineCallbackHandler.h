#pragma once
// IDeviceOfflineCallbackHandler: implemented by the host and registered with
// IQNDevice::RegisterDeviceOfflineCallback. The library calls OnDeviceOfflineCallback, on the
// device's offline-event thread, when the device goes offline; it never destroys the handler,
// which must stay alive while it is registered. Exceptions thrown by the handler are caught and
// traced by the library.
#include "VexaExport.h"

class VEXA_API IDeviceOfflineCallbackHandler {
 public:
  virtual ~IDeviceOfflineCallbackHandler() {}
  // pUserParam: the pointer given at registration, unchanged.
  virtual void OnDeviceOfflineCallback(void* pUserParam) = 0;
};
