// The feature control's feature files: its one node map saved and loaded.
//
// A save replaces the file only once the whole text is written. A load reads and checks the
// whole file first, so a refused file leaves the module as it was (for the camera: no
// user-set load either).
#include <fstream>
#include <sstream>

#include "DataStream.h"
#include "Device.h"
#include "FeatureFile.h"
#include "FeatureFileIO.h"
#include "Log.h"
#include "QNFeatureControl.h"
#include "UserSetRestore.h"

// Refuses a feature-file operation by throwing and permits it by returning. The two device kinds
// look at the streams of the whole device, while a stream control asks only its own stream. Both
// the token and the module's own state are consulted, so either one reporting closed is enough to
// refuse.
void CQNFeatureControl::_CheckCanImportConfig(const char* szFile, int nLine, const char* szFunction) {
  const char* szDevID = m_strDeviceID.c_str();
  auto refuseAcquiring = [&] {
    QN_LOG_ERROR(szDevID, "[Can't import config file after start capture]");
    throw CInvalidCallError("Can't import config file after start capture", szFile, nLine, szFunction);
  };
  switch (m_nKind) {
    case KIND_DEVICE_LOCAL:
    case KIND_DEVICE_REMOTE:
      // The owner's token answers for a control without module, and once it latched closed.
      if (m_pToken->IsClosed() || (m_objDevicePointer && !m_objDevicePointer->IsOpen())) {
        QN_LOG_ERROR(szDevID, "[Device object has been closed]");
        throw CInvalidHandleError("Device object has been closed", szFile, nLine, szFunction);
      }
      // Without a device there are no streams to ask, so a token that is still open is sufficient
      // here.
      if (!m_objDevicePointer) return;
      // One acquiring stream blocks the local and the remote control alike; null entries in the
      // list are passed over.
      for (const auto& pStream : m_objDevicePointer->GetDataStreamList())
        if (pStream && pStream->IsAcquiring()) refuseAcquiring();
      return;
    case KIND_STREAM:
      if (m_pToken->IsClosed() || (m_objDataStreamPointer && !m_objDataStreamPointer->IsOpen())) {
        QN_LOG_ERROR(szDevID, "[DataStream object has been closed!]");
        throw CInvalidHandleError("DataStream object has been closed", szFile, nLine, szFunction);
      }
      if (m_objDataStreamPointer && m_objDataStreamPointer->IsAcquiring()) refuseAcquiring();
      return;
    // KIND_INTERFACE lands here, so a control of that kind cannot save or load files through this
    // implementation, and it gets an invalid-handle error whatever its state.
    default:
      QN_LOG_ERROR(szDevID, "[Invalid Param]");
      throw CInvalidHandleError("Invalid Param", szFile, nLine, szFunction);
  }
}

// Runs fn synchronously, so the callers' lambdas may capture their arguments by reference. Because
// the template body lives in this source file, only functions here can instantiate it. Path
// resolution happens inside fn, so its exceptions also pass through the catch ladder.
template <class Fn>
void CQNFeatureControl::__RunFileCall(const char* szFile, int nLine, const char* szFunction, const void* pPath,
                                      Fn&& fn) {
  try {
    CQNFactory::GetInstance().__CheckInit(szFile, nLine, szFunction);
    // Tested before the owner's state, so a null path is reported as such even on a closed owner.
    // The narrow callers pass the address of a reference, so in practice this serves the two wide
    // calls.
    if (pPath == nullptr) throw CInvalidParameterError("NULL Pointer", szFile, nLine, szFunction);
    // The file check answers a closed owner with its own texts, before the counted call does.
    _CheckCanImportConfig(szFile, nLine, szFunction);
    // The scope has to outlive fn: the owner's close waits for counted calls, which keeps the node
    // map in place until the file work is done.
    CQNCallScope scope(*m_pToken, szFile, nLine, szFunction);
    fn();
  }
  QN_CATCH_PUBLIC
}

// Despite the W in its name it takes an already resolved path, and both the narrow and the wide
// save end here. The text is built in memory first, so an exception while reading nodes leaves
// before the target path is touched.
void CQNFeatureControl::__FeatureSaveW(const std::string& strPath, const char* szFunction) {
  std::ostringstream os;
  SaveFeatureFile(m_pNodeMap, os, _GetModelName(), _GetFeatureDescribe());
  WriteConfigText(strPath, os.str(), "Can't open config file", m_strDeviceID, szFunction);
}

