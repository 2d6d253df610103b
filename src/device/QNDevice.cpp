// The public device: construction, information, streams and feature controls.
#include "QNDevice.h"

#include "DataStream.h"
#include "PublicTrace.h"
#include "Device.h"
#include "Log.h"
#include "QNFactory.h"
#include "QNFeatureControl.h"
#include "QNStream.h"
#include "imagetools/ImageProcessConfig.h"
#include "QnException.h"

// The order matters: the module gives the device ID, the token needs both, and the two controls
// take the finished token. A null module ends the construction with CUnexpectedError.
CQNDevice::CQNDevice(QNSmartPtr<IQNDeviceInfoImpl>& ptrRecord, QNSmartPtr<IQNInterface> ptrParent)
    : m_ptrRecord(ptrRecord), m_objDeviceInfo(ptrRecord), m_ptrParent(std::move(ptrParent)) {
  m_pDevice = m_ptrRecord->GetCDevicePointer();
  if (!m_pDevice) {
    QN_LOG_ERROR("", "[NULL pointer dereferenced!]");
    QN_THROW(CUnexpectedError, "NULL pointer dereferenced", "CQNDevice::CQNDevice");
  }
  m_strDeviceID = m_pDevice->GetDeviceInfo().strDisplayName;
  std::shared_ptr<CGcObject> objModule = m_ptrRecord->GetCDevicePointer();
  if (!objModule) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[NULL pointer dereferenced!]");
    QN_THROW(CUnexpectedError, "NULL pointer dereferenced", "CQNDevice::CQNDevice");
  }
  // The token follows this opening only: once closed it never sees the module open again.
  m_pToken = std::make_shared<CQNOwnerToken>(CQNOwnerToken::EOwner::Device, AskModuleOpen(m_pDevice), m_strDeviceID);
  // Both controls share the one token, so marking it closed cuts off the remote and the local
  // features together.
  m_ptrRemoteControl = QNSmartPtr<IQNFeatureControl>(
      new CQNFeatureControl(CQNFeatureControl::KIND_DEVICE_REMOTE, m_pDevice->GetRemoteNodeMap(), objModule,
                            m_pDevice->GetDeviceInfo().strModel, m_strDeviceID, m_pToken));
  m_ptrLocalControl = QNSmartPtr<IQNFeatureControl>(
      new CQNFeatureControl(CQNFeatureControl::KIND_DEVICE_LOCAL, m_pDevice->GetNodeMap(), objModule,
                            m_pDevice->GetDeviceInfo().strModel, m_strDeviceID, m_pToken));
}

CQNDevice::~CQNDevice() {
  // Feature objects and streams that outlive the device must not reach it.
  if (m_pToken) m_pToken->MarkClosed();
}

// Throws directly with the file, line and function it was given, so the error names the calling
// method rather than this one. The null test must precede IsOpen, which uses the pointer.
void CQNDevice::__CheckDeviceValid(const char* szFile, int nLine, const char* szFunction) {
  CQNFactory::GetInstance().__CheckInit(szFile, nLine, szFunction);
  if (!m_pDevice) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[The DevicePointer object is invalid]");
    throw CInvalidHandleError("The DevicePointer object is invalid", szFile, nLine, szFunction);
  }
  // Two tests, because the module may be opened again later and report itself open, while this
  // object's token stays closed.
  if (m_pToken->IsClosed() || !m_pDevice->IsOpen()) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[Device object has been closed]");
    throw CInvalidHandleError("Device object has been closed", szFile, nLine, szFunction);
  }
}

