#pragma once
// The producer registry opened once per test program on the simulated producers, and ways
// to find its modules.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Device.h"
#include "GcFactory.h"
#include "GevInterface.h"
#include "Interface.h"
#include "TL.h"
#include "TLManager.h"

class RegistryEnvironment : public ::testing::Environment {
 public:
  // strConfig: the producers' configuration file (read at their initialisation); empty for
  // their default trees.
  explicit RegistryEnvironment(std::vector<std::string> vecFiles, std::string strConfig = {})
      : m_vecFiles(std::move(vecFiles)), m_strConfig(std::move(strConfig)) {}
  void SetUp() override {
    if (m_strConfig.empty()) {
      unsetenv("VEXA_SIMCAM_CONFIG");
    } else {
      setenv("VEXA_SIMCAM_CONFIG", m_strConfig.c_str(), 1);
    }
    CTLManager::GetInstance()->DoInit(m_vecFiles);
  }
  void TearDown() override { CTLManager::GetInstance()->Uninit(); }

 private:
  std::vector<std::string> m_vecFiles;
  std::string m_strConfig;
};

inline std::shared_ptr<CTL> FindTL(const std::string& strFile) {
  for (const auto& pTL : CTLManager::GetInstance()->GetTLList()) {
    if (pTL->GetTLInfo().strName == strFile) return pTL;
  }
  return {};
}

inline std::vector<std::shared_ptr<CTL>> FindTLs(const std::vector<std::string>& vecFiles) {
  std::vector<std::shared_ptr<CTL>> vec;
  for (const auto& strFile : vecFiles) vec.push_back(FindTL(strFile));
  return vec;
}

inline std::shared_ptr<CInterface> FindInterface(const std::string& strFile, const std::string& strID) {
  if (auto pTL = FindTL(strFile)) {
    for (const auto& p : pTL->GetInterfaceList()) {
      if (p->GetInterfaceInfo().strInterfaceID == strID) return p;
    }
  }
  return {};
}

inline std::vector<std::string> Serials(const std::shared_ptr<CInterface>& pInterface) {
  std::vector<std::string> vec;
  if (!pInterface) return vec;
  for (const auto& pDevice : pInterface->GetDeviceList()) vec.push_back(pDevice->GetCommonDeviceInfo().strSerialNumber);
  std::sort(vec.begin(), vec.end());
  return vec;
}

inline std::string HexPointer(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
  return text;
}
