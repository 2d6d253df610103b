#pragma once
// What a device calls, once, on its offline thread when the producer reports the device lost.
#include "IEventCallback.h"

class IDeviceOfflineCallback : public IEventCallback {
 public:
  // An independent heap copy, owned by the caller (the offline event keeps only such copies).
  virtual IDeviceOfflineCallback* Clone() const = 0;
  // Runs on the device's offline thread. A standard or GenApi exception ends the pass over
  // the callbacks (the later ones are not called); implementations should not throw.
  virtual void DoOnDeviceOfflineCallback() = 0;
};
