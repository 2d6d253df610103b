// One open device of the simulated producer, reached through the producer's own functions:
// system, interface, device, remote port and the remote node map. The producer's test control
// steers it (offline, remote events, injected statuses, call counts).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "CtiRetrival.h"
#include "GenTLErrrorCodeVerifier.h"
#include "GenTLLib.h"
#include "SimCamControlLib.h"
#include "XMLAnalyzer.h"

// Waits (bounded) for a condition that another thread makes true.
inline bool WaitFor(const std::function<bool()>& condition, int nMaxMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMaxMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The producer's control under the names these tests use.
class SimControl : public SimCamControlLib {
 public:
  using SimCamControlLib::SimCamControlLib;

  int32_t Inject(const char* szFunction, uint32_t nth, int32_t nStatus, uint32_t nRepeat = 1) {
    return InjectStatus(szFunction, nth, nStatus, nRepeat);
  }
  void SetEnabled(const char* szFunction, bool bEnabled) { SetEntryPointEnabled(szFunction, bEnabled); }
  uint64_t Count(const char* szFunction) { return GetCallCount(szFunction); }
  int32_t SetOffline(const char* szSerial, bool bOffline) { return SetDeviceOffline(szSerial, bOffline); }
  int32_t Fire(const char* szSerial, uint64_t nEventID, const void* pData, size_t nSize) {
    return FireRemoteEvent(szSerial, nEventID, pData, nSize);
  }
};

// GEV-DEV0 (serial VX0001) of VexaSimCam.cti, opened with control access.
class SimDevice : public ::testing::Test {
 protected:
  static constexpr const char* kSerial = "VX0001";
  static constexpr const char* kDeviceID = "VX-500G (VX0001)";

  void SetUp() override {
    const std::string strPath = CCtiRetrival::RetrieveCtiFiles({"VexaSimCam.cti"}).at(0);
    m_pControl = std::make_unique<SimControl>(strPath);
    m_pControl->Reset();
    m_pLib = std::make_unique<CGenTLLib>(strPath);
    Check(m_pLib->GCInitLib());
    Check(m_pLib->TLOpen(&m_hTL));
    bool8_t bChanged = 0;
    Check(m_pLib->TLUpdateInterfaceList(m_hTL, &bChanged, 0));
    Check(m_pLib->TLOpenInterface(m_hTL, "GEV-IF0", &m_hIF));
    Check(m_pLib->IFUpdateDeviceList(m_hIF, &bChanged, 100));
    Check(m_pLib->IFOpenDevice(m_hIF, "GEV-DEV0", DEVICE_ACCESS_CONTROL, &m_hDevice));
    Check(m_pLib->DevGetPort(m_hDevice, &m_hPort));
    m_pRemote = std::make_unique<CXMLAnalyzer>(m_pLib.get());
    m_pRemote->LoadXMLFromPortHandle(m_hPort);
  }
  void TearDown() override {
    m_pRemote.reset();
    if (m_hDevice != nullptr) m_pLib->DevClose(m_hDevice);
    m_pLib->IFClose(m_hIF);
    m_pLib->TLClose(m_hTL);
    m_pLib->GCCloseLib();
    m_pControl->SetOffline(kSerial, false);
    m_pControl->Reset();
    m_pLib.reset();
    m_pControl.reset();
  }
  void Check(GC_ERROR nStatus) { GENTL_THROW_IF_FAILED(nStatus, m_pLib.get(), "SimDevice"); }
  SimControl& Sim() { return *m_pControl; }

  std::unique_ptr<SimControl> m_pControl;
  std::unique_ptr<CGenTLLib> m_pLib;
  TL_HANDLE m_hTL = nullptr;
  IF_HANDLE m_hIF = nullptr;
  DEV_HANDLE m_hDevice = nullptr;
  PORT_HANDLE m_hPort = nullptr;
  std::unique_ptr<CXMLAnalyzer> m_pRemote;
};
