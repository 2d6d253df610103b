// The vendor extensions: GigE Vision IP configuration (kept for the next reset), forced IP
// (at once), device reset, action commands (immediate or queued on the camera's clock) and the
// log-system reset. Arguments are recorded by the call instrumentation.
#include <cstring>

#include "CallInstrument.h"
#include "CameraModel.h"
#include "GenTLStatus.h"
#include "SimTree.h"

using namespace vexasim;

namespace {

// Common entry check of the per-device functions: the handle, then the interface type, then the
// device id, the first failure deciding the status. cam may be used only after GC_ERR_SUCCESS; an
// unknown id leaves it null.
GC_ERROR gevDevice(IF_HANDLE hIface, const char* sDeviceID, std::shared_ptr<CameraModel>& cam) {
  std::shared_ptr<InterfaceModule> i;
  if (GC_ERROR st = lookup(hIface, i, "interface")) return st;
  if (!i->isGev()) return fail(GC_ERR_NOT_IMPLEMENTED, "not a GigE Vision interface");
  if (sDeviceID == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "sDeviceID is NULL");
  cam = i->findDevice(sDeviceID);
  return cam ? GC_ERR_SUCCESS : fail(GC_ERR_INVALID_ID, "unknown device %s", sDeviceID);
}

// Parses the three address texts; all three must be dotted IPv4 addresses.
GC_ERROR parseAddresses(const char* ip, const char* mask, const char* gw, uint32_t out[3]) {
  // The order fixes the layout of out: address, mask, gateway. Parsing stops at the first bad
  // text, when earlier entries may already be written, so callers use out only on success.
  const char* texts[3] = {ip, mask, gw};
  for (int k = 0; k < 3; ++k) {
    if (texts[k] == nullptr || !parseIPv4(texts[k], out[k])) {
      // A null text is replaced because passing a null pointer to %s is undefined.
      return fail(GC_ERR_INVALID_PARAMETER, "invalid address text '%s'", texts[k] != nullptr ? texts[k] : "(null)");
    }
  }
  return GC_ERR_SUCCESS;
}

// Serves both the immediate and the scheduled command; the immediate one passes scheduled as false
// and a time of 0. It succeeds even if no camera accepts the action, in which case a caller that
// asked for results gets a count of 0.
GC_ERROR issueAction(IF_HANDLE hIface, uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask,
                     bool scheduled, uint64_t actionTime, const char* broadcast, const char* special,
                     uint32_t timeout, uint32_t* pNum, GIGE_ACTION_COMMAND_RESULT* results) {
  std::shared_ptr<InterfaceModule> i;
  if (GC_ERROR st = lookup(hIface, i, "interface")) return st;
  if (!i->isGev()) return fail(GC_ERR_NOT_IMPLEMENTED, "not a GigE Vision interface");
  uint32_t bcast = 0;
  // The broadcast address is only checked for its form. Which cameras act is decided by the
  // interface's reachable list, the keys and mask, and the special address.
  if (broadcast == nullptr || !parseIPv4(broadcast, bcast)) return fail(GC_ERR_INVALID_PARAMETER, "invalid broadcast address");
  uint32_t unicast = 0;
  // A null or empty special address means every accepting camera is addressed, not just one.
  const bool toOne = special != nullptr && *special != 0;
  if (toOne && !parseIPv4(special, unicast)) return fail(GC_ERR_INVALID_PARAMETER, "invalid special address");
  // Results need a timeout other than 0 and both pointers. Otherwise the cameras still take the
  // action, but *pNum and results are left untouched.
  const bool acks = timeout != 0 && pNum != nullptr && results != nullptr;
  // *pNum carries the capacity of results on the way in and is overwritten with the number of
  // entries written at the end.
  const uint32_t capacity = acks ? *pNum : 0;
  uint32_t written = 0;
  for (const auto& cam : i->reachable()) {  // a broadcast needs no discovery first
    const uint32_t ip = cam->network().ip;
    if (!cam->acceptsAction(deviceKey, groupKey, groupMask)) continue;
    if (toOne && ip != unicast) continue;
    // Comes before the capacity test, so that a full result array limits only the report: with
    // three accepting, acknowledging cameras and room for two, all three act, two entries are
    // written and *pNum becomes 2.
    const uint32_t status = cam->takeAction(scheduled, actionTime);
    if (!acks || !cam->config().ack || written >= capacity) continue;
    GIGE_ACTION_COMMAND_RESULT& r = results[written++];
    // Zeroing first gives the address text its terminator, as strncpy below copies at most one
    // byte less than the field and adds none when it fills that length.
    std::memset(&r, 0, sizeof r);
    std::strncpy(r.szDeviceAddress, ipv4Text(ip).c_str(), sizeof r.szDeviceAddress - 1);
    r.status = status;
  }
  if (acks) *pNum = written;
  return GC_ERR_SUCCESS;
}

}  // namespace

