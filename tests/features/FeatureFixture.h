#pragma once
// A public feature control over a fixture's node map behind a port that counts every access,
// with the factory initialised for the whole program.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "MemoryNodeMap.h"
#include "NimbraException.h"
#include "PublicCode.h"
#include "QNFactory.h"
#include "QNFeatureControl.h"
#include "SimCamControlLib.h"

class CCountingPort : public CMemoryPort {
 public:
  void Read(void* pBuffer, int64_t nAddress, int64_t nLength) override {
    ++m_nAccesses;
    CMemoryPort::Read(pBuffer, nAddress, nLength);
  }
  void Write(const void* pBuffer, int64_t nAddress, int64_t nLength) override {
    ++m_nAccesses;
    CMemoryPort::Write(pBuffer, nAddress, nLength);
  }
  std::atomic<int> m_nAccesses{0};
};

// The port first, so that it outlives the node map.
struct CCountingNodeMap {
  explicit CCountingNodeMap(const std::string& strXML) {
    ref._LoadXMLFromString(GenApi::gcstring(strXML));
    ref._Connect(&port, "Device");
  }
  CCountingPort port;
  GenApi::CNodeMapRef ref{"Device"};
};

class FeatureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The producer stays loaded for the whole program, as its own state expects.
    static SimCamControlLib* s_pKeep = new SimCamControlLib(std::string(VEXA_CTI_DIR) + "/VexaSimCam.cti");
    (void)s_pKeep;
    CQNFactory::GetInstance().Init();
  }
  static void TearDownTestSuite() { CQNFactory::GetInstance().Uninit(); }

  void SetUp() override { Build(ReadFixture("features.xml")); }
  void TearDown() override { CQNFactory::GetInstance().Init(); }

  // A fresh control of the device-local kind without a module: it is open until Close().
  void Build(const std::string& strXML) {
    m_ptrControl = QNSmartPtr<IQNFeatureControl>();
    m_pMap = std::make_unique<CCountingNodeMap>(strXML);
    m_pControl = new CQNFeatureControl(CQNFeatureControl::KIND_DEVICE_LOCAL, &m_pMap->ref, nullptr, "FEATURES",
                                       "FixtureDev");
    m_ptrControl = QNSmartPtr<IQNFeatureControl>(m_pControl);
  }
  void Close() { m_pControl->GetOwnerToken()->BeginClose(); }
  CCountingPort& Port() { return m_pMap->port; }
  IQNFeatureControl& Control() { return *m_ptrControl; }

  ~FeatureTest() override { m_ptrControl = QNSmartPtr<IQNFeatureControl>(); }

  std::unique_ptr<CCountingNodeMap> m_pMap;
  CQNFeatureControl* m_pControl = nullptr;
  QNSmartPtr<IQNFeatureControl> m_ptrControl;
};
