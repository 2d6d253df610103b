#pragma once
// The factory over chosen simulated producers, with the test control of the GigE Vision one.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FactoryFixture.h"

// Five cameras answering: three on the first card, two on the second.
inline const std::string kTwoCards =
    "[VexaSimCam.cti]\n"
    "system tltype=GEV\n"
    "interface id=NIC0 mac=00-0C-29-00-00-01 ip=10.0.0.1 mask=255.255.255.0 gateway=10.0.0.254\n"
    "interface id=NIC1 mac=00-0C-29-00-00-02 ip=10.0.1.1 mask=255.255.255.0 gateway=10.0.1.254\n"
    "device id=A interfaces=NIC0 serial=SA mac=00-1A-2B-00-01-01 ip=10.0.0.11 ack_status=1\n"
    "device id=B interfaces=NIC0 serial=SB mac=00-1A-2B-00-01-02 ip=10.0.0.12 ack_status=2\n"
    "device id=C interfaces=NIC0 serial=SC mac=00-1A-2B-00-01-03 ip=10.0.0.13 ack_status=3\n"
    "device id=D interfaces=NIC1 serial=SD mac=00-1A-2B-00-01-04 ip=10.0.1.21 ack_status=4\n"
    "device id=E interfaces=NIC1 serial=SE mac=00-1A-2B-00-01-05 ip=10.0.1.22 ack_status=5\n";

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
