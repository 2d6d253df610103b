// The public device's configuration export and import (remote, local and first stream).
//
// Export builds the whole text first and replaces the file only once it is fully written.
// Import reads and checks the whole file before the camera is touched: a refused file leaves
// the camera as it was (no user-set load, no feature written).
#include <cstring>
#include <fstream>
#include <sstream>

#include "DataStream.h"
#include "Device.h"
#include "FeatureFileDevice.h"
#include "FeatureFileIO.h"
#include "Log.h"
#include "QNFeatureControl.h"
#include "IQNStream.h"
#include "QNDevice.h"
#include "UserSetRestore.h"

// Throws at the first data stream that is closed or acquiring. __RunConfigFile calls it before the
// path is resolved, so a refusal here leaves both the file and the camera untouched.
void CQNDevice::__CheckStreamsForConfig(bool bImport, const char* szFunction) {
  const std::size_t nCount = m_pDevice->GetDataStreamList().size();
  // With no stream the loop below would run zero times and pass, so an empty list is refused on
  // its own.
  if (nCount == 0) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[Stream number should not be zero]");
    QN_THROW(CUnexpectedError, "Stream number should not be zero", szFunction);
  }
  for (std::size_t i = 0; i < nCount; ++i) {
    // The list is fetched again on each turn while nCount dates from the start. Should it have
    // shrunk meanwhile, at() throws instead of reading past the end.
    const auto vecStreams = m_pDevice->GetDataStreamList();
    const std::shared_ptr<CDataStream> pStream = vecStreams.at(i);
    if (!pStream->IsOpen()) {
      const char* szText = bImport ? "Can't import configuration file before stream opened"
                                   : "Can't export configuration files before stream opened";
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", szText);
      QN_THROW(CInvalidCallError, szText, szFunction);
    }
    if (pStream->IsAcquiring()) {
      const char* szText =
          bImport ? "Can't import config file after capture started" : "Can't export config file after capture started";
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", szText);
      QN_THROW(CInvalidCallError, szText, szFunction);
    }
  }
}

// The map lock covers just the look-up. The stream pointer is copied out first, so
// GetFeatureControl runs without m_csStreams held.
CQNOwnerTokenPtr CQNDevice::__GetStreamToken(std::uint32_t nStreamID) {
  QNSmartPtr<IQNStream> ptrStream;
  {
    CScopedLock lock(m_csStreams);
    const auto it = m_mapStreams.find(nStreamID);
    if (it != m_mapStreams.end()) ptrStream = it->second;
  }
  if (ptrStream.IsNull()) return nullptr;
  QNSmartPtr<CQNFeatureControl> ptrControl(ptrStream->GetFeatureControl());  // -6 once the stream closes
  return ptrControl.IsNull() ? nullptr : ptrControl->GetOwnerToken();
}

// The text is built in memory first. If ExportFeatures throws, WriteConfigText is not reached and
// an existing file keeps its content.
void CQNDevice::__ExportConfigFile(const std::string& strPath, const char* szFunction) {
  std::ostringstream os;
  m_pDevice->ExportFeatures(os);
  WriteConfigText(strPath, os.str(), "Can't open file path", m_strDeviceID, szFunction);
}

void CQNDevice::__ImportConfigFileStream(const std::shared_ptr<CDevice>& pDevice, const std::string& strPath) {
  static const char* const kFunction = "CQNDevice::__ImportConfigFileStream";
  CConfigInput input(strPath);
  if (!input.IsOpen()) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[Can't open config file]");
    QN_THROW(CUnexpectedError, "Can't open config file", kFunction);
  }
  // Format, version, model and every section are checked before anything is written.
  CCheckedFeatureFile checked = ReadDeviceFeatures(pDevice, input.Stream());
  // Reached only when the whole file was accepted. The user set has to be loaded before the
  // passes, since loading it afterwards would overwrite the values just written.
  LoadDefaultUserSet(pDevice->GetRemoteFeatureControl(), m_strDeviceID);
  // One pass when the remote control exists and HasRegisterStreaming says yes, otherwise two. A
  // null remote control therefore gives two, and the null test must stay in front of the
  // dereference.
  const int nPasses = (pDevice->GetRemoteFeatureControl() != nullptr &&
                       HasRegisterStreaming(*pDevice->GetRemoteFeatureControl()))
                          ? 1
                          : 2;
  ApplyPasses(checked, nPasses, false, m_strDeviceID, kFunction);
}

