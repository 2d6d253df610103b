/*
 * Implements the public object of one interface: it is built from an interface record, shares
 * ownership of the module, and prepares its info and feature-control objects once. The three
 * public getters first run the same check and so throw once the module is closed. Device data is
 * copied out of the record, not searched for again.
 */
#include "QNInterface.h"

#include "Interface.h"
#include "QNFactory.h"
#include "QNInterfaceFeatureControl.h"
#include "QNInterfaceInfo.h"
#include "QnException.h"
#include "TList_vector.h"

CQNInterface::CQNInterface(QNSmartPtr<IQNInterfaceInfoImpl>& ptrRecord)
    : m_ptrRecord(ptrRecord), m_pInterface(ptrRecord->GetCInterfacePointer()) {
  if (!m_pInterface) {
    QN_THROW_CODE(-1, "NULL pointer dereferenced", "CQNInterface::CQNInterface");
  }
  m_ptrInfo = QNSmartPtr<IQNInterfaceInfo>(new CQNInterfaceInfo(m_ptrRecord));
  m_ptrFeatureControl = QNSmartPtr<IQNFeatureControl>(
      new CQNInterfaceFeatureControl(m_pInterface->GetNodeMap(), m_pInterface));
  // Uninit and the producers' restart wait for this object's calls in progress.
  QNSmartPtr<CQNFeatureControl> ptrControl(m_ptrFeatureControl);
  // When the conversion yields null, no token is registered and the construction still succeeds.
  if (!ptrControl.IsNull()) CQNFactory::GetInstance().__AddInterfaceToken(ptrControl->GetOwnerToken());
}

CQNInterface::~CQNInterface() {
  // Reverse order of the fields: the module first, the record last.
  m_pInterface.reset();
  m_ptrFeatureControl = QNSmartPtr<IQNFeatureControl>();
  m_ptrInfo = QNSmartPtr<IQNInterfaceInfo>();
}

void CQNInterface::__CheckInterface(const char* szFile, int nLine, const char* szFunction) {
  // The checks go from the outside in: library initialised, module held, module open. The caller's
  // file, line and function are passed through, so the error names the public method, not this
  // helper.
  CQNFactory::GetInstance().__CheckInit(szFile, nLine, szFunction);
  if (!m_pInterface) {
    throw CInvalidHandleError("The InterfacePointer object is invalid", szFile, nLine, szFunction);
  }
  if (!m_pInterface->IsOpen()) {
    throw CInvalidHandleError("Interface object has been closed", szFile, nLine, szFunction);
  }
}

QNSmartPtr<IQNInterfaceInfo> CQNInterface::GetInterfaceInfo() {
  try {
    __CheckInterface(QN_SOURCE_FILE, __LINE__, "CQNInterface::GetInterfaceInfo");
    return m_ptrInfo;
  }
  QN_CATCH_PUBLIC
}

void CQNInterface::GetAllDeviceInfo(VexaCPP::TList_vector& vectorDeviceInfo) {
  try {
    __CheckInterface(QN_SOURCE_FILE, __LINE__, "CQNInterface::GetAllDeviceInfo");
    // The loop below appends, so a list that arrives with two entries is refused before anything
    // is added to it.
    if (vectorDeviceInfo.size() != 0) {
      QN_THROW(CInvalidParameterError, "vectorDeviceInfo must be empty",
               "CQNInterface::GetAllDeviceInfo");
    }
    const std::vector<CQNDeviceInfo>& vecDevices = m_ptrRecord->GetDeviceInfoList();
    const std::size_t nCount = vecDevices.size();
    for (std::size_t i = 0; i < nCount; ++i) vectorDeviceInfo.push_back(vecDevices[i]);
  }
  QN_CATCH_PUBLIC
}

QNSmartPtr<IQNFeatureControl> CQNInterface::GetFeatureControl() {
  try {
    __CheckInterface(QN_SOURCE_FILE, __LINE__, "CQNInterface::GetFeatureControl");
    return m_ptrFeatureControl;
  }
  QN_CATCH_PUBLIC
}
