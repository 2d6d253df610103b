// Test control of one simulated producer file, found by its own handle. The file stays
// loaded for the whole test program, so its state survives the registry's load and unload.
// The test program defines VEXA_CTI_DIR and VEXA_SIMCAM_CONFIG_FILE.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "SimCamControlLib.h"

class SimControl : public SimCamControlLib {
 public:
  // The control of a producer file of the test folder; loads it on first use.
  static SimControl& Of(const std::string& strFile) {
    // Direct runs of the program get what CTest sets.
    setenv("GENICAM_GENTL64_PATH", VEXA_CTI_DIR, 0);
    setenv("VEXA_SIMCAM_CONFIG", VEXA_SIMCAM_CONFIG_FILE, 0);
    // Never destroyed: the files must not be unloaded while the program exits.
    static auto* s_pControls = new std::map<std::string, std::unique_ptr<SimControl>>;
    std::unique_ptr<SimControl>& p = (*s_pControls)[strFile];
    if (!p) p.reset(new SimControl(std::string(VEXA_CTI_DIR) + "/" + strFile));
    return *p;
  }

  void Inject(const char* szFunction, uint32_t nth, int32_t nStatus, uint32_t nRepeat = 1) {
    ASSERT_EQ(InjectStatus(szFunction, nth, nStatus, nRepeat), 0) << szFunction;
  }
  void SetEnabled(const char* szFunction, bool bEnabled) { SetEntryPointEnabled(szFunction, bEnabled); }
  uint64_t Count(const char* szFunction) { return GetCallCount(szFunction); }
  void SetOffline(const char* szSerial, bool bOffline) { ASSERT_EQ(SetDeviceOffline(szSerial, bOffline), 0); }

 private:
  explicit SimControl(const std::string& strPath) : SimCamControlLib(strPath) {}
};
