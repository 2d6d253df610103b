// Typed access to the test control of one simulated producer file, through that file's own
// library handle (each producer file is an instance of its own). Every control function is
// resolved once, when the object is made; the wrappers return the producer's raw statuses.
// Not copyable; the handle is released on destruction. Callable from any thread, as the
// control functions are.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "SimCamControl.h"

class SimCamControlLib {
 public:
  // Opens the producer file at strPath with the dlopen flags (add RTLD_NOLOAD to require a file
  // that is already loaded). Throws std::runtime_error when the file or a function is missing.
  explicit SimCamControlLib(const std::string& strPath, int nFlags = RTLD_NOW | RTLD_LOCAL)
      : m_hLib(dlopen(strPath.c_str(), nFlags)) {
    if (m_hLib == nullptr) throw std::runtime_error("cannot load " + strPath);
    try {
      Resolve();
    } catch (...) {
      dlclose(m_hLib);
      throw;
    }
  }
  ~SimCamControlLib() { dlclose(m_hLib); }
  SimCamControlLib(const SimCamControlLib&) = delete;
  SimCamControlLib& operator=(const SimCamControlLib&) = delete;

  // Any export of the producer file (GenTL functions too); nullptr when absent.
  void* Symbol(const char* szName) const { return dlsym(m_hLib, szName); }

  int32_t Reset() const { return m_reset(); }
  int32_t InjectStatus(const char* szFunction, uint32_t nth, int32_t nStatus, uint32_t nRepeat = 1) const {
    return m_inject(szFunction, nth, nStatus, nRepeat);
  }
  int32_t SetEntryPointEnabled(const char* szFunction, bool bEnabled) const {
    return m_enable(szFunction, bEnabled ? 1 : 0);
  }
  int32_t SetDelay(const char* szFunction, uint32_t nMilliseconds) const { return m_delay(szFunction, nMilliseconds); }
  uint64_t GetCallCount(const char* szFunction) const { return m_count(szFunction); }
  int32_t GetLastArgs(const char* szFunction, char* pText, size_t* pnSize) const {
    return m_lastArgs(szFunction, pText, pnSize);
  }
  // The arguments of the last call as text; empty when the producer refuses.
  std::string LastArgs(const char* szFunction) const {
    char text[2048] = {};
    size_t nSize = sizeof(text);
    return GetLastArgs(szFunction, text, &nSize) == 0 ? std::string(text) : std::string();
  }
  int32_t SetDeviceOffline(const char* szSerial, bool bOffline) const { return m_offline(szSerial, bOffline ? 1 : 0); }
  int32_t FireRemoteEvent(const char* szSerial, uint64_t nEventID, const void* pData, size_t nSize) const {
    return m_fire(szSerial, nEventID, pData, nSize);
  }
  int32_t SetIncompleteEvery(const char* szSerial, uint32_t n) const { return m_incomplete(szSerial, n); }
  int32_t GetDescriptionFolder(char* pText, size_t* pnSize) const { return m_folder(pText, pnSize); }
  // The fault switches of the event functions, resolved when first used.
  int32_t SetReportedSizeDelta(const char* szFunction, int64_t nDelta) const {
    return Sym<PSimCam_SetReportedSizeDelta>("SimCam_SetReportedSizeDelta")(szFunction, nDelta);
  }
  int32_t SetEventInfo(int32_t nInfoCmd, uint64_t nValue, bool bEnabled) const {
    return Sym<PSimCam_SetEventInfo>("SimCam_SetEventInfo")(nInfoCmd, nValue, bEnabled ? 1 : 0);
  }
  uint64_t GetUnregisteredWhileWaiting() const {
    return Sym<PSimCam_GetUnregisteredWhileWaiting>("SimCam_GetUnregisteredWhileWaiting")();
  }

 private:
  void Resolve() {
    m_reset = Sym<PSimCam_Reset>("SimCam_Reset");
    m_inject = Sym<PSimCam_InjectStatus>("SimCam_InjectStatus");
    m_enable = Sym<PSimCam_SetEntryPointEnabled>("SimCam_SetEntryPointEnabled");
    m_delay = Sym<PSimCam_SetDelay>("SimCam_SetDelay");
    m_count = Sym<PSimCam_GetCallCount>("SimCam_GetCallCount");
    m_lastArgs = Sym<PSimCam_GetLastArgs>("SimCam_GetLastArgs");
    m_offline = Sym<PSimCam_SetDeviceOffline>("SimCam_SetDeviceOffline");
    m_fire = Sym<PSimCam_FireRemoteEvent>("SimCam_FireRemoteEvent");
    m_incomplete = Sym<PSimCam_SetIncompleteEvery>("SimCam_SetIncompleteEvery");
    m_folder = Sym<PSimCam_GetDescriptionFolder>("SimCam_GetDescriptionFolder");
  }
  template <typename T>
  T Sym(const char* szName) const {
    auto p = reinterpret_cast<T>(Symbol(szName));
    if (p == nullptr) throw std::runtime_error(std::string("missing ") + szName);
    return p;
  }

  void* m_hLib;
  PSimCam_Reset m_reset = nullptr;
  PSimCam_InjectStatus m_inject = nullptr;
  PSimCam_SetEntryPointEnabled m_enable = nullptr;
  PSimCam_SetDelay m_delay = nullptr;
  PSimCam_GetCallCount m_count = nullptr;
  PSimCam_GetLastArgs m_lastArgs = nullptr;
  PSimCam_SetDeviceOffline m_offline = nullptr;
  PSimCam_FireRemoteEvent m_fire = nullptr;
  PSimCam_SetIncompleteEvery m_incomplete = nullptr;
  PSimCam_GetDescriptionFolder m_folder = nullptr;
};
