#pragma once
// Test control of one loaded simulated producer file, found on its own library handle.
#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "SimCamControl.h"

class SimCam {
 public:
  explicit SimCam(const std::string& strFile) {
    const std::string strPath = std::string(VEXA_CTI_DIR) + "/" + strFile;
    m_hLib = dlopen(strPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (m_hLib == nullptr) throw std::runtime_error("producer not loaded: " + strPath);
  }
  ~SimCam() { dlclose(m_hLib); }
  SimCam(const SimCam&) = delete;
  SimCam& operator=(const SimCam&) = delete;

  void Reset() { Fn<PSimCam_Reset>("SimCam_Reset")(); }
  void InjectStatus(const char* szFunction, uint32_t nth, int32_t status, uint32_t repeat) {
    Fn<PSimCam_InjectStatus>("SimCam_InjectStatus")(szFunction, nth, status, repeat);
  }
  void SetDelay(const char* szFunction, uint32_t ms) { Fn<PSimCam_SetDelay>("SimCam_SetDelay")(szFunction, ms); }
  void SetDeviceOffline(const char* szSerial, bool bOffline) {
    Fn<PSimCam_SetDeviceOffline>("SimCam_SetDeviceOffline")(szSerial, bOffline ? 1 : 0);
  }
  uint64_t CallCount(const char* szFunction) { return Fn<PSimCam_GetCallCount>("SimCam_GetCallCount")(szFunction); }
  // The value of one argument of the last call, as text; empty when there was none.
  std::string LastArg(const char* szFunction, const std::string& strName) {
    char text[2048] = {};
    size_t size = sizeof text;
    if (Fn<PSimCam_GetLastArgs>("SimCam_GetLastArgs")(szFunction, text, &size) != 0) return {};
    const std::string strArgs = ";" + std::string(text) + ";";
    const size_t nPos = strArgs.find(";" + strName + "=");
    if (nPos == std::string::npos) return {};
    const size_t nBegin = nPos + strName.size() + 2;
    return strArgs.substr(nBegin, strArgs.find(';', nBegin) - nBegin);
  }

 private:
  template <class P>
  P Fn(const char* szName) {
    auto p = reinterpret_cast<P>(dlsym(m_hLib, szName));
    if (p == nullptr) throw std::runtime_error(std::string("missing ") + szName);
    return p;
  }
  void* m_hLib;
};