// Runs the checks from the cheapest to the most specific: path given, streams idle, first stream
// counted in, path convertible, and only then the import or export. The whole body runs inside the
// device's own call scope, so Close waits for it too.
template <class Fn>
void CQNDevice::__RunConfigFile(bool bImport, bool bNoPath, const char* szNoPathLine, const char* szFunction,
                                Fn&& fnResolve) {
  QN_DEVICE_CALL(szFunction, [&] {
    // Tested inside the device frame, so a closed device answers -6 even when the path is missing
    // too. It also keeps a null wide path from reaching fnResolve.
    if (bNoPath) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", szNoPathLine);
      QN_THROW(CInvalidParameterError, "argument should not be NULL", szFunction);
    }
    __CheckStreamsForConfig(bImport, szFunction);
    // The file holds the first stream's node map too: this call counts as one of that
    // stream's, so the stream's Close waits for it (or it fails here, the stream closing).
    const CQNOwnerTokenPtr pStreamToken = __GetStreamToken(0);
    // The check above asks the module's streams, while this asks the streams opened through this
    // object. The second can find nothing although the first passed, for instance when stream 0
    // left the map in between.
    if (!pStreamToken) {
      const char* szText = bImport ? "Can't import configuration file before stream opened"
                                   : "Can't export configuration files before stream opened";
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", szText);
      QN_THROW(CInvalidCallError, szText, szFunction);
    }
    // Lives until the lambda ends, so the stream stays counted in for the whole file operation,
    // and it is released before the device's own scope.
    CQNCallScope streamScope(*pStreamToken, QN_SOURCE_FILE, __LINE__, szFunction);
    std::string strPath;
    if (!fnResolve(strPath)) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[Failed to resolve file path]");
      QN_THROW(CUnexpectedError, "Failed to resolve file path", szFunction);
    }
    if (bImport) {
      __ImportConfigFileStream(m_pDevice, strPath);
    } else {
      __ExportConfigFile(strPath, szFunction);
    }
    // Skips the class name: in "CQNDevice::ImportConfigFile" the first colon is at index 9, so the
    // text starts at index 11 with "ImportConfigFile". szFunction must therefore contain "::", or
    // strchr returns null.
    QN_LOG_INFO(m_strDeviceID.c_str(), "[%s success!]", std::strchr(szFunction, ':') + 2);
  });
}

// The narrow form counts an empty string as no path. The lambda may capture by reference because
// it runs before __RunConfigFile returns.
void CQNDevice::ExportConfigFile(const VexaCPP::qnstring& strFilePath) {
  __RunConfigFile(false, strFilePath.empty(), "argument should not be NULL", "CQNDevice::ExportConfigFile",
                  [&](std::string& strPath) { return NarrowPathToFilePath(strFilePath, strPath); });
}

// Here only a null pointer counts as no path; an empty wide string goes on to WidePathToFilePath,
// and its result decides.
void CQNDevice::ExportConfigFileW(const wchar_t* strFilePath) {
  __RunConfigFile(false, strFilePath == nullptr, "argument should not be NULL", "CQNDevice::ExportConfigFileW",
                  [&](std::string& strPath) { return WidePathToFilePath(strFilePath, strPath); });
}

void CQNDevice::ImportConfigFile(const VexaCPP::qnstring& strFilePath) {
  __RunConfigFile(true, strFilePath.empty(), "argument should not be NUL", "CQNDevice::ImportConfigFile",
                  [&](std::string& strPath) { return NarrowPathToFilePath(strFilePath, strPath); });
}

void CQNDevice::ImportConfigFileW(const wchar_t* strFilePath) {
  __RunConfigFile(true, strFilePath == nullptr, "argument should not be NULL", "CQNDevice::ImportConfigFileW",
                  [&](std::string& strPath) { return WidePathToFilePath(strFilePath, strPath); });
}
