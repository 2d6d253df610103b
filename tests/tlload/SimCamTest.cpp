// The first layer of the consumer against the simulated camera producer: search, loading,
// information queries and node maps built through the producers' ports, with injected faults.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <functional>
#include <memory>

#include <GenApi/GenApi.h>

#include "BufferInfo.h"
#include "CtiRetrival.h"
#include "GenTLErrrorCodeVerifier.h"
#include "GenTLInfoLists.h"
#include "GenTLInfoModuleID.h"
#include "GenTLLib.h"
#include "SimCamControlLib.h"
#include "TraceCapture.h"
#include "XMLAnalyzer.h"
#include "platform/Environment.h"

namespace {

std::string FindProducer(const char* name) { return CCtiRetrival::RetrieveCtiFiles({name}).at(0); }

template <typename T>
T* Node(const CXMLAnalyzer& analyzer, const char* name) {
  return dynamic_cast<T*>(analyzer.GetNodeMap()->_GetNode(name));
}

class SimCam : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path = FindProducer("VexaSimCam.cti");
    m_control = std::make_unique<SimCamControlLib>(path);
    m_control->Reset();
    lib = std::make_unique<CGenTLLib>(path);
    GENTL_THROW_IF_FAILED(lib->GCInitLib(), lib.get(), "SimCam::SetUp");
    GENTL_THROW_IF_FAILED(lib->TLOpen(&hTL), lib.get(), "SimCam::SetUp");
  }
  void TearDown() override {
    if (lib) {
      GENTL_TRACE_IF_FAILED(lib->TLClose(hTL), lib.get(), "SimCam::TearDown");
      GENTL_TRACE_IF_FAILED(lib->GCCloseLib(), lib.get(), "SimCam::TearDown");
      lib.reset();
    }
    m_control.reset();
  }
  void Inject(const char* function, int32_t status) { ASSERT_EQ(m_control->InjectStatus(function, 1, status), 0) << function; }

  std::unique_ptr<CGenTLLib> lib;
  TL_HANDLE hTL = nullptr;

 private:
  std::unique_ptr<SimCamControlLib> m_control;
};

TEST_F(SimCam, SystemNodeMapThroughItsPort) {
  GENTL_TL_INFO info = QueryTLInformation(lib.get());
  EXPECT_TRUE(info.bTLTypeValid);
  EXPECT_EQ(info.strTLType, "GEV");
  EXPECT_EQ(info.strVendor, "Vexa");

  CXMLAnalyzer analyzer(lib.get());
  analyzer.LoadXMLFromPortHandle(hTL);
  auto* pVendor = Node<GenApi::IString>(analyzer, "TLVendorName");
  ASSERT_NE(pVendor, nullptr);
  EXPECT_EQ(std::string(pVendor->GetValue()), "Vexa");
  EXPECT_FALSE(analyzer.GetXML().empty());
}

