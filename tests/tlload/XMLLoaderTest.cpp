// Fetching description files through a port and building node maps from them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <fstream>

#include <GenApi/GenApi.h>

#include "FakeProducer.h"
#include "GenTLLib.h"
#include "LogCapture.h"
#include "TraceCapture.h"
#include "QnException.h"
#include "XMLAnalyzer.h"
#include "XMLLoader.h"
#include "ZipImage.h"

namespace {

constexpr uint64_t kDescriptionAddress = 0x10000;

std::string Description(const char* portName) {
  return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="TLLOAD" VendorName="Vexa" StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="6B1E2C4A-0000-4000-8000-0000000000A1" VersionGuid="6B1E2C4A-0000-4000-8000-0000000000A2" xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard"><pFeature>Gain</pFeature></Category>
  <Integer Name="Gain"><pValue>GainReg</pValue><Min>0</Min><Max>1000</Max></Integer>
  <IntReg Name="GainReg">
    <Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>)") + portName + R"(</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>
  </IntReg>
  <Port Name=")" + portName + R"(" NameSpace="Standard"/>
</RegisterDescription>
)";
}

// A port whose register space holds the description at 0x10000 and Gain at 0x100.
class PortFixture : public ::testing::Test {
 protected:
  void Serve(const std::string& bytes, const std::string& name = "dev.xml") {
    producer.memory.assign(kDescriptionAddress + bytes.size() + 16, '\0');
    producer.memory.replace(kDescriptionAddress, bytes.size(), bytes);
    producer.memory[0x100] = 42;
    char url[128];
    std::snprintf(url, sizeof url, "Local:///%s;%llx;%zx?SchemaVersion=1.1.0", name.c_str(),
                  static_cast<unsigned long long>(kDescriptionAddress), bytes.size());
    producer.urls = {url, "local:second.xml;0;10"};
  }
  std::string Load() { return CXMLLoader(nullptr, lib()).LoadXML(); }
  CGenTLLib* lib() {
    if (!m_lib) m_lib = producer.MakeLib();
    return m_lib.get();
  }
  // The CUnexpectedError of a load, or a failure when there is none.
  template <typename F>
  static CUnexpectedError Error(F&& call) {
    try {
      call();
    } catch (const CUnexpectedError& e) {
      return e;
    }
    ADD_FAILURE() << "no CUnexpectedError";
    return CUnexpectedError("", "", 0, "");
  }

  fake::Producer producer;

 private:
  std::unique_ptr<CGenTLLib> m_lib;
};

TEST_F(PortFixture, LocalUrlReadsTheRegisterBlock) {
  std::string text = Description("Device");
  Serve(text);
  EXPECT_EQ(Load(), text);
  ASSERT_EQ(producer.reads.size(), 1u);
  EXPECT_EQ(producer.reads[0], std::make_pair(kDescriptionAddress, text.size()));
  // A producer that delivers less than asked: the text ends where its bytes end.
  producer.shortReadBy = 10;
  EXPECT_EQ(Load(), text.substr(0, text.size() - 10));
}

TEST_F(PortFixture, ZippedRegisterBlockIsUnpacked) {
  std::string text = Description("Device");
  Serve(zipimage::Zip(text), "Dev.ZIP");
  EXPECT_EQ(Load(), text);
  Serve(zipimage::Deflate(text, false), "dev.zip");
  EXPECT_EQ(Load(), text);
}

TEST_F(PortFixture, UnpackableZipIsAnError) {
  std::string text = zipimage::Zip(Description("Device"));
  text[40] ^= 0x55;  // corrupt the deflate data
  Serve(text, "dev.zip");
  testing::internal::CaptureStdout();
  EXPECT_NO_THROW(Load());  // handed on as it is; the node-map build will refuse it
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to uncompress ZIP file\n");
}

