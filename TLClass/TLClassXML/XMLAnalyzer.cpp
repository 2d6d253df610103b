#include "XMLAnalyzer.h"

#include <mutex>

#include <GenICam/GCException.h>

#include "DebugTrace.h"
#include "GenTLErrrorCodeVerifier.h"
#include "GenTLLib.h"
#include "GenTLText.h"
#include "Log.h"
#include "XMLLoader.h"

namespace {

// Serialises every node-map build of the process.
std::mutex& XmlLoadLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

void CXMLAnalyzer::LoadXMLFromPortHandle(PORT_HANDLE hPort) {
  constexpr const char* kFunction = "CXMLAnalyzer::LoadXMLFromPortHandle";
  std::string strXML = CXMLLoader(hPort, m_pLib).LoadXML();
  // The old map refers to the old port: it goes first.
  m_pNodeMap.reset();
  m_pPort = std::make_unique<CPort>(m_pLib, hPort);
  m_pNodeMap = std::make_unique<GenApi::CNodeMapRefT<GenApi::CGeneric_XMLLoaderParams>>("Device");
  m_strXML.swap(strXML);
  {
    std::lock_guard<std::mutex> guard(XmlLoadLock());
    __LoadXMLFromStringTryExcept();
  }
  GC_ERROR nProducerStatus = GC_ERR_SUCCESS;
  std::string strPortName;
  GC_ERROR nStatus = FetchGenTLText(
      [&](char* pBuffer, size_t* pSize) {
        INFO_DATATYPE nType = INFO_DATATYPE_STRING;
        return nProducerStatus = m_pLib->GCGetPortInfo(hPort, PORT_INFO_PORTNAME, &nType, pBuffer, pSize);
      },
      strPortName);
  if (nStatus != GC_ERR_SUCCESS && nProducerStatus == GC_ERR_SUCCESS)  // a name beyond any bound
    QN_THROW_CODE(-1, "CNodeMapRef::_connect failed", kFunction);
  GENTL_THROW_IF_FAILED(nStatus, m_pLib, kFunction);
  bool bConnected = false;
  try {
    bConnected = m_pNodeMap->_Connect(m_pPort.get(), GenICam::gcstring(strPortName.c_str()));
  } catch (const GenICam::GenericException&) {
  }
  if (!bConnected) QN_THROW_CODE(-1, "CNodeMapRef::_connect failed", kFunction);
}

void CXMLAnalyzer::ReleaseNodeMap() {
  m_strXML.clear();
  m_pNodeMap.reset();
  m_pPort.reset();
}

void CXMLAnalyzer::__LoadXMLFromStringTryExcept() {
  // Whatever the engine throws, the caller sees one error; the engine's own reason (a cycle,
  // malformed XML, a missing node) goes to the log and the trace, where it can be found.
  constexpr const char* kFunction = "CXMLAnalyzer::__ThrowExceptionFromTryExcept";
  constexpr const char* kFailed = "CNodeMapRef::_LoadXMLFromString failed";
  std::string strReason;
  try {
    __LoadXMLFromString();
    return;
  } catch (const GenICam::GenericException& e) {
    strReason = e.GetDescription();
  } catch (const std::exception& e) {
    strReason = e.what();
  } catch (...) {
    strReason = "{UnKnown Exception}";
  }
  const std::string strText = std::string(kFailed) + ": " + strReason;
  QN_LOG_ERROR("", "[%s]", strText.c_str());
  QN_TRACE(strText, kFunction);
  QN_THROW_CODE(-1, kFailed, kFunction);
}

void CXMLAnalyzer::__LoadXMLFromString() {
  m_pNodeMap->_LoadXMLFromString(GenICam::gcstring(m_strXML.c_str()));
}
