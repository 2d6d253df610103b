#pragma once
// Module objects without a producer behind them, for the scheduling and merge logic.
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <GenApi/GenApi.h>

#include "FeatureControl.h"
#include "GevInterface.h"
#include "TL.h"
#include "platform/Clock.h"

// A system module whose refresh reports a fixed change after an optional pause.
class FakeTL : public CTL {
 public:
  explicit FakeTL(bool bChanged = false, uint32_t nPauseMs = 0)
      : CTL(nullptr, GENTL_TL_INFO()), m_bChanged(bChanged), m_nPauseMs(nPauseMs) {}
  void DoUpdateInterfaceList(uint64_t nTimeoutMs, bool* pbChanged) override {
    m_nLastTimeout = nTimeoutMs;
    if (m_nPauseMs != 0) vexa::platform::SleepMilliseconds(m_nPauseMs);
    ++m_nUpdates;
    if (m_throw) m_throw();
    *pbChanged = m_bChanged;
  }
  std::atomic<int> m_nUpdates{0};
  std::atomic<uint64_t> m_nLastTimeout{~0ull};
  std::function<void()> m_throw;  // set before the update: the refresh fails with it, unfinished

 private:
  bool m_bChanged;
  uint32_t m_nPauseMs;
};

// An interface node map over memory: the stop command writes 1 at address 0 (counted), the
// search mode lives at address 4 and offers only "LimitedBroadcast" (value 1).
class FakeInterfaceNodeMap : public GenApi::IPort {
 public:
  explicit FakeInterfaceNodeMap(bool bWithSearchFeatures) {
    const std::string strNodes = bWithSearchFeatures ? kSearchNodes : "";
    try {
      m_ref._LoadXMLFromString(GenApi::gcstring(Wrap(strNodes)));
      m_ref._Connect(this, "Device");
    } catch (const GenICam::GenericException& e) {
      throw std::runtime_error(e.what());  // readable in the test's failure
    }
  }
  void Read(void* pBuffer, int64_t nAddress, int64_t nLength) override {
    std::memcpy(pBuffer, m_memory + nAddress, static_cast<size_t>(nLength));
  }
  void Write(const void* pBuffer, int64_t nAddress, int64_t nLength) override {
    if (nAddress == 0 && m_bRefuseStop) throw GenICam::RuntimeException("stop refused", "FakeModules.h", 1);
    if (nAddress == 0) ++m_nStops;
    std::memcpy(m_memory + nAddress, pBuffer, static_cast<size_t>(nLength));
  }
  GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
  GenApi::CNodeMapRef* GetNodeMap() { return &m_ref; }

  std::atomic<int> m_nStops{0};
  std::atomic<bool> m_bRefuseStop{false};

 private:
  static std::string Wrap(const std::string& strNodes) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<RegisterDescription ModelName=\"FAKEIF\" VendorName=\"Vexa\" StandardNameSpace=\"None\" "
           "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" "
           "MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"6B1E2C4A-0000-4000-8000-0000000000D1\" "
           "VersionGuid=\"6B1E2C4A-0000-4000-8000-0000000000D2\" "
           "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n"
           "<Category Name=\"Root\" NameSpace=\"Standard\"><pFeature>Marker</pFeature></Category>\n"
           "<Integer Name=\"Marker\"><Value>0</Value></Integer><Port Name=\"Device\"/>\n" +
           strNodes + "\n</RegisterDescription>\n";
  }
  static constexpr const char* kSearchNodes =
      "<Command Name=\"DeviceStopUpdateList\"><pValue>StopReg</pValue><CommandValue>1</CommandValue></Command>"
      "<IntReg Name=\"StopReg\"><Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>"
      "<Enumeration Name=\"DeviceUpdateListMode\"><EnumEntry Name=\"LimitedBroadcast\"><Value>1</Value></EnumEntry>"
      "<pValue>ModeReg</pValue></Enumeration>"
      "<IntReg Name=\"ModeReg\"><Address>0x4</Address><Length>4</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>";

  uint8_t m_memory[16] = {};
  GenApi::CNodeMapRef m_ref{"Device"};
};