CQNDeviceInfo& CQNDevice::GetDeviceInfo() {
  return QN_DEVICE_CALL("CQNDevice::GetDeviceInfo", [&]() -> CQNDeviceInfo& {
    // The public calls keep their own codes; a failure leaves the record as it was.
    const VexaCPP::qnstring strName("DeviceUserID");
    // A device without a readable DeviceUserID is no failure: the record keeps the user ID it has.
    if (m_ptrRemoteControl->IsImplemented(strName) && m_ptrRemoteControl->IsReadable(strName)) {
      const VexaCPP::qnstring strUserID = m_ptrRemoteControl->GetStringFeature(strName)->GetValue();
      m_ptrRecord->SetUserID(strUserID.c_str());
    }
    QN_LOG_INFO(m_strDeviceID.c_str(), "[GetDeviceInfo success!]");
    // A reference to a member, so it is valid only as long as this device object.
    return m_objDeviceInfo;
  });
}

std::uint32_t CQNDevice::GetStreamCount() {
  return QN_DEVICE_CALL("CQNDevice::GetStreamCount", [&] {
    const auto nCount = static_cast<std::uint32_t>(m_pDevice->GetDataStreamList().size());
    QN_LOG_INFO(m_strDeviceID.c_str(), "[GetStreamCount success! ui32StreamCount:%d]", static_cast<int>(nCount));
    return nCount;
  });
}

QNSmartPtr<IQNStream> CQNDevice::OpenStream(std::uint32_t nStreamID) {
  return QN_DEVICE_CALL("CQNDevice::OpenStream", [&] {
    const auto vecStreams = m_pDevice->GetDataStreamList();
    const auto nCount = static_cast<std::uint32_t>(vecStreams.size());
    // Tested apart from the range, so a device without streams gives CUnexpectedError and not
    // COutOfRangeError.
    if (nCount == 0) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[Stream number should not be zero!]");
      QN_THROW(CUnexpectedError, "Stream number should not be zero", "CQNDevice::OpenStream");
    }
    // With two streams, 0 and 1 pass and 2 is refused; the index is unsigned, so there is no lower
    // bound to test.
    if (nStreamID >= nCount) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[StreamID is out of the range! max stream count:%d]",
                   static_cast<int>(nCount));
      QN_THROW(COutOfRangeError, "StreamID is out of the range", "CQNDevice::OpenStream");
    }
    const std::shared_ptr<CDataStream> pDataStream = vecStreams[nStreamID];
    // Refused before the try block, so the cleanup below cannot close a stream that an earlier
    // call opened.
    if (pDataStream->IsOpen()) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[The DataStream has already been opened!]");
      QN_THROW(CInvalidAccessError, "The DataStream has already been opened", "CQNDevice::OpenStream");
    }
    // Outside the try block as well: if the opening itself throws, the cleanup does not run.
    pDataStream->DoOpenDataStream();
    try {
      CScopedLock lock(m_csStreams);
      auto it = m_mapStreams.find(nStreamID);
      if (it != m_mapStreams.end()) {
        QN_LOG_INFO(m_strDeviceID.c_str(), "[OpenStream success!]");
        return it->second;
      }
      QNSmartPtr<IQNStream> ptrStream(new CQNStream(pDataStream, m_pDevice->GetAccessMode(),
                                                    m_pDevice->GetRemoteNodeMap(), m_pDevice->GetNodeMap(), this,
                                                    nStreamID));
      // The stream's calls are the device's too: its close waits for them.
      QNSmartPtr<CQNFeatureControl> ptrStreamControl(ptrStream->GetFeatureControl());
      if (!ptrStreamControl.IsNull()) ptrStreamControl->GetOwnerToken()->SetParent(m_pToken);
      // Entered last, so a failure while the stream is made or linked to the token leaves no entry
      // behind.
      m_mapStreams.emplace(nStreamID, ptrStream);
      QN_LOG_INFO(m_strDeviceID.c_str(), "[OpenStream success!]");
      return ptrStream;
    } catch (...) {
      // Not left open behind the host's back: the index can be opened again.
      try {
        // The lock on the map is already released here. A failure to close is only traced, so that
        // the host gets the error that caused the cleanup.
        pDataStream->DoCloseDataStream();
      } catch (const std::exception& e) {
        QN_TRACE_PUBLIC(e.what(), "CQNDevice::OpenStream");
      }
      throw;
    }
  });
}

