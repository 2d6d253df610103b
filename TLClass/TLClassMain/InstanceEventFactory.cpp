#include "InstanceEventFactory.h"

#include "DeviceOfflineEvent.h"
#include "Log.h"
#include "NewBufferEvent.h"
#include "QnException.h"

CInstanceEventFactory* CInstanceEventFactory::GetInstance() {
  static CInstanceEventFactory* const s_pInstance = new CInstanceEventFactory();
  return s_pInstance;
}

CInstanceEventFactory::~CInstanceEventFactory() = default;

std::unique_ptr<CNewBufferEvent> CInstanceEventFactory::CreateNewBufferEvent(CGenTLLib* pLib) {
  return std::make_unique<CNewBufferEvent>(pLib);
}

void CInstanceEventFactory::AddDeviceOfflineEvent(std::unique_ptr<CDeviceOfflineEvent> pEvent) {
  if (!pEvent) return;
  CScopedLock lock(m_cs);
  m_vecOfflineEvents.push_back(std::move(pEvent));
}

size_t CInstanceEventFactory::GetKeptCount() {
  CScopedLock lock(m_cs);
  return m_vecOfflineEvents.size();
}

void CInstanceEventFactory::CheckReleaseDeviceOfflineEvent() {
  std::vector<std::unique_ptr<CDeviceOfflineEvent>> vecEnded;
  bool bBusy = false;
  {
    CScopedLock lock(m_cs);
    for (auto it = m_vecOfflineEvents.begin(); it != m_vecOfflineEvents.end();) {
      if (IsOfflineThreadRunning(**it)) {
        bBusy = true;
        ++it;
      } else {
        vecEnded.push_back(std::move(*it));
        it = m_vecOfflineEvents.erase(it);
      }
    }
  }
  vecEnded.clear();
  if (bBusy) {
    QN_LOG_ERROR("", "OfflineCallback Thread resources are occupied");
    QN_THROW(CUnexpectedError, "OfflineCallback Thread resources are occupied",
             "CInstanceEventFactory::CheckReleaseDeviceOfflineEvent");
  }
}