void CQNFeatureControl::__FeatureLoadW(const std::string& strPath, bool bVerify, const char* szFunction) {
  CConfigInput input(strPath);
  if (!input.IsOpen()) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[Can't open config file]");
    QN_THROW(CUnexpectedError, "Can't open config file", szFunction);
  }
  // Must stay ahead of the user-set load below, which changes the camera. The model name and
  // description come from the same two virtual calls the save uses, so an override affects both
  // directions.
  CCheckedFeatureFile checked = ReadFeatureFile(m_pNodeMap, input.Stream(), _GetModelName(), _GetFeatureDescribe());
  // Two passes is the default. Only a remote device control whose wrapper reports register
  // streaming drops to one; a local device or stream control keeps 2.
  int nPasses = 2;
  if (m_nKind == KIND_DEVICE_REMOTE && m_objDevicePointer) {
    CFeatureControl* pRemote = m_objDevicePointer->GetRemoteFeatureControl();
    LoadDefaultUserSet(pRemote, m_strDeviceID, false);  // a feature load only traces what it passes over
    if (pRemote != nullptr && HasRegisterStreaming(*pRemote)) nPasses = 1;
  }
  ApplyPasses(checked, nPasses, bVerify, m_strDeviceID, szFunction);
}

namespace {

// The narrow path, or "Failed to resolve file name" (also for an empty one).
std::string ResolveNarrow(const VexaCPP::qnstring& strFilePath, const std::string& strDeviceID,
                          const char* szFunction) {
  std::string strPath;
  if (!NarrowPathToFilePath(strFilePath, strPath)) {
    QN_LOG_ERROR(strDeviceID.c_str(), "[Failed to resolve file name]");
    QN_THROW(CUnexpectedError, "Failed to resolve file name", szFunction);
  }
  return strPath;
}

// Expects a non-null pointer; __RunFileCall has already turned a null one away before the lambda
// calls this.
std::string ResolveWide(const wchar_t* szFilePath, const std::string& strDeviceID, const char* szFunction) {
  std::string strPath;
  if (!WidePathToFilePath(szFilePath, strPath)) {
    QN_LOG_ERROR(strDeviceID.c_str(), "[Failed to resolve file name]");
    QN_THROW(CUnexpectedError, "Failed to resolve file name", szFunction);
  }
  return strPath;
}

}  // namespace

void CQNFeatureControl::FeatureSave(const VexaCPP::qnstring& strFilePath) {
  static const char* const kFunction = "CQNFeatureControl::FeatureSave";
  // The success line sits inside the lambda after the write, so it is logged only when nothing has
  // thrown.
  __RunFileCall(QN_SOURCE_FILE, __LINE__, kFunction, &strFilePath, [&] {
    __FeatureSaveW(ResolveNarrow(strFilePath, m_strDeviceID, kFunction), kFunction);
    QN_LOG_INFO(m_strDeviceID.c_str(), "[FeatureSave strFilePath:%s success!]", strFilePath.c_str());
  });
}

void CQNFeatureControl::FeatureLoad(const VexaCPP::qnstring& strFilePath, bool bVerify) {
  static const char* const kFunction = "CQNFeatureControl::FeatureLoad";
  __RunFileCall(QN_SOURCE_FILE, __LINE__, kFunction, &strFilePath, [&] {
    __FeatureLoadW(ResolveNarrow(strFilePath, m_strDeviceID, kFunction), bVerify, kFunction);
    QN_LOG_INFO(m_strDeviceID.c_str(), "[FeatureLoad strFilePath:%s success!]", strFilePath.c_str());
  });
}

void CQNFeatureControl::FeatureSaveW(const wchar_t* strFilePath) {
  static const char* const kFunction = "CQNFeatureControl::FeatureSaveW";
  // Passes the caller's pointer itself, not its address, so that the null check in __RunFileCall
  // sees it.
  __RunFileCall(QN_SOURCE_FILE, __LINE__, kFunction, strFilePath,
                [&] { __FeatureSaveW(ResolveWide(strFilePath, m_strDeviceID, kFunction), kFunction); });
}

void CQNFeatureControl::FeatureLoadW(const wchar_t* strFilePath, bool bVerify) {
  static const char* const kFunction = "CQNFeatureControl::FeatureLoadW";
  __RunFileCall(QN_SOURCE_FILE, __LINE__, kFunction, strFilePath,
                [&] { __FeatureLoadW(ResolveWide(strFilePath, m_strDeviceID, kFunction), bVerify, kFunction); });
}