TEST_F(SimCam, InterfacesDevicesAndStreamsWithTheirNodeMaps) {
  bool8_t changed = 0;
  GENTL_THROW_IF_FAILED(lib->TLUpdateInterfaceList(hTL, &changed, 0), lib.get(), "test");
  std::vector<GENTL_INTERFACE_INFO> interfaces = QueryAllInterfaceInformation(lib.get(), hTL);
  ASSERT_EQ(interfaces.size(), 2u);
  EXPECT_EQ(interfaces[0].strInterfaceID, "GEV-IF0");
  EXPECT_TRUE(interfaces[1].bDisplayNameValid);

  IF_HANDLE hIF = nullptr;
  GENTL_THROW_IF_FAILED(lib->TLOpenInterface(hTL, "GEV-IF0", &hIF), lib.get(), "test");
  CXMLAnalyzer interfaceMap(lib.get());
  interfaceMap.LoadXMLFromPortHandle(hIF);
  EXPECT_NE(Node<GenApi::IString>(interfaceMap, "InterfaceDescription"), nullptr);

  GENTL_THROW_IF_FAILED(lib->IFUpdateDeviceList(hIF, &changed, 1000), lib.get(), "test");
  std::vector<GENTL_DEVICE_INFO> devices = QueryAllDeviceInformation(lib.get(), hIF);
  ASSERT_FALSE(devices.empty());
  EXPECT_EQ(devices[0].strDeviceID, "GEV-DEV0");
  EXPECT_TRUE(devices[0].bAccessStatusValid);

  DEV_HANDLE hDev = nullptr;
  GENTL_THROW_IF_FAILED(lib->IFOpenDevice(hIF, "GEV-DEV0", DEVICE_ACCESS_CONTROL, &hDev), lib.get(), "test");
  PORT_HANDLE hRemote = nullptr;
  GENTL_THROW_IF_FAILED(lib->DevGetPort(hDev, &hRemote), lib.get(), "test");
  CXMLAnalyzer remoteMap(lib.get()), localMap(lib.get());
  remoteMap.LoadXMLFromPortHandle(hRemote);  // served zipped
  localMap.LoadXMLFromPortHandle(hDev);
  auto* pWidth = Node<GenApi::IInteger>(remoteMap, "Width");
  ASSERT_NE(pWidth, nullptr);
  EXPECT_EQ(pWidth->GetValue(), 640);

  std::string streamID = CDataStreamID(hDev, 0, lib.get()).GetIDString();
  ASSERT_FALSE(streamID.empty());
  DS_HANDLE hDS = nullptr;
  GENTL_THROW_IF_FAILED(lib->DevOpenDataStream(hDev, streamID.c_str(), &hDS), lib.get(), "test");
  GENTL_DATASTREAM_INFO stream = QueryDataStreamInformation(lib.get(), hDS);
  EXPECT_EQ(stream.strStreamID, streamID);
  EXPECT_TRUE(stream.bPayloadSizeValid);
  CXMLAnalyzer streamMap(lib.get());
  streamMap.LoadXMLFromPortHandle(hDS);
  EXPECT_NE(streamMap.GetNodeMap(), nullptr);

  GENTL_THROW_IF_FAILED(lib->DSClose(hDS), lib.get(), "test");
  GENTL_THROW_IF_FAILED(lib->DevClose(hDev), lib.get(), "test");
  GENTL_THROW_IF_FAILED(lib->IFClose(hIF), lib.get(), "test");
}

