#pragma once
// One factory test: the producers named (string 101) with an optional configuration text,
// initialised; Uninit and the built-in string table afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "GenTLApi.h"
#include "NimbraException.h"
#include "QNFactory.h"
#include "SimCamControlLib.h"
#include "TList_Interface_vector.h"
#include "TList_vector.h"
#include "platform/StringTable.h"

class FactoryFixture : public ::testing::Test {
 public:
  static std::vector<std::string> Serials(const VexaCPP::TList_vector& list) {
    std::vector<std::string> vecSerials;
    for (std::size_t i = 0; i < list.size(); ++i) vecSerials.push_back(list[i].GetSN().c_str());
    return vecSerials;
  }

 protected:
  static CQNFactory& Factory() { return CQNFactory::GetInstance(); }

  // Initialises over these producers; an empty configuration keeps their default trees.
  void Start(const std::string& strConfig = "", const std::string& strProducers = "VexaSimCam.cti") {
    setenv("GENICAM_GENTL64_PATH", VEXA_CTI_DIR, 0);  // direct runs get what CTest sets
    if (strConfig.empty()) {
      unsetenv("VEXA_SIMCAM_CONFIG");
    } else {
      m_strConfigPath = std::string("/tmp/vexa-factory-") + std::to_string(getpid()) + ".cfg";
      std::ofstream(m_strConfigPath) << strConfig;
      setenv("VEXA_SIMCAM_CONFIG", m_strConfigPath.c_str(), 1);
    }
    vexa::platform::OverrideStringResource(101, strProducers);
    Factory().Init();
  }

  void TearDown() override {
    try {
      Factory().Uninit();
    } catch (const CNimbraException& e) {
      ADD_FAILURE() << "Uninit: " << e.what();
    }
    vexa::platform::ResetStringResources();
    unsetenv("VEXA_SIMCAM_CONFIG");
    if (!m_strConfigPath.empty()) std::remove(m_strConfigPath.c_str());
  }

  VexaCPP::TList_vector Update(std::uint32_t nTimeout = 500) {
    VexaCPP::TList_vector list;
    Factory().UpdateAllDeviceList(nTimeout, list);
    return list;
  }

  // The public code of what the call throws; 0 when it succeeds.
  static int CodeOf(const std::function<void()>& call, std::string* pText = nullptr) {
    try {
      call();
    } catch (const CNimbraException& e) {
      // Plain texts come as "{text}".
      std::string strText = e.what();
      if (strText.size() >= 2 && strText.front() == '{' && strText.back() == '}')
        strText = strText.substr(1, strText.size() - 2);
      if (pText != nullptr) *pText = strText;
      return e.GetErrorCode();
    }
    return 0;
  }

 private:
  std::string m_strConfigPath;
};

// The GigE Vision camera line of a configuration, with extra keys.
inline std::string GevCamera(const std::string& strId, const std::string& strSerial,
                             const std::string& strMac, const std::string& strIP,
                             const std::string& strExtra = "") {
  return "device id=" + strId + " interfaces=NIC0 serial=" + strSerial + " user=U" + strSerial +
         " mac=" + strMac + " ip=" + strIP + " mask=255.255.255.0 gateway=10.0.0.254 " + strExtra +
         "\n";
}

inline const char* kOneNic =
    "system tltype=GEV\n"
    "interface id=NIC0 display=\"Front\" mac=00-0C-29-00-00-01 ip=10.0.0.1 mask=255.255.255.0 "
    "gateway=10.0.0.254\n";
