#pragma once
// Test control of one loaded simulated producer file, found on its own library handle.
#include <dlfcn.h>

#include <string>

#include "SimCamControlLib.h"

class SimCam : public SimCamControlLib {
 public:
  explicit SimCam(const std::string& strFile)
      : SimCamControlLib(std::string(VEXA_CTI_DIR) + "/" + strFile, RTLD_NOW | RTLD_NOLOAD) {}

  uint64_t CallCount(const char* szFunction) const { return GetCallCount(szFunction); }
  // The value of one argument of the last call, as text; empty when there was none.
  std::string LastArg(const char* szFunction, const std::string& strName) const {
    const std::string strArgs = ";" + LastArgs(szFunction) + ";";
    const size_t nPos = strArgs.find(";" + strName + "=");
    if (nPos == std::string::npos) return {};
    const size_t nBegin = nPos + strName.size() + 2;
    return strArgs.substr(nBegin, strArgs.find(';', nBegin) - nBegin);
  }
};
