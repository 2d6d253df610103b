#pragma once
// The factory over chosen simulated producers, with the test control of the GigE Vision one.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FactoryFixture.h"

class GigEToolsFixture : public FactoryFixture {
 protected:
  void SetUp() override {
    m_pSim = std::make_unique<SimCamControlLib>(std::string(VEXA_CTI_DIR) + "/VexaSimCam.cti");
    m_pSim->Reset();
  }
  void TearDown() override {
    FactoryFixture::TearDown();
    m_pSim->Reset();
  }
  const SimCamControlLib& Sim() const { return *m_pSim; }
  // One argument of the producer's last call of the function, as it recorded it.
  std::string LastArg(const char* szFunction, const std::string& strName) const {
    const std::string strArgs = ";" + m_pSim->LastArgs(szFunction) + ";";
    const std::size_t nAt = strArgs.find(";" + strName + "=");
    if (nAt == std::string::npos) return "(none)";
    const std::size_t nStart = nAt + strName.size() + 2;
    return strArgs.substr(nStart, strArgs.find(';', nStart) - nStart);
  }

 private:
  std::unique_ptr<SimCamControlLib> m_pSim;
};
