/*
 * Loads a device's default user set and applies a checked feature file in passes. The two report
 * trouble differently: LoadDefaultUserSet is best effort and keeps the exceptions it catches from
 * its caller, whereas ApplyPasses turns returned errors into a throw. The feature queries here
 * only ask what the device implements and change nothing on it.
 */
#include "UserSetRestore.h"

#include <stdexcept>

#include "DebugTrace.h"
#include "FeatureControl.h"
#include "FeatureFile.h"
#include "QnException.h"
#include "Log.h"

bool __CanLoadDefaultUserSet(CFeatureControl& featureControl) {
  if (!featureControl.DoIsImplemented("UserSetSelector") || !featureControl.DoIsImplemented("UserSetLoad"))
    return false;
  std::vector<FEATURE_ENUM_ENTRY> vecEntries;
  featureControl.DoGetEnumDescription("UserSetSelector", vecEntries);
  // The name must match exactly, so "default" does not count.
  for (const FEATURE_ENUM_ENTRY& entry : vecEntries)
    if (std::string(entry.strSymbolic) == "Default") return true;
  return false;
}

void LoadDefaultUserSet(CFeatureControl* pRemote, const std::string& strDeviceID, bool bLogFailure) {
  const char* szDevID = strDeviceID.c_str();
  auto contain = [szDevID, bLogFailure](const char* szText) {
    if (bLogFailure) QN_LOG_ERROR(szDevID, "[%s]", szText);
    CDebugTrace::GetInstance()->Write(szText);
  };
  try {
    if (pRemote == nullptr) {
      // Logged even when bLogFailure is false. The throw ends in the handler below, so the caller
      // sees a normal return.
      QN_LOG_ERROR(szDevID, "[there is no valid feature control]");
      throw std::runtime_error("there is no valid feature control");
    }
    if (!__CanLoadDefaultUserSet(*pRemote)) return;
    const int64_t nDefault = pRemote->DoGetEnumEntryValue("UserSetSelector", "Default");
    // The selector must be set before the command, because UserSetLoad loads whichever set is
    // selected.
    pRemote->DoSetEnum("UserSetSelector", nDefault);
    pRemote->DoSendCommand("UserSetLoad");
  } catch (const std::exception& e) {
    contain(e.what());
  } catch (const GenICam::GenericException& e) {
    contain(e.GetDescription());
  }
}

bool HasRegisterStreaming(CFeatureControl& featureControl) {
  // A device that has only one of the two commands gives false.
  return featureControl.DoIsImplemented("DeviceRegistersStreamingStart") &&
         featureControl.DoIsImplemented("DeviceRegistersStreamingEnd");
}

void ApplyPasses(CCheckedFeatureFile& checked, int nPasses, bool bVerify, const std::string& strDeviceID,
                 const char* szFunction) {
  // Stops at the first pass that returns errors and joins them end to end. With nPasses 2, a first
  // pass without errors and "a", "b" from the second, the exception text is "ab"; with 0 nothing
  // is applied.
  for (int nPass = 0; nPass < nPasses; ++nPass) {
    const std::vector<std::string> vecErrors = checked.Apply(bVerify);
    if (vecErrors.empty()) continue;
    std::string strJoined;
    for (const std::string& strError : vecErrors) strJoined += strError;
    QN_LOG_ERROR(strDeviceID.c_str(), "[%s]", strJoined.c_str());
    QN_THROW(CUnexpectedError, strJoined, szFunction);
  }
}