TEST_F(PortFixture, PortFailures) {
  Serve(Description("Device"));
  producer.urls.clear();
  EXPECT_EQ(Error([&] { Load(); }).GetDescription(), "UrlNum <= 0");

  producer.urlCount = 3;  // more URLs claimed than served: URL 0 fails
  EXPECT_THROW(Load(), CInvalidParameterError);
  producer.urlCount.reset();

  Serve(Description("Device"));
  producer.urls[0].reportedSize = SIZE_MAX;
  EXPECT_EQ(Error([&] { Load(); }).GetDescription(), "XML format error: URL too long");

  Serve(Description("Device"));
  producer.readStatus = GC_ERR_IO;
  CUnexpectedError e = Error([&] { Load(); });
  EXPECT_EQ(e.GetErrorCode(), GC_ERR_IO);
  EXPECT_EQ(e.GetFunction(), "CXMLLoader::__ReadXMLFromRemoteDevice");
}

TEST_F(PortFixture, MissingPortFunctions) {
  Serve(Description("Device"));
  producer.missing = {"GCReadPort"};
  EXPECT_EQ(Error([&] { Load(); }).GetDescription(), "The TL library is not complete");
}

TEST_F(PortFixture, HostileLocalUrlsNeverReachThePort) {
  for (const char* url : {"local:a.xml;0;FFFFFFFFFFFFFFFF", "local:a.xml;FFFFFFFFFFFFFFFF;2", "local:a.xml;0;100000000"}) {
    producer.urls = {url};
    EXPECT_EQ(Error([&] { Load(); }).GetDescription(), std::string("XML format error: ") + url);
  }
  EXPECT_TRUE(producer.reads.empty());
}