GC_API IFIpConfiguration(IF_HANDLE hIface, const char* sDeviceID, uint32_t iMode,
                         const char* sIpAddress, const char* sSubnetMask,
                         const char* sDefaultGateway, const char* sUserID) {
  VEXA_SIM_ENTER(IFIpConfiguration, {"hIface", hIface}, {"sDeviceID", sDeviceID}, {"iMode", iMode},
                 {"sIpAddress", sIpAddress}, {"sSubnetMask", sSubnetMask},
                 {"sDefaultGateway", sDefaultGateway}, {"sUserID", sUserID});
  std::shared_ptr<CameraModel> cam;
  if (GC_ERROR st = gevDevice(hIface, sDeviceID, cam)) return st;
  // In binary the accepted modes run from 100 to 111: the bit of value 4 must be set, and the two
  // below it are free.
  if (iMode < 4 || iMode > 7) return fail(GC_ERR_INVALID_PARAMETER, "IP configuration mode %u", iMode);
  // Stored for the next reset; the addresses matter only with PersistentIP.
  uint32_t a[3] = {};
  const bool persistent = (iMode & CameraModel::kIpPersistent) != 0;
  if (persistent) {
    // Parsed before the first setter runs, so a bad address leaves the camera's stored
    // configuration as it was. Without the persistent bit the texts are not looked at and may be
    // null, and the persistent network stored earlier is kept.
    if (GC_ERROR st = parseAddresses(sIpAddress, sSubnetMask, sDefaultGateway, a)) return st;
    cam->setPersistentNetwork(a[0], a[1], a[2]);
  }
  cam->setIpConfig(iMode);
  // A null or empty user id keeps the camera's current one; it cannot be used to clear the name.
  if (sUserID != nullptr && *sUserID != 0) cam->setUserId(sUserID);
  return GC_ERR_SUCCESS;
}

GC_API IFForceIp(IF_HANDLE hIface, const char* sDeviceID, const char* sIpAddress,
                 const char* sSubnetMask, const char* sDefaultGateway) {
  VEXA_SIM_ENTER(IFForceIp, {"hIface", hIface}, {"sDeviceID", sDeviceID}, {"sIpAddress", sIpAddress},
                 {"sSubnetMask", sSubnetMask}, {"sDefaultGateway", sDefaultGateway});
  std::shared_ptr<CameraModel> cam;
  if (GC_ERROR st = gevDevice(hIface, sDeviceID, cam)) return st;
  // Needs no initial value: parseAddresses fills all three entries whenever it succeeds, and the
  // function returns otherwise.
  uint32_t a[3];
  if (GC_ERROR st = parseAddresses(sIpAddress, sSubnetMask, sDefaultGateway, a)) return st;
  cam->setNetwork(a[0], a[1], a[2]);
  return GC_ERR_SUCCESS;
}

GC_API IFResetDevice(IF_HANDLE hIface, const char* sDeviceID, uint32_t iMode) {
  VEXA_SIM_ENTER(IFResetDevice, {"hIface", hIface}, {"sDeviceID", sDeviceID}, {"iMode", iMode});
  std::shared_ptr<CameraModel> cam;
  if (GC_ERROR st = gevDevice(hIface, sDeviceID, cam)) return st;
  if (iMode != 1 && iMode != 2) return fail(GC_ERR_INVALID_PARAMETER, "reset mode %u", iMode);
  // Both modes restart the camera; they differ only in the flag, which is true for mode 2.
  cam->restart(iMode == 2);
  return GC_ERR_SUCCESS;
}

GC_API IFIssueActionCommand(IF_HANDLE hIface, uint32_t iDeviceKey, uint32_t iGroupKey,
                            uint32_t iGroupMask, const char* sBroadcastAddress,
                            const char* sSpecialAddress, uint32_t iTimeout,
                            uint32_t* piNumResults, GIGE_ACTION_COMMAND_RESULT* pResults) {
  // The count is read here, before issueAction overwrites it, so the recorded value is the
  // capacity the caller passed in; a null pointer is recorded as 0.
  VEXA_SIM_ENTER(IFIssueActionCommand, {"hIface", hIface}, {"iDeviceKey", iDeviceKey},
                 {"iGroupKey", iGroupKey}, {"iGroupMask", iGroupMask},
                 {"sBroadcastAddress", sBroadcastAddress}, {"sSpecialAddress", sSpecialAddress},
                 {"iTimeout", iTimeout}, {"iNumResults", piNumResults != nullptr ? *piNumResults : 0u},
                 {"pResults", pResults});
  return issueAction(hIface, iDeviceKey, iGroupKey, iGroupMask, false, 0, sBroadcastAddress, sSpecialAddress,
                     iTimeout, piNumResults, pResults);
}

GC_API IFIssueScheduledActionCommand(IF_HANDLE hIface, uint32_t iDeviceKey, uint32_t iGroupKey,
                                     uint32_t iGroupMask, uint64_t iActionTime,
                                     const char* sBroadcastAddress, const char* sSpecialAddress,
                                     uint32_t iTimeout, uint32_t* piNumResults,
                                     GIGE_ACTION_COMMAND_RESULT* pResults) {
  VEXA_SIM_ENTER(IFIssueScheduledActionCommand, {"hIface", hIface}, {"iDeviceKey", iDeviceKey},
                 {"iGroupKey", iGroupKey}, {"iGroupMask", iGroupMask}, {"iActionTime", iActionTime},
                 {"sBroadcastAddress", sBroadcastAddress}, {"sSpecialAddress", sSpecialAddress},
                 {"iTimeout", iTimeout}, {"iNumResults", piNumResults != nullptr ? *piNumResults : 0u},
                 {"pResults", pResults});
  return issueAction(hIface, iDeviceKey, iGroupKey, iGroupMask, true, iActionTime, sBroadcastAddress,
                     sSpecialAddress, iTimeout, piNumResults, pResults);
}

// Holds no log state to reset: the call passes through the instrumentation and succeeds, with or
// without GCInitLib before it.
GC_API RBInitLogSystem(void) {
  VEXA_SIM_ENTER(RBInitLogSystem);
  return GC_ERR_SUCCESS;
}
