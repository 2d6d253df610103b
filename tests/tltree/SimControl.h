// Test control of one simulated producer file, found by its own handle. The file stays
// loaded for the whole test program, so its state survives the registry's load and unload.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "SimCamControl.h"

class SimControl {
 public:
  // The control of a producer file of the test folder; loads it on first use.
  static SimControl& Of(const std::string& strFile) {
    // Direct runs of the program get what CTest sets.
    setenv("GENICAM_GENTL64_PATH", VEXA_CTI_DIR, 0);
    setenv("VEXA_SIMCAM_CONFIG", VEXA_SIMCAM_CONFIG_FILE, 0);
    static std::map<std::string, std::unique_ptr<SimControl>> s_controls;
    std::unique_ptr<SimControl>& p = s_controls[strFile];
    if (!p) p.reset(new SimControl(std::string(VEXA_CTI_DIR) + "/" + strFile));
    return *p;
  }

  void Reset() { m_reset(); }
  void Inject(const char* szFunction, uint32_t nth, int32_t nStatus, uint32_t nRepeat = 1) {
    ASSERT_EQ(m_inject(szFunction, nth, nStatus, nRepeat), 0) << szFunction;
  }
  void SetEnabled(const char* szFunction, bool bEnabled) { m_enable(szFunction, bEnabled ? 1 : 0); }
  uint64_t Count(const char* szFunction) { return m_count(szFunction); }
  std::string LastArgs(const char* szFunction) {
    char text[1024] = {};
    size_t nSize = sizeof(text);
    return m_lastArgs(szFunction, text, &nSize) == 0 ? std::string(text) : std::string();
  }
  void SetOffline(const char* szSerial, bool bOffline) { ASSERT_EQ(m_offline(szSerial, bOffline ? 1 : 0), 0); }
  int32_t FireRemoteEvent(const char* szSerial, uint64_t nEventID, const void* pData, size_t nSize) {
    return m_fire(szSerial, nEventID, pData, nSize);
  }

 private:
  explicit SimControl(const std::string& strPath) {
    m_lib = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_lib == nullptr) throw std::runtime_error("cannot load " + strPath);
    m_reset = Sym<PSimCam_Reset>("SimCam_Reset");
    m_inject = Sym<PSimCam_InjectStatus>("SimCam_InjectStatus");
    m_enable = Sym<PSimCam_SetEntryPointEnabled>("SimCam_SetEntryPointEnabled");
    m_count = Sym<PSimCam_GetCallCount>("SimCam_GetCallCount");
    m_lastArgs = Sym<PSimCam_GetLastArgs>("SimCam_GetLastArgs");
    m_offline = Sym<PSimCam_SetDeviceOffline>("SimCam_SetDeviceOffline");
    m_fire = Sym<PSimCam_FireRemoteEvent>("SimCam_FireRemoteEvent");
  }
  template <typename T>
  T Sym(const char* szName) {
    auto p = reinterpret_cast<T>(dlsym(m_lib, szName));
    if (p == nullptr) throw std::runtime_error(std::string("missing ") + szName);
    return p;
  }

  void* m_lib = nullptr;
  PSimCam_Reset m_reset = nullptr;
  PSimCam_InjectStatus m_inject = nullptr;
  PSimCam_SetEntryPointEnabled m_enable = nullptr;
  PSimCam_GetCallCount m_count = nullptr;
  PSimCam_GetLastArgs m_lastArgs = nullptr;
  PSimCam_SetDeviceOffline m_offline = nullptr;
  PSimCam_FireRemoteEvent m_fire = nullptr;
};