// A producer fault on each step of a node-map build or list, and what reaches the caller.
TEST_F(SimCam, InjectedFaultsBecomeTheirExceptions) {
  auto load = [this] { CXMLAnalyzer(lib.get()).LoadXMLFromPortHandle(hTL); };
  auto list = [this] { QueryAllInterfaceInformation(lib.get(), hTL); };
  struct Case {
    const char* function;
    int32_t status;
    std::function<void()> action;
    std::function<bool(const CQnException&)> expected;
  } cases[] = {
      {"GCGetNumPortURLs", GC_ERR_IO, load,
       [](const CQnException& e) {
         auto* u = dynamic_cast<const CUnexpectedError*>(&e);
         return u != nullptr && u->GetErrorCode() == GC_ERR_IO;
       }},
      {"GCGetPortURLInfo", GC_ERR_TIMEOUT, load,
       [](const CQnException& e) { return dynamic_cast<const CTimeoutError*>(&e) != nullptr; }},
      {"GCReadPort", GC_ERR_ACCESS_DENIED, load,
       [](const CQnException& e) {
         return dynamic_cast<const CInvalidAccessError*>(&e) != nullptr &&
                e.GetDescription().rfind("Access denied:", 0) == 0;
       }},
      {"GCGetPortInfo", GC_ERR_NOT_IMPLEMENTED, load,
       [](const CQnException& e) { return dynamic_cast<const CNotImplementedError*>(&e) != nullptr; }},
      {"TLGetNumInterfaces", GC_ERR_RESOURCE_IN_USE, list,
       [](const CQnException& e) {
         auto* u = dynamic_cast<const CUnexpectedError*>(&e);
         return u != nullptr && u->GetErrorCode() == GC_ERR_RESOURCE_IN_USE;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    Inject(c.function, c.status);
    try {
      c.action();
      ADD_FAILURE() << "no exception";
    } catch (const CQnException& e) {
      EXPECT_TRUE(c.expected(e)) << e.what();
    }
    EXPECT_NO_THROW(c.action());  // the fault was one call only
  }
}

TEST_F(SimCam, FailedInformationCommandsOnlyClearTheirFlags) {
  Inject("GCGetInfo", GC_ERR_ERROR);  // the size query of the vendor
  GENTL_TL_INFO info = QueryTLInformation(lib.get());
  EXPECT_FALSE(info.bVendorValid);
  EXPECT_EQ(info.strVendor, "");
  EXPECT_TRUE(info.bModelValid);
  EXPECT_EQ(info.strTLType, "GEV");
}

// Description files served from disk, zipped and plain, as each module's first URL names them.
TEST(SimCamProducers, EveryUrlKindBuildsItsNodeMap) {
  std::string config = (std::filesystem::temp_directory_path() / ("tlload_simcam_" + std::to_string(::getpid()) + ".cfg")).string();
  std::ofstream(config) << "[VexaSimCam2.cti]\n"
                           "system tltype=Custom url=file\n"
                           "interface id=IF-A url=zip\n"
                           "device id=DEV-A interfaces=IF-A url=xml local_url=file\n";
  vexa::platform::SetEnv("VEXA_SIMCAM_CONFIG", config);
  CGenTLLib lib(FindProducer("VexaSimCam2.cti"));
  GC_ERROR status = lib.GCInitLib();
  vexa::platform::SetEnv("VEXA_SIMCAM_CONFIG", std::nullopt);
  std::filesystem::remove(config);
  ASSERT_EQ(status, GC_ERR_SUCCESS);
  EXPECT_EQ(QueryTLInformation(&lib).strTLType, "Custom");

  TL_HANDLE hTL = nullptr;
  IF_HANDLE hIF = nullptr;
  DEV_HANDLE hDev = nullptr;
  PORT_HANDLE hRemote = nullptr;
  bool8_t changed = 0;
  ASSERT_EQ(lib.TLOpen(&hTL), GC_ERR_SUCCESS);
  ASSERT_EQ(lib.TLUpdateInterfaceList(hTL, &changed, 0), GC_ERR_SUCCESS);
  ASSERT_EQ(lib.TLOpenInterface(hTL, "IF-A", &hIF), GC_ERR_SUCCESS);
  ASSERT_EQ(lib.IFUpdateDeviceList(hIF, &changed, 1000), GC_ERR_SUCCESS);
  ASSERT_EQ(lib.IFOpenDevice(hIF, "DEV-A", DEVICE_ACCESS_CONTROL, &hDev), GC_ERR_SUCCESS);
  ASSERT_EQ(lib.DevGetPort(hDev, &hRemote), GC_ERR_SUCCESS);
  CXMLAnalyzer system(&lib), interfaceMap(&lib), local(&lib), remote(&lib);
  system.LoadXMLFromPortHandle(hTL);
  interfaceMap.LoadXMLFromPortHandle(hIF);
  local.LoadXMLFromPortHandle(hDev);
  remote.LoadXMLFromPortHandle(hRemote);
  EXPECT_EQ(std::string(Node<GenApi::IString>(system, "TLType")->GetValue()), "Custom");
  EXPECT_NE(Node<GenApi::IString>(interfaceMap, "InterfaceDescription"), nullptr);
  EXPECT_NE(Node<GenApi::IInteger>(remote, "Width"), nullptr);
  EXPECT_NE(local.GetNodeMap(), nullptr);
  EXPECT_EQ(lib.DevClose(hDev), GC_ERR_SUCCESS);
  EXPECT_EQ(lib.IFClose(hIF), GC_ERR_SUCCESS);
  EXPECT_EQ(lib.TLClose(hTL), GC_ERR_SUCCESS);
  EXPECT_EQ(lib.GCCloseLib(), GC_ERR_SUCCESS);
}

TEST(SimCamProducers, ProducerWithoutVendorExtensions) {
  TraceCapture trace;
  CGenTLLib lib(FindProducer("VexaSimCamNoExt.cti"));
  const std::vector<std::string> lines = trace.Lines();
  auto count = [&](const std::string& text) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_EQ(count("Failed to get ProcAddress IFResetDevice\n"), 1);
  EXPECT_EQ(count("Failed to get ProcAddress RBInitLogSystem\n"), 1);
  EXPECT_EQ(count("Failed to get ProcAddress TLOpen\n"), 0);
  EXPECT_TRUE(lib.GCInitLib);
  EXPECT_TRUE(lib.TLOpen);
  EXPECT_FALSE(lib.IFResetDevice);
  EXPECT_FALSE(lib.RBInitLogSystem);
  EXPECT_FALSE(lib.IFIssueActionCommand);
  EXPECT_EQ(lib.IFResetDevice(nullptr, "GEV-DEV0", 0), GENTL_ENTRY_MISSING);
}

}  // namespace