QNSmartPtr<IQNFeatureControl> CQNDevice::GetFeatureControl() {
  return QN_DEVICE_CALL("CQNDevice::GetFeatureControl", [&] {
    QN_LOG_INFO(m_strDeviceID.c_str(), "[GetFeatureControl success!]");
    // The control made in the constructor, so repeated calls give the same one.
    return m_ptrLocalControl;
  });
}

QNSmartPtr<IQNFeatureControl> CQNDevice::GetRemoteFeatureControl() {
  return QN_DEVICE_CALL("CQNDevice::GetRemoteFeatureControl", [&] {
    QN_LOG_INFO(m_strDeviceID.c_str(), "[GetRemoteFeatureControl success!]");
    return m_ptrRemoteControl;
  });
}

// Closes the streams one by one; a failing one is traced and does not keep the others from being
// closed.
void CQNDevice::__CloseAllStream() {
  // Each stream's Close leaves the map itself; walk a copy taken under the lock, and close
  // without it: a close waits for the stream's calls and its capture thread.
  std::map<std::uint32_t, QNSmartPtr<IQNStream>> mapStreams;
  {
    CScopedLock lock(m_csStreams);
    mapStreams = m_mapStreams;
  }
  for (const auto& entry : mapStreams) {
    try {
      QNSmartPtr<IQNStream> ptrStream = entry.second;
      ptrStream->Close();
    } catch (...) {
      QN_TRACE_PUBLIC("CloseStream Exception", "CQNDevice::__CloseAllStream");
    }
  }
  CScopedLock lock(m_csStreams);
  // Drops what is left, such as a stream whose Close threw before it could remove itself.
  m_mapStreams.clear();
}

// Takes the same lock as the walk over the streams, which is why that walk closes them unlocked.
// An index no longer in the map is ignored.
void CQNDevice::RemoveStream(std::uint32_t nStreamID) {
  CScopedLock lock(m_csStreams);
  m_mapStreams.erase(nStreamID);
}

QNSmartPtr<IImageProcessConfig> CQNDevice::CreateImageProcessConfig() {
  return QN_DEVICE_CALL("CQNDevice::CreateImageProcessConfig", [&] {
    // Stays 0 for a device that does not implement ColorCorrectionParam; the configuration is
    // still created.
    std::int64_t nColorCorrection = 0;
    const VexaCPP::qnstring strName("ColorCorrectionParam");
    if (m_ptrRemoteControl->IsImplemented(strName)) {
      // Implemented but unreadable is an error here, whereas GetDeviceInfo passes over an
      // unreadable DeviceUserID.
      if (!m_ptrRemoteControl->IsReadable(strName)) {
        QN_LOG_ERROR(m_strDeviceID.c_str(), "[ColorCorrectionParam does not support read]");
        QN_THROW(CUnexpectedError, "ColorCorrectionParam does not support read", "CQNDevice::CreateImageProcessConfig");
      }
      nColorCorrection = m_ptrRemoteControl->GetIntFeature(strName)->GetValue();
    }
    QNSmartPtr<IImageProcessConfig> ptrConfig(new CImageProcessConfig(nColorCorrection));
    {
      // The lock covers only the exchange of the pointer, not the node reads above. Each call
      // makes a new configuration, and the device keeps the latest.
      std::lock_guard<std::mutex> lock(m_mtxProcessConfig);
      m_ptrProcessConfig = ptrConfig;
    }
    QN_LOG_INFO(m_strDeviceID.c_str(), "[CreateImageProcessConfig success!]");
    return ptrConfig;
  });
}
QNSmartPtr<IQNInterface> CQNDevice::GetParentInterface() {
  return QN_DEVICE_CALL("CQNDevice::GetParentInterface", [&] { return m_ptrParent; });
}
