// The test-control functions of SimCamControl.h.
#include "SimCamControl.h"

#include "CallInstrument.h"
#include "CameraModel.h"
#include "EventObject.h"
#include "GenTLStatus.h"
#include "SimTree.h"
#include "TestFaults.h"

#define VEXA_SIM_CONTROL extern "C" __attribute__((visibility("default")))

using namespace vexasim;

namespace {

bool entry(const char* name, Entry& out) {
  const int i = entryFromName(name);
  if (i < 0) return false;
  out = static_cast<Entry>(i);
  return true;
}

GC_ERROR camera(const char* serial, std::shared_ptr<CameraModel>& cam) {
  if (!Producer::instance().initialized()) return GC_ERR_NOT_INITIALIZED;
  cam = Producer::instance().cameraBySerial(serial);
  return cam ? GC_ERR_SUCCESS : GC_ERR_INVALID_ID;
}

}  // namespace

VEXA_SIM_CONTROL int32_t SimCam_Reset(void) {
  CallInstrument::instance().reset();
  TestFaults::instance().reset();
  EventFaults::instance().reset();
  return GC_ERR_SUCCESS;
}

VEXA_SIM_CONTROL int32_t SimCam_SetRegisterStatus(const char* port, uint64_t address, int32_t status) {
  if (port == nullptr) return GC_ERR_INVALID_PARAMETER;
  TestFaults::instance().setRegisterStatus(port, address, status);
  return GC_ERR_SUCCESS;
}

VEXA_SIM_CONTROL int32_t SimCam_SetBufferInfoAvailable(int32_t cmd, int available) {
  TestFaults::instance().setBufferInfoAvailable(cmd, available != 0);
  return GC_ERR_SUCCESS;
}

VEXA_SIM_CONTROL int32_t SimCam_InjectStatus(const char* function, uint32_t nth, int32_t status, uint32_t repeat) {
  Entry e;
  if (!entry(function, e)) return GC_ERR_INVALID_PARAMETER;
  CallInstrument::instance().inject(e, nth, status, repeat);
  return GC_ERR_SUCCESS;
}

VEXA_SIM_CONTROL int32_t SimCam_SetEntryPointEnabled(const char* function, int enabled) {
  Entry e;
  if (!entry(function, e)) return GC_ERR_INVALID_PARAMETER;
  CallInstrument::instance().setDisabled(e, enabled == 0);
  return GC_ERR_SUCCESS;
}

VEXA_SIM_CONTROL int32_t SimCam_SetDelay(const char* function, uint32_t milliseconds) {
  Entry e;
  if (!entry(function, e)) return GC_ERR_INVALID_PARAMETER;
  CallInstrument::instance().setDelay(e, milliseconds);
  return GC_ERR_SUCCESS;
}

VEXA_SIM_CONTROL uint64_t SimCam_GetCallCount(const char* function) {
  Entry e;
  return entry(function, e) ? CallInstrument::instance().callCount(e) : 0;
}

VEXA_SIM_CONTROL int32_t SimCam_GetLastArgs(const char* function, char* text, size_t* size) {
  Entry e;
  if (!entry(function, e) || size == nullptr) return GC_ERR_INVALID_PARAMETER;
  return copyTextOut(CallInstrument::instance().lastArgs(e), text, size);
}

VEXA_SIM_CONTROL int32_t SimCam_SetDeviceOffline(const char* serial, int offline) {
  std::shared_ptr<CameraModel> cam;
  if (GC_ERROR st = camera(serial, cam)) return st;
  cam->setOffline(offline != 0);
  return GC_ERR_SUCCESS;
}

VEXA_SIM_CONTROL int32_t SimCam_FireRemoteEvent(const char* serial, uint64_t eventId, const void* data, size_t size) {
  std::shared_ptr<CameraModel> cam;
  if (GC_ERROR st = camera(serial, cam)) return st;
  if (size > 64 || (size != 0 && data == nullptr)) return GC_ERR_INVALID_PARAMETER;
  return cam->fireRemoteEvent(eventId, data, size) ? GC_ERR_SUCCESS : GC_ERR_NOT_AVAILABLE;
}

VEXA_SIM_CONTROL int32_t SimCam_SetIncompleteEvery(const char* serial, uint32_t n) {
  std::shared_ptr<CameraModel> cam;
  if (GC_ERROR st = camera(serial, cam)) return st;
  cam->setIncompleteEvery(n);
  return GC_ERR_SUCCESS;
}

VEXA_SIM_CONTROL int32_t SimCam_InjectBufferFault(const char* serial, int32_t fault) {
  if (fault < SIMCAM_FAULT_FOREIGN_BUFFER || fault > SIMCAM_FAULT_OVERSIZED_INFO) return GC_ERR_INVALID_PARAMETER;
  std::shared_ptr<CameraModel> cam;
  if (GC_ERROR st = camera(serial, cam)) return st;
  cam->armBufferFault(static_cast<uint32_t>(fault));
  return GC_ERR_SUCCESS;
}

VEXA_SIM_CONTROL int32_t SimCam_GetDescriptionFolder(char* text, size_t* size) {
  if (size == nullptr) return GC_ERR_INVALID_PARAMETER;
  return copyTextOut(Producer::instance().fileFolder(), text, size);
}

VEXA_SIM_CONTROL int32_t SimCam_GetActionCounts(const char* serial, uint64_t* executed, uint64_t* pending) {
  std::shared_ptr<CameraModel> cam;
  if (GC_ERROR st = camera(serial, cam)) return st;
  uint64_t e = 0, w = 0;
  cam->actionCounts(e, w);
  if (executed != nullptr) *executed = e;
  if (pending != nullptr) *pending = w;
  return GC_ERR_SUCCESS;
}

VEXA_SIM_CONTROL int32_t SimCam_SetReportedSizeDelta(const char* function, int64_t delta) {
  Entry e;
  if (!entry(function, e)) return GC_ERR_INVALID_PARAMETER;
  CallInstrument::instance().setSizeDelta(e, delta);
  return GC_ERR_SUCCESS;
}

VEXA_SIM_CONTROL int32_t SimCam_SetEventInfo(int32_t infoCmd, uint64_t value, int enabled) {
  EventFaults& faults = EventFaults::instance();
  std::lock_guard<std::mutex> lock(faults.mutex);
  if (enabled != 0) faults.infoOverrides[static_cast<EVENT_INFO_CMD>(infoCmd)] = value;
  else faults.infoOverrides.erase(static_cast<EVENT_INFO_CMD>(infoCmd));
  return GC_ERR_SUCCESS;
}

VEXA_SIM_CONTROL uint64_t SimCam_GetUnregisteredWhileWaiting(void) {
  EventFaults& faults = EventFaults::instance();
  std::lock_guard<std::mutex> lock(faults.mutex);
  return faults.unregisteredWhileWaiting;
}

VEXA_SIM_CONTROL int32_t SimCam_SetEventKillIgnored(int ignored) {
  setEventKillIgnored(ignored != 0);
  return GC_ERR_SUCCESS;
}
