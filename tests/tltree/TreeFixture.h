// A registry over the simulated producers, with helpers to walk and refresh the module tree.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Device.h"
#include "GevInterface.h"
#include "SimControl.h"
#include "TL.h"
#include "TLManager.h"
#include "TraceCapture.h"

inline const std::vector<std::string>& AllProducers() {
  static const std::vector<std::string> s_files = {"VexaSimCam.cti", "VexaSimCam2.cti", "VexaSimCam3.cti",
                                                   "VexaSimCam4.cti", "VexaSimCamNoExt.cti"};
  return s_files;
}

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& strFile : AllProducers()) SimControl::Of(strFile).Reset();
  }
  void TearDown() override {
    CTLManager::GetInstance()->Uninit();
    for (const auto& strFile : AllProducers()) SimControl::Of(strFile).Reset();
  }

  static CTLManager& Registry() { return *CTLManager::GetInstance(); }
  static SimControl& Sim(const std::string& strFile) { return SimControl::Of(strFile); }

  // Initialises the registry and refreshes every interface and device list once.
  void InitAndDiscover(const std::vector<std::string>& vecFiles = AllProducers()) {
    Registry().DoInit(vecFiles);
    Discover();
  }
  static void Discover() {
    for (const auto& pTL : Registry().GetTLList()) {
      bool bChanged = false;
      pTL->DoUpdateInterfaceList(0, &bChanged);
      for (const auto& pInterface : pTL->GetInterfaceList()) pInterface->DoUpdateDeviceList(100, &bChanged);
    }
  }
  // The system module whose producer's system ID reports this TL type (first one).
  static std::shared_ptr<CTL> TLOfType(const std::string& strType) {
    for (const auto& pTL : Registry().GetTLList()) {
      if (pTL->GetTLInfo().strTLType == strType) return pTL;
    }
    return {};
  }
  static std::shared_ptr<CInterface> InterfaceByID(const std::string& strID) {
    for (const auto& pTL : Registry().GetTLList()) {
      for (const auto& p : pTL->GetInterfaceList()) {
        if (p->GetInterfaceInfo().strInterfaceID == strID) return p;
      }
    }
    return {};
  }
  static std::shared_ptr<CDevice> DeviceByID(const std::shared_ptr<CInterface>& pInterface, const std::string& strID) {
    if (!pInterface) return {};
    for (const auto& p : pInterface->GetDeviceList()) {
      if (p->GetDeviceInfo().strDeviceID == strID) return p;
    }
    return {};
  }
  static std::shared_ptr<CDevice> DeviceByID(const std::string& strInterfaceID, const std::string& strID) {
    return DeviceByID(InterfaceByID(strInterfaceID), strID);
  }
};
