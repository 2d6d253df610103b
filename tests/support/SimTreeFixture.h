#pragma once
// Cameras of the simulated producer in a tree of one test's own: the configuration written to a
// file of this process, the factory initialised over it and the devices listed; all undone after.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "NimbraException.h"
#include "QNFactory.h"
#include "SimCamControlLib.h"
#include "TList_vector.h"

class SimTreeFixture : public ::testing::Test {
 protected:
  static CQNFactory& Factory() { return CQNFactory::GetInstance(); }
  static SimCamControlLib& Sim() {
    // Never destroyed: the producer must not be unloaded while the program exits.
    static SimCamControlLib* s_pSim = new SimCamControlLib(std::string(VEXA_CTI_DIR) + "/VexaSimCam.cti");
    return *s_pSim;
  }

  // szName keeps the files of test programs running side by side apart.
  void StartTree(const char* szName, const char* szConfig) {
    m_strConfigPath = std::string("/tmp/vexa-") + szName + "-" + std::to_string(getpid()) + ".cfg";
    std::ofstream(m_strConfigPath) << szConfig;
    setenv("VEXA_SIMCAM_CONFIG", m_strConfigPath.c_str(), 1);
    Sim().Reset();
    Factory().Init();
    Update();
  }
  void StopTree() {
    try {
      Factory().Uninit();
    } catch (const CNimbraException& e) {
      ADD_FAILURE() << "Uninit: " << e.what();
    }
    Sim().Reset();
    unsetenv("VEXA_SIMCAM_CONFIG");
    std::remove(m_strConfigPath.c_str());
  }

  void Update() {
    VexaCPP::TList_vector list;
    Factory().UpdateAllDeviceList(200, list);
  }

  std::string m_strConfigPath;
};
