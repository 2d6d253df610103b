// A camera exposes frames only between its AcquisitionStart and AcquisitionStop; the stream's
// StartGrab prepares the host side alone. Tests start the camera after StartGrab, as an
// application does.
#pragma once

#include "ICommandFeature.h"
#include "IQNDevice.h"
#include "IQNFeatureControl.h"
#include "IQNStream.h"

inline void ExecuteCameraCommand(IQNDevice& device, const char* szCommand) {
  device.GetRemoteFeatureControl()->GetCommandFeature(szCommand)->Execute();
}
inline void StartCamera(IQNDevice& device) { ExecuteCameraCommand(device, "AcquisitionStart"); }
inline void StopCamera(IQNDevice& device) { ExecuteCameraCommand(device, "AcquisitionStop"); }
// StartGrab, then AcquisitionStart on the stream's device.
inline void StartGrabbing(IQNStream& stream, IQNDevice& device) {
  stream.StartGrab();
  StartCamera(device);
}
