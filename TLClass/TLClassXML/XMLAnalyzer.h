#pragma once
// Description text, GenApi node map and GenApi port of one module. Held by value in every
// module object; the producer is not owned. Not thread-safe: the module's open and close
// serialise its use. Node-map builds of all analyzers in the process are serialised by one
// lock; fetching the text and connecting the port run outside it.
#include <memory>
#include <string>

#include <GenApi/NodeMapRef.h>

#include "GenTLApi.h"
#include "Port.h"

class CGenTLLib;

class CXMLAnalyzer {
 public:
  explicit CXMLAnalyzer(CGenTLLib* pLib = nullptr) : m_pLib(pLib) {}
  ~CXMLAnalyzer() { ReleaseNodeMap(); }
  CXMLAnalyzer(const CXMLAnalyzer&) = delete;
  CXMLAnalyzer& operator=(const CXMLAnalyzer&) = delete;

  // Fetches the port's description, builds a node map named "Device" from it and connects a
  // CPort on hPort under the port name the producer reports. A previous map and port are
  // destroyed first. Throws what CXMLLoader::LoadXML throws (the analyzer is then unchanged),
  // CUnexpectedError "CNodeMapRef::_LoadXMLFromString failed" for a description that does not
  // build, the mapped exception of a failing GCGetPortInfo, and CUnexpectedError
  // "CNodeMapRef::_connect failed" when the map has no port of that name. After a failure
  // past the fetch, the new text, map and port stay until the next load or ReleaseNodeMap.
  void LoadXMLFromPortHandle(PORT_HANDLE hPort);
  // Empties the text and destroys map and port. Harmless when nothing is loaded.
  void ReleaseNodeMap();

  std::string GetXML() const { return m_strXML; }
  // The node map (null before a load); valid until the next load or release.
  GenApi::CNodeMapRef* GetNodeMap() const { return m_pNodeMap.get(); }
  CPort* GetPort() const { return m_pPort.get(); }
  CGenTLLib* GetProducer() const { return m_pLib; }

 private:
  void __LoadXMLFromStringTryExcept();
  void __LoadXMLFromString();

  CGenTLLib* m_pLib;
  std::string m_strXML;
  std::unique_ptr<GenApi::CNodeMapRefT<GenApi::CGeneric_XMLLoaderParams>> m_pNodeMap;
  std::unique_ptr<CPort> m_pPort;
};

// Rollback guard of the load step of a module open: loads in its constructor (nothing to undo
// when that throws), releases the node map in its destructor unless disarmed.
class CLoadXMLAgency {
 public:
  CLoadXMLAgency(CXMLAnalyzer& analyzer, PORT_HANDLE hPort) : m_analyzer(analyzer) {
    m_analyzer.LoadXMLFromPortHandle(hPort);
  }
  ~CLoadXMLAgency() {
    if (m_bArmed) m_analyzer.ReleaseNodeMap();
  }
  CLoadXMLAgency(const CLoadXMLAgency&) = delete;
  CLoadXMLAgency& operator=(const CLoadXMLAgency&) = delete;
  void Disarm() { m_bArmed = false; }

 private:
  bool m_bArmed = true;
  CXMLAnalyzer& m_analyzer;
};
