#include "QNStream.h"

#include "DataStream.h"
#include "DebugTrace.h"
#include "Log.h"
#include "QNDevice.h"
#include "QNFactory.h"
#include "QNFeatureControl.h"
#include "QnException.h"

namespace {

[[noreturn]] void NotBuiltYet(const char* szFunction) {
  QN_THROW(CNotImplementedError, "Not implemented", szFunction);
}

// A text feature of a wrapper, or "" when the module lacks it.
std::string ReadTextOrEmpty(CFeatureControl& wrapper, const char* szName) {
  try {
    return wrapper.IsNodeExist(szName) ? wrapper.DoGetString(szName) : std::string();
  } catch (...) {
    return std::string();
  }
}

}  // namespace

CQNStream::CQNStream(const std::shared_ptr<CDataStream>& objDataStream, std::uint32_t nAccessMode,
                     GenApi::CNodeMapRef* pRemoteNodeMap, GenApi::CNodeMapRef* pLocalNodeMap, CQNDevice* pDevice,
                     std::uint32_t nStreamIndex)
    : m_pDevice(pDevice),
      m_pDeviceToken(pDevice != nullptr ? pDevice->GetOwnerToken() : nullptr),
      m_nStreamIndex(nStreamIndex),
      m_objCDataStreamPointer(objDataStream),
      m_nAccessMode(nAccessMode) {
  if (!m_objCDataStreamPointer) {
    QN_LOG_ERROR("", "[NULL pointer dereferenced!]");
    QN_THROW(CUnexpectedError, "NULL pointer dereferenced", "CQNStream::CQNStream");
  }
  m_pRemoteFeatureControl = std::make_unique<CFeatureControl>(pRemoteNodeMap, "");
  m_pLocalFeatureControl = std::make_unique<CFeatureControl>(pLocalNodeMap, "");
  m_strDeviceID = ReadTextOrEmpty(*m_pLocalFeatureControl, "DeviceDisplayName");
  const std::string strModelName = ReadTextOrEmpty(*m_pRemoteFeatureControl, "DeviceModelName");
  auto* pControl = new CQNFeatureControl(CQNFeatureControl::KIND_STREAM, m_objCDataStreamPointer->GetNodeMap(),
                                         m_objCDataStreamPointer, strModelName, m_strDeviceID);
  m_objFeatureControl = QNSmartPtr<IQNFeatureControl>(pControl);
  m_pToken = pControl->GetOwnerToken();
}

CQNStream::~CQNStream() = default;

void CQNStream::__CheckStreamValid(const char* szFile, int nLine, const char* szFunction) {
  CQNFactory::GetInstance().__CheckInit(szFile, nLine, szFunction);
  m_pToken->Check(szFile, nLine, szFunction);
}

QNSmartPtr<IQNFeatureControl> CQNStream::GetFeatureControl() {
  try {
    __CheckStreamValid(QN_SOURCE_FILE, __LINE__, "CQNStream::GetFeatureControl");
    QN_LOG_INFO(m_strDeviceID.c_str(), "[GetFeatureControl success!]");
    return m_objFeatureControl;
  }
  QN_CATCH_PUBLIC
}

void CQNStream::Close() {
  try {
    if (m_pToken->IsClosed()) return;
    // Calls in progress on the stream's features end before the node map goes.
    m_pToken->BeginClose();
    QNSmartPtr<CQNFeatureControl> ptrControl(m_objFeatureControl);
    if (!ptrControl.IsNull()) ptrControl->UnregisterAllFeatureCallback();
    m_objCDataStreamPointer->DoCloseDataStream();
    if (m_pDevice != nullptr && m_pDeviceToken && !m_pDeviceToken->IsClosed()) m_pDevice->RemoveStream(m_nStreamIndex);
    QN_LOG_INFO(m_strDeviceID.c_str(), "[Close success!]");
  }
  QN_CATCH_PUBLIC
}

void CQNStream::StartGrab() {
  try { NotBuiltYet("CQNStream::StartGrab"); } QN_CATCH_PUBLIC
}
void CQNStream::StopGrab() {
  try { NotBuiltYet("CQNStream::StopGrab"); } QN_CATCH_PUBLIC
}
void CQNStream::RegisterCaptureCallback(ICaptureCallbackHandler*, void*) {
  try { NotBuiltYet("CQNStream::RegisterCaptureCallback"); } QN_CATCH_PUBLIC
}
void CQNStream::UnregisterCaptureCallback() {
  try { NotBuiltYet("CQNStream::UnregisterCaptureCallback"); } QN_CATCH_PUBLIC
}
QNSmartPtr<IImageData> CQNStream::GetImage(std::uint32_t) {
  try { NotBuiltYet("CQNStream::GetImage"); } QN_CATCH_PUBLIC
}
void CQNStream::FlushQueue() {
  try { NotBuiltYet("CQNStream::FlushQueue"); } QN_CATCH_PUBLIC
}
void CQNStream::SetAcqusitionBufferNumber(std::uint64_t) {
  try { NotBuiltYet("CQNStream::SetAcqusitionBufferNumber"); } QN_CATCH_PUBLIC
}
std::uint32_t CQNStream::GetOptimalPacketSize() {
  try { NotBuiltYet("CQNStream::GetOptimalPacketSize"); } QN_CATCH_PUBLIC
}
std::uint64_t CQNStream::GetPayloadSize() {
  try { NotBuiltYet("CQNStream::GetPayloadSize"); } QN_CATCH_PUBLIC
}
QNSmartPtr<IImageData> CQNStream::DQBuf(std::uint32_t) {
  try { NotBuiltYet("CQNStream::DQBuf"); } QN_CATCH_PUBLIC
}
void CQNStream::QBuf(QNSmartPtr<IImageData>&) {
  try { NotBuiltYet("CQNStream::QBuf"); } QN_CATCH_PUBLIC
}
void CQNStream::RegisterBuffer(void*, std::uint64_t, void*) {
  try { NotBuiltYet("CQNStream::RegisterBuffer"); } QN_CATCH_PUBLIC
}
void CQNStream::UnRegisterBuffer(void*) {
  try { NotBuiltYet("CQNStream::UnRegisterBuffer"); } QN_CATCH_PUBLIC
}
