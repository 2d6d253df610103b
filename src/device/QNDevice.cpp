#include "QNDevice.h"

#include "QnException.h"

namespace {
[[noreturn]] void NotBuiltYet(const char* szFunction) {
  QN_THROW(CNotImplementedError, "Not implemented", szFunction);
}
}  // namespace

CQNDevice::CQNDevice(QNSmartPtr<IQNDeviceInfoImpl>& ptrRecord)
    : m_ptrRecord(ptrRecord), m_objDeviceInfo(ptrRecord) {}

CQNDevice::~CQNDevice() = default;

CQNDeviceInfo& CQNDevice::GetDeviceInfo() { return m_objDeviceInfo; }
std::uint32_t CQNDevice::GetStreamCount() { NotBuiltYet("CQNDevice::GetStreamCount"); }
QNSmartPtr<IQNStream> CQNDevice::OpenStream(std::uint32_t) { NotBuiltYet("CQNDevice::OpenStream"); }
QNSmartPtr<IQNFeatureControl> CQNDevice::GetFeatureControl() { return m_ptrLocalControl; }
QNSmartPtr<IQNFeatureControl> CQNDevice::GetRemoteFeatureControl() { return m_ptrRemoteControl; }
void CQNDevice::FlushEvent() { NotBuiltYet("CQNDevice::FlushEvent"); }
std::uint32_t CQNDevice::GetEventNumInQueue() { NotBuiltYet("CQNDevice::GetEventNumInQueue"); }
void* CQNDevice::RegisterDeviceOfflineCallback(IDeviceOfflineCallbackHandler*, void*) {
  NotBuiltYet("CQNDevice::RegisterDeviceOfflineCallback");
}
void CQNDevice::UnregisterDeviceOfflineCallback(void*) {
  NotBuiltYet("CQNDevice::UnregisterDeviceOfflineCallback");
}
void CQNDevice::ExportConfigFile(const VexaCPP::qnstring&) { NotBuiltYet("CQNDevice::ExportConfigFile"); }
void CQNDevice::ImportConfigFile(const VexaCPP::qnstring&) { NotBuiltYet("CQNDevice::ImportConfigFile"); }
void CQNDevice::Close() { NotBuiltYet("CQNDevice::Close"); }
QNSmartPtr<IImageProcessConfig> CQNDevice::CreateImageProcessConfig() {
  NotBuiltYet("CQNDevice::CreateImageProcessConfig");
}
void CQNDevice::ExportConfigFileW(const wchar_t*) { NotBuiltYet("CQNDevice::ExportConfigFileW"); }
void CQNDevice::ImportConfigFileW(const wchar_t*) { NotBuiltYet("CQNDevice::ImportConfigFileW"); }
QNSmartPtr<IQNInterface> CQNDevice::GetParentInterface() { NotBuiltYet("CQNDevice::GetParentInterface"); }
void CQNDevice::__CloseAllStream() {
  CScopedLock lock(m_csStreams);
  m_mapStreams.clear();
}
void CQNDevice::RemoveStream(std::uint32_t nStreamID) {
  CScopedLock lock(m_csStreams);
  m_mapStreams.erase(nStreamID);
}
