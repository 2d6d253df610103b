#include "QNDeviceOfflineCallback.h"

#include "DebugTrace.h"
#include "Log.h"

IDeviceOfflineCallback* CQNDeviceOfflineCallback::Clone() const {
  return new CQNDeviceOfflineCallback(m_pUserParam, m_pHandler, m_strDeviceID);
}

void CQNDeviceOfflineCallback::DoOnDeviceOfflineCallback() {
  static const char* const kFunction = "CQNDeviceOfflineCallback::DoOnDeviceOfflineCallback";
  try {
    if (m_pHandler != nullptr) m_pHandler->OnDeviceOfflineCallback(m_pUserParam);
    QN_LOG_INFO(m_strDeviceID.c_str(), "[DoOnDeviceOfflineCallback success!]");
  } catch (...) {
    try {
      const std::string strText =
          FormatTraceMessage("DoOnDeviceOfflineCallback Exception", kFunction, kFunction, __LINE__);
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", strText.c_str());
      CDebugTrace::GetInstance()->Write(strText);
    } catch (...) {
    }
  }
}
