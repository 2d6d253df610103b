/*
 * Adapts the shared feature control to an interface module. When the given object is not an
 * interface, the token gets no open check and would count as open, so the guards here test
 * m_pInterface first and ask the token only afterwards. Port calls made by the base reach the
 * interface handle through the overridden _GetPortAccess.
 */
#include "QNInterfaceFeatureControl.h"

#include "Interface.h"
#include "Log.h"

namespace {

// Yields an empty pointer for a module of another type or a cast that throws, so the constructor
// can go on and the error comes from a later guarded call.
std::shared_ptr<IInterface> AsInterface(const std::shared_ptr<CGcObject>& objModule) {
  try {
    return std::dynamic_pointer_cast<IInterface>(objModule);
  } catch (...) {
    return {};
  }
}

CQNOwnerTokenPtr InterfaceToken(const std::shared_ptr<IInterface>& pInterface) {
  return std::make_shared<CQNOwnerToken>(CQNOwnerToken::EOwner::Interface, AskModuleOpen(pInterface), "");
}

}  // namespace

// The cast is repeated because the base, which needs the token, is built before m_pInterface
// exists.
CQNInterfaceFeatureControl::CQNInterfaceFeatureControl(GenApi::CNodeMapRef* pNodeMap,
                                                       const std::shared_ptr<CGcObject>& objModule)
    : CQNFeatureControl(pNodeMap, InterfaceToken(AsInterface(objModule))), m_pInterface(AsInterface(objModule)) {
  m_objModule = m_pInterface ? objModule : nullptr;
  m_pTLFeatureControl = std::make_unique<CFeatureControl>(pNodeMap, "");
}

CQNInterfaceFeatureControl::~CQNInterfaceFeatureControl() = default;

void CQNInterfaceFeatureControl::CheckIsOpen(const char* szFile, int nLine, const char* szFunction) {
  if (!m_pInterface) {
    QN_LOG_ERROR("", "The InterfacePointer object is invalid");
    throw CInvalidHandleError("The InterfacePointer object is invalid", szFile, nLine, szFunction);
  }
  m_pToken->Check(szFile, nLine, szFunction);
}

// Unlike CheckIsOpen it writes no log line, and a closed module found here does not latch the
// token.
void CQNInterfaceFeatureControl::_CheckCanImportConfig(const char* szFile, int nLine, const char* szFunction) {
  if (!m_pInterface) throw CInvalidHandleError("The InterfacePointer object is invalid", szFile, nLine, szFunction);
  if (m_pToken->IsClosed() || !m_pInterface->IsOpen())
    throw CInvalidHandleError("Interface object has been closed", szFile, nLine, szFunction);
}

// A null wrapper takes the same fallback as a throw; without an interface the name is empty.
std::string CQNInterfaceFeatureControl::_GetModelName() {
  try {
    CFeatureControl* pWrapper = m_pInterface ? m_pInterface->GetFeatureControl() : nullptr;
    if (pWrapper != nullptr) return pWrapper->DoGetString("ModelName");
  } catch (...) {
    // No model name of its own: the display name stands in.
  }
  return m_pInterface ? m_pInterface->GetInterfaceInfo().strDisplayName : std::string();
}

std::string CQNInterfaceFeatureControl::_GetFeatureDescribe() { return "Interface features"; }

CQNFeatureControl::SPortAccess CQNInterfaceFeatureControl::_GetPortAccess() {
  SPortAccess access;
  if (m_pInterface) {
    access.pLib = m_pInterface->GetProducer();
    access.hPort = m_pInterface->GetHandle();
  }
  return access;
}