TEST_F(PortFixture, FileUrlKeepsThePathAsItIs) {
  std::string dir = (std::filesystem::temp_directory_path() / ("tlload_Xml_" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir);
  std::string text = Description("Device");
  std::ofstream(dir + "/Dev.Xml", std::ios::binary) << text;
  std::ofstream(dir + "/dev.zip", std::ios::binary) << zipimage::Zip(text);
  producer.urls = {"FILE://" + dir + "/Dev.Xml"};
  EXPECT_EQ(Load(), text);
  producer.urls = {"file:" + dir + "/dev.zip?SchemaVersion=1.1.0"};
  EXPECT_EQ(Load(), text);
  for (std::string url : {"file://" + dir + "/DEV.XML", "file://" + dir + "/absent.xml", "file://" + dir + "/.xml"}) {
    producer.urls = {url};
    EXPECT_EQ(Error([&] { Load(); }).GetDescription(), "Failed to read XML from file") << url;
  }
  std::filesystem::remove_all(dir);
}

TEST_F(PortFixture, AnalyzerBuildsAndConnectsTheNodeMap) {
  Serve(Description("TLPort"));
  producer.portName = "TLPort";
  CXMLAnalyzer analyzer(lib());
  analyzer.LoadXMLFromPortHandle(nullptr);
  ASSERT_NE(analyzer.GetNodeMap(), nullptr);
  EXPECT_EQ(analyzer.GetXML(), Description("TLPort"));
  GenApi::IInteger* pGain = dynamic_cast<GenApi::IInteger*>(analyzer.GetNodeMap()->_GetNode("Gain"));
  ASSERT_NE(pGain, nullptr);
  EXPECT_EQ(pGain->GetValue(), 42);
  pGain->SetValue(7);
  EXPECT_EQ(producer.memory[0x100], 7);
  EXPECT_EQ(analyzer.GetPort()->GetAccessMode(), GenApi::RW);
  char buffer[4];
  EXPECT_THROW(analyzer.GetPort()->Read(buffer, 0x100, -1), CInvalidParameterError);
  EXPECT_THROW(analyzer.GetPort()->Write(buffer, 0x100, -4), CInvalidParameterError);

  // A second load replaces text, map and port: the new description's port connects.
  Serve(Description("OtherPort"));
  producer.portName = "OtherPort";
  analyzer.LoadXMLFromPortHandle(nullptr);
  EXPECT_EQ(analyzer.GetXML(), Description("OtherPort"));
  pGain = dynamic_cast<GenApi::IInteger*>(analyzer.GetNodeMap()->_GetNode("Gain"));
  ASSERT_NE(pGain, nullptr);
  EXPECT_EQ(pGain->GetValue(), 42);
  analyzer.ReleaseNodeMap();
  EXPECT_EQ(analyzer.GetNodeMap(), nullptr);
  EXPECT_EQ(analyzer.GetPort(), nullptr);
  EXPECT_EQ(analyzer.GetXML(), "");
}

// The port always reports RW; what the producer refuses reaches the feature access as the
// exception of its status.
TEST_F(PortFixture, PortErrorsReachTheFeatureAccess) {
  Serve(Description("Device"));
  CXMLAnalyzer analyzer(lib());
  analyzer.LoadXMLFromPortHandle(nullptr);
  auto* pGain = dynamic_cast<GenApi::IInteger*>(analyzer.GetNodeMap()->_GetNode("Gain"));
  ASSERT_NE(pGain, nullptr);
  producer.readStatus = GC_ERR_CUSTOM_ID;
  EXPECT_THROW(pGain->GetValue(true), CDeviceOfflineError);
  producer.readStatus = GC_ERR_SUCCESS;
  producer.writeStatus = GC_ERR_ACCESS_DENIED;  // a read-only port
  EXPECT_EQ(analyzer.GetPort()->GetAccessMode(), GenApi::RW);
  try {
    pGain->SetValue(9);
    ADD_FAILURE();
  } catch (const CInvalidAccessError& e) {
    EXPECT_EQ(e.GetDescription(), "Access denied:producer error text");
  }
  EXPECT_EQ(producer.memory[0x100], 42);
}

// A register read or write that the producer reports as shorter than asked did not happen.
TEST_F(PortFixture, ShortPortAccessIsAFailure) {
  Serve(Description("Device"));
  CXMLAnalyzer analyzer(lib());
  analyzer.LoadXMLFromPortHandle(nullptr);
  auto* pGain = dynamic_cast<GenApi::IInteger*>(analyzer.GetNodeMap()->_GetNode("Gain"));
  ASSERT_NE(pGain, nullptr);
  producer.memory[0x101] = 1;  // 0x12A: a read of the low half alone would give 42
  producer.shortReadBy = 2;
  try {
    pGain->GetValue(true);
    ADD_FAILURE();
  } catch (const CUnexpectedError& e) {
    EXPECT_EQ(e.GetDescription(), "Port access moved 2 of 4 bytes at address 0x100");
    EXPECT_EQ(e.GetFunction(), "CPort::Read");
  }
  producer.shortReadBy = 0;
  EXPECT_EQ(pGain->GetValue(true), 0x12A);
  producer.shortWriteBy = 1;
  try {
    pGain->SetValue(7);
    ADD_FAILURE();
  } catch (const CUnexpectedError& e) {
    EXPECT_EQ(e.GetDescription(), "Port access moved 3 of 4 bytes at address 0x100");
    EXPECT_EQ(e.GetFunction(), "CPort::Write");
  }
}

TEST_F(PortFixture, AnalyzerFailures) {
  const std::string strCycle = std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="TLLOAD" VendorName="Vexa" StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="6B1E2C4A-0000-4000-8000-0000000000A1" VersionGuid="6B1E2C4A-0000-4000-8000-0000000000A2" xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard"><pFeature>A</pFeature></Category>
  <Integer Name="A"><pValue>B</pValue></Integer>
  <Integer Name="B"><pValue>A</pValue></Integer>
  <Port Name="Device" NameSpace="Standard"/>
</RegisterDescription>
)");
  struct Case {
    const char* what;
    std::string description;
    const char* portName;
    const char* error;
    const char* reason;  // in the engine's words, on the ERROR line and in the trace
  } cases[] = {
      {"malformed XML", "<RegisterDescription><Integer", "Device", "CNodeMapRef::_LoadXMLFromString failed", ""},
      {"not a description", "hello", "Device", "CNodeMapRef::_LoadXMLFromString failed", ""},
      {"reference cycle", strCycle, "Device", "CNodeMapRef::_LoadXMLFromString failed", "cycle"},
      {"undeclared port", Description("Device"), "Other", "CNodeMapRef::_connect failed", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Serve(c.description);
    producer.portName = c.portName;
    CXMLAnalyzer analyzer(lib());
    LogCapture log;
    TraceCapture trace;
    CUnexpectedError e = Error([&] { analyzer.LoadXMLFromPortHandle(nullptr); });
    EXPECT_EQ(e.GetDescription(), c.error);
    EXPECT_EQ(e.GetErrorCode(), -1);
    if (c.reason != nullptr) {
      const std::string strPrefix = std::string(c.error) + ": ";
      auto Reason = [&](const std::vector<std::string>& lines) {
        for (const std::string& line : lines)
          if (size_t at = line.find(strPrefix); at != std::string::npos) return line.substr(at + strPrefix.size());
        return std::string();
      };
      const std::string strTraced = Reason(trace.Lines());
      const std::string strLogged = Reason(log.Lines());
      EXPECT_GT(strTraced.size(), 2u) << strTraced;  // a reason, not only the line's end
      EXPECT_NE(strTraced.find(c.reason), std::string::npos) << strTraced;
      EXPECT_NE(strLogged.find(c.reason), std::string::npos) << strLogged;
    }
    // The new text, map and port stay until the next load or release; a connect failure
    // comes after the map was built.
    EXPECT_EQ(analyzer.GetXML(), c.description);
    ASSERT_NE(analyzer.GetNodeMap(), nullptr);
    EXPECT_NE(analyzer.GetPort(), nullptr);
    if (std::string(c.portName) == "Other") {
      EXPECT_NE(analyzer.GetNodeMap()->_GetNode("Gain"), nullptr);
    }
  }
  // A failed build left the process-wide lock free.
  Serve(Description("Device"));
  producer.portName = "Device";
  CXMLAnalyzer analyzer(lib());
  EXPECT_NO_THROW(analyzer.LoadXMLFromPortHandle(nullptr));
}

TEST_F(PortFixture, NoUrlLeavesTheAnalyzerEmpty) {
  producer.urls.clear();
  CXMLAnalyzer analyzer(lib());
  analyzer.ReleaseNodeMap();  // harmless before any load
  EXPECT_EQ(analyzer.GetXML(), "");
  EXPECT_THROW(analyzer.LoadXMLFromPortHandle(nullptr), CUnexpectedError);
  EXPECT_EQ(analyzer.GetNodeMap(), nullptr);
  EXPECT_EQ(analyzer.GetPort(), nullptr);
}

TEST_F(PortFixture, PortNameQueryIsChecked) {
  Serve(Description("Device"));
  producer.missing = {"GCGetPortInfo"};
  CXMLAnalyzer analyzer(lib());
  EXPECT_EQ(Error([&] { analyzer.LoadXMLFromPortHandle(nullptr); }).GetDescription(), "The TL library is not complete");
}

TEST_F(PortFixture, RollbackGuardReleasesUnlessDisarmed) {
  Serve(Description("Device"));
  CXMLAnalyzer analyzer(lib());
  { CLoadXMLAgency guard(analyzer, nullptr); }
  EXPECT_EQ(analyzer.GetNodeMap(), nullptr);
  {
    CLoadXMLAgency guard(analyzer, nullptr);
    guard.Disarm();
  }
  EXPECT_NE(analyzer.GetNodeMap(), nullptr);
}

}  // namespace

namespace {

TEST_F(PortFixture, NodeMapsBuildInParallel) {
  Serve(zipimage::Zip(Description("Device")), "dev.zip");
  CGenTLLib* pLib = lib();
  std::vector<std::thread> threads;
  std::atomic<int> built{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        CXMLAnalyzer analyzer(pLib);
        analyzer.LoadXMLFromPortHandle(nullptr);
        auto* pGain = dynamic_cast<GenApi::IInteger*>(analyzer.GetNodeMap()->_GetNode("Gain"));
        if (pGain != nullptr && pGain->GetValue() == 42) ++built;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(built, 20);
}

}  // namespace
