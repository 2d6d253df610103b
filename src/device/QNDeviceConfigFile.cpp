// The public device's configuration export and import (remote, local and first stream).
//
// Export builds the whole text first and replaces the file only once it is fully written.
// Import reads and checks the whole file before the camera is touched: a refused file leaves
// the camera as it was (no user-set load, no feature written).
#include <fstream>
#include <sstream>

#include "DataStream.h"
#include "Device.h"
#include "FeatureFileDevice.h"
#include "FeatureFileIO.h"
#include "Log.h"
#include "QNDevice.h"
#include "UserSetRestore.h"

void CQNDevice::__CheckStreamsForConfig(bool bImport, const char* szFunction) {
  const std::size_t nCount = m_pDevice->GetDataStreamList().size();
  if (nCount == 0) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[Stream number should not be zero]");
    QN_THROW(CUnexpectedError, "Stream number should not be zero", szFunction);
  }
  for (std::size_t i = 0; i < nCount; ++i) {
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

void CQNDevice::__ExportConfigFile(const std::string& strPath, const char* szFunction) {
  std::ostringstream os;
  m_pDevice->ExportFeatures(os);
  switch (ReplaceFileContents(strPath, os.str())) {
    case EFileWrite::Written:
      return;
    case EFileWrite::CannotOpen:
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[Can't open file path]");
      QN_THROW(CUnexpectedError, "Can't open file path", szFunction);
    case EFileWrite::WriteFailed:
      break;
  }
  QN_LOG_ERROR(m_strDeviceID.c_str(), "[Failed to write config file]");
  QN_THROW(CUnexpectedError, "Failed to write config file", szFunction);
}

void CQNDevice::ExportConfigFile(const VexaCPP::qnstring& strFilePath) {
  static const char* const kFunction = "CQNDevice::ExportConfigFile";
  QN_DEVICE_CALL(kFunction, [&] {
    if (strFilePath.empty()) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[argument should not be NULL]");
      QN_THROW(CInvalidParameterError, "argument should not be NULL", kFunction);
    }
    __CheckStreamsForConfig(false, kFunction);
    std::string strPath;
    if (!NarrowPathToFilePath(strFilePath, strPath)) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[Failed to resolve file path]");
      QN_THROW(CUnexpectedError, "Failed to resolve file path", kFunction);
    }
    __ExportConfigFile(strPath, kFunction);
    QN_LOG_INFO(m_strDeviceID.c_str(), "[ExportConfigFile success!]");
  });
}

void CQNDevice::ExportConfigFileW(const wchar_t* strFilePath) {
  static const char* const kFunction = "CQNDevice::ExportConfigFileW";
  QN_DEVICE_CALL(kFunction, [&] {
    if (strFilePath == nullptr) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[argument should not be NULL]");
      QN_THROW(CInvalidParameterError, "argument should not be NULL", kFunction);
    }
    __CheckStreamsForConfig(false, kFunction);
    std::string strPath;
    if (!WidePathToFilePath(strFilePath, strPath)) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[Failed to resolve file path]");
      QN_THROW(CUnexpectedError, "Failed to resolve file path", kFunction);
    }
    __ExportConfigFile(strPath, kFunction);
    QN_LOG_INFO(m_strDeviceID.c_str(), "[ExportConfigFileW success!]");
  });
}

void CQNDevice::__ImportConfigFileStream(const std::shared_ptr<CDevice>& pDevice, const std::string& strPath) {
  static const char* const kFunction = "CQNDevice::__ImportConfigFileStream";
  std::ifstream is(strPath);
  if (!is) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[Can't open config file]");
    QN_THROW(CUnexpectedError, "Can't open config file", kFunction);
  }
  // Format, version, model and every section are checked before anything is written.
  CCheckedFeatureFile checked = ReadDeviceFeatures(pDevice, is);
  LoadDefaultUserSet(pDevice->GetRemoteFeatureControl(), m_strDeviceID);
  const int nPasses = (pDevice->GetRemoteFeatureControl() != nullptr &&
                       HasRegisterStreaming(*pDevice->GetRemoteFeatureControl()))
                          ? 1
                          : 2;
  for (int nPass = 0; nPass < nPasses; ++nPass) {
    const std::vector<std::string> vecErrors = checked.Apply(false);
    if (!vecErrors.empty()) {
      const std::string strJoined = JoinLoadErrors(vecErrors);
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", strJoined.c_str());
      QN_THROW(CUnexpectedError, strJoined, kFunction);
    }
  }
}

void CQNDevice::ImportConfigFile(const VexaCPP::qnstring& strFilePath) {
  static const char* const kFunction = "CQNDevice::ImportConfigFile";
  QN_DEVICE_CALL(kFunction, [&] {
    if (strFilePath.empty()) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[argument should not be NUL]");
      QN_THROW(CInvalidParameterError, "argument should not be NULL", kFunction);
    }
    __CheckStreamsForConfig(true, kFunction);
    std::string strPath;
    if (!NarrowPathToFilePath(strFilePath, strPath)) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[Failed to resolve file path]");
      QN_THROW(CUnexpectedError, "Failed to resolve file path", kFunction);
    }
    __ImportConfigFileStream(m_pDevice, strPath);
    QN_LOG_INFO(m_strDeviceID.c_str(), "[ImportConfigFile success!]");
  });
}

void CQNDevice::ImportConfigFileW(const wchar_t* strFilePath) {
  static const char* const kFunction = "CQNDevice::ImportConfigFileW";
  QN_DEVICE_CALL(kFunction, [&] {
    if (strFilePath == nullptr) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[argument should not be NULL]");
      QN_THROW(CInvalidParameterError, "argument should not be NULL", kFunction);
    }
    __CheckStreamsForConfig(true, kFunction);
    std::string strPath;
    if (!WidePathToFilePath(strFilePath, strPath)) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[Failed to resolve file path]");
      QN_THROW(CUnexpectedError, "Failed to resolve file path", kFunction);
    }
    __ImportConfigFileStream(m_pDevice, strPath);
    QN_LOG_INFO(m_strDeviceID.c_str(), "[ImportConfigFileW success!]");
  });
}