// A GigE Vision interface whose device search and action command are scripted.
class FakeInterface : public CGevInterface {
 public:
  using IssueFn = std::function<void(uint32_t* pnResults, S_GIGE_ACTION_COMMAND_RESULT* pResults)>;

  explicit FakeInterface(bool bOpen = true, uint32_t nSearchMs = 0, bool bChanged = false)
      : CGevInterface(nullptr, nullptr, nullptr, GENTL_INTERFACE_INFO()),
        m_bOpen(bOpen), m_nSearchMs(nSearchMs), m_bChanged(bChanged) {}

  ~FakeInterface() override { _SetFeatureControl(nullptr); }  // before the node map goes

  // Gives the interface a node map, with or without the stop command and the search mode.
  FakeInterfaceNodeMap& AddNodeMap(bool bWithSearchFeatures) {
    m_pNodeMap = std::make_unique<FakeInterfaceNodeMap>(bWithSearchFeatures);
    _SetFeatureControl(std::make_unique<CFeatureControl>(m_pNodeMap->GetNodeMap(), "fake"));
    return *m_pNodeMap;
  }
  void SetDisplayName(const std::string& strName) {
    GENTL_INTERFACE_INFO info;
    info.strDisplayName = strName;
    UpdateInterfaceInfo(info);
  }

  bool IsOpen() override { return m_bOpen; }
  void DoUpdateDeviceList(uint64_t, bool* pbChanged) override {
    *pbChanged = false;
    m_bLastUpdateSearched = false;
    if (!m_bOpen) return;
    if (m_nSearchMs != 0) vexa::platform::SleepMilliseconds(m_nSearchMs);
    *pbChanged = m_bChanged;
    m_bLastUpdateSearched = true;
    m_bSearchEnded = true;
  }
  void DoIssueActionCommand(const GIGE_ACTION_COMMAND_PARAM* pParam, uint32_t* pnResults,
                            S_GIGE_ACTION_COMMAND_RESULT* pResults, bool bScheduled) override {
    ++m_nIssued;
    m_bLastScheduled = bScheduled;
    m_bGotResults = pnResults != nullptr && pResults != nullptr;
    m_nLastCapacity = pnResults != nullptr ? *pnResults : 0;
    m_nLastActionTime = pParam->nActionTime;
    if (m_issue) m_issue(pnResults, pResults);
  }

  std::atomic<bool> m_bOpen;
  std::atomic<bool> m_bSearchEnded{false};
  std::atomic<int> m_nIssued{0};
  bool m_bLastScheduled = false;
  bool m_bGotResults = false;
  uint32_t m_nLastCapacity = 0;
  uint64_t m_nLastActionTime = 0;
  IssueFn m_issue;

 private:
  std::unique_ptr<FakeInterfaceNodeMap> m_pNodeMap;
  uint32_t m_nSearchMs;
  bool m_bChanged;
};

// One acknowledgement record; the address is copied byte for byte (up to 16, no terminator
// added when it fills the field).
inline S_GIGE_ACTION_COMMAND_RESULT Ack(const std::string& strAddress, uint32_t nStatus = 0) {
  S_GIGE_ACTION_COMMAND_RESULT r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(r.szDeviceAddress, strAddress.data(), std::min(strAddress.size(), sizeof r.szDeviceAddress));
  r.status = nStatus;
  return r;
}

// Answers with the given records, as many as fit.
inline FakeInterface::IssueFn Answer(std::vector<S_GIGE_ACTION_COMMAND_RESULT> vecAcks) {
  return [vecAcks](uint32_t* pnResults, S_GIGE_ACTION_COMMAND_RESULT* pResults) {
    if (pnResults == nullptr || pResults == nullptr) return;
    const uint32_t n = std::min<uint32_t>(*pnResults, static_cast<uint32_t>(vecAcks.size()));
    for (uint32_t i = 0; i < n; ++i) pResults[i] = vecAcks[i];
    *pnResults = n;
  };
}
