// The feature control: construction, open check, node lookup and the typed feature cache.
#include "QNFeatureControl.h"

#include "BoolFeature.h"
#include "CommandFeature.h"
#include "DataStream.h"
#include "Device.h"
#include "EnumFeature.h"
#include "FloatFeature.h"
#include "PublicTrace.h"
#include "Helper.h"
#include "IntFeature.h"
#include "Log.h"
#include "RegisterFeature.h"
#include "StringFeature.h"

namespace {

// Builds a token for a control that was given none. The kind decides which module is asked whether
// it is open; any kind without a case gets an Unknown owner and no question to ask.
CQNOwnerTokenPtr MakeToken(std::uint32_t nKind, const std::shared_ptr<IDevice>& pDevice,
                           const std::shared_ptr<IDataStream>& pStream, const std::string& strDeviceID) {
  switch (nKind) {
    case CQNFeatureControl::KIND_DEVICE_LOCAL:
    case CQNFeatureControl::KIND_DEVICE_REMOTE:
      return std::make_shared<CQNOwnerToken>(CQNOwnerToken::EOwner::Device, AskModuleOpen(pDevice), strDeviceID);
    case CQNFeatureControl::KIND_STREAM:
      return std::make_shared<CQNOwnerToken>(CQNOwnerToken::EOwner::DataStream, AskModuleOpen(pStream), strDeviceID);
    default:
      return std::make_shared<CQNOwnerToken>(CQNOwnerToken::EOwner::Unknown, nullptr, strDeviceID);
  }
}

// An empty result is normal here: the constructor tries both casts on the same module, and a
// pointer cast to an unrelated type yields null.
template <class T>
std::shared_ptr<T> CastModule(const std::shared_ptr<CGcObject>& objModule) {
  try {
    return std::dynamic_pointer_cast<T>(objModule);
  } catch (...) {
    return {};  // a module of another kind: the control then has no owner to ask
  }
}

}  // namespace

CQNOwnerTokenPtr GetControlToken(const CQNFeatureControl* pControl) { return pControl->GetOwnerToken(); }
std::string GetControlDeviceID(const CQNFeatureControl* pControl) { return pControl->GetDeviceID(); }

// A token passed in is shared, as the device does for its local and remote controls, so closing it
// once shuts both together with their feature objects. Without one the control makes its own.
CQNFeatureControl::CQNFeatureControl(std::uint32_t nKind, GenApi::CNodeMapRef* pNodeMap,
                                     const std::shared_ptr<CGcObject>& objModule, const std::string& strModelName,
                                     const std::string& strDeviceID, CQNOwnerTokenPtr pToken)
    : m_pNodeMap(pNodeMap),
      m_nKind(nKind),
      m_objModule(objModule),
      m_strModelName(strModelName),
      m_strDeviceID(strDeviceID) {
  m_objDevicePointer = CastModule<IDevice>(objModule);
  m_objDataStreamPointer = CastModule<IDataStream>(objModule);
  // Must follow the two casts, because MakeToken asks the module pointers they produce.
  m_pToken = pToken ? std::move(pToken) : MakeToken(nKind, m_objDevicePointer, m_objDataStreamPointer, strDeviceID);
  m_pTLFeatureControl = std::make_unique<CFeatureControl>(pNodeMap, strDeviceID);
}

// For a node map without a device or stream module. KIND_INTERFACE has no case in MakeToken, so a
// token made here has an Unknown owner and an empty device ID. This form builds no
// CFeatureControl.
CQNFeatureControl::CQNFeatureControl(GenApi::CNodeMapRef* pNodeMap, CQNOwnerTokenPtr pToken)
    : m_pNodeMap(pNodeMap), m_pToken(std::move(pToken)) {
  if (!m_pToken) m_pToken = MakeToken(KIND_INTERFACE, nullptr, nullptr, "");
}

CQNFeatureControl::~CQNFeatureControl() {
  // Feature objects the host still holds answer -6 from now on.
  if (m_pToken) m_pToken->MarkClosed();
  // A destructor is noexcept by default, so an exception leaving it would end the process. It is
  // traced and the clean-up goes on.
  try {
    UnregisterAllFeatureCallback();
  } catch (...) {
    QN_TRACE_PUBLIC("UnregisterAllFeatureCallback failed", "CQNFeatureControl::~CQNFeatureControl");
  }
  // Taken only after the callbacks are unregistered, so that step does not run under the map lock.
  CScopedLock lock(m_csFeatureMap);
  m_mapFeature.clear();
}

void CQNFeatureControl::CheckIsOpen(const char* szFile, int nLine, const char* szFunction) {
  m_pToken->Check(szFile, nLine, szFunction);
}

std::string CQNFeatureControl::_GetModelName() { return m_strModelName; }

// Covers the device and stream kinds. A control of another kind, such as KIND_INTERFACE, ends in
// the throw, so callers must not ask it for a description.
std::string CQNFeatureControl::_GetFeatureDescribe() {
  switch (m_nKind) {
    case KIND_DEVICE_LOCAL:
      return "Device local features";
    case KIND_DEVICE_REMOTE:
      return "Device remote features";
    case KIND_STREAM:
      return "Device stream features";
    default:
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[This should not happen]");
      QN_THROW(CUnexpectedError, "This should not happen", "CQNFeatureControl::_GetFeatureDescribe");
  }
}

// Never returns null: an unknown name ends in CNotImplementedError, so __GetNodeHandle uses the
// result without a test of its own.
GenApi::INode* CQNFeatureControl::__GetGenAPINode(const VexaCPP::qnstring& strFeatureName) {
  GenApi::INode* pNode = m_pNodeMap->_GetNode(GenApi::gcstring(strFeatureName.c_str()));
  if (pNode != nullptr) return pNode;
  const std::string strText = FormatString("The feature %s is not implemented", strFeatureName.c_str());
  QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", strText.c_str());
  QN_THROW(CNotImplementedError, strText, "CQNFeatureControl::__GetGenAPINode");
}

// Finds the node and converts it to the interface TNode. On return pNode is set and not null; each
// failure leaves by an exception.
template <class TNode>
void CQNFeatureControl::__GetNodeHandle(const VexaCPP::qnstring& strFeatureName, TNode*& pNode) {
  static const char* const kFunction = "CQNFeatureControl::__GetNodeHandle";
  GenApi::INode* pBase = __GetGenAPINode(strFeatureName);
  try {
    pNode = dynamic_cast<TNode*>(pBase);
  } catch (const std::exception& e) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", e.what());
    QN_THROW(CUnexpectedError, e.what(), kFunction);
  } catch (const GenICam::GenericException& e) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", e.GetDescription());
    QN_THROW(CUnexpectedError, e.GetDescription(), kFunction);
  }
  // A pointer dynamic_cast reports a mismatch by null, not by throwing, so the catch clauses above
  // do not cover a node that lacks this interface.
  if (pNode == nullptr) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[Dynamic_cast is failed]");
    QN_THROW(CUnexpectedError, "Dynamic_cast is failed", kFunction);
  }
}

// The common body of the typed getters. TPublic is the interface the host receives, TNode the
// GenApi interface the node must have, and TFeature the class that joins them. The first request
// for a name creates the object and stores it; later requests return the stored one.
template <class TPublic, class TNode, class TFeature>
QNSmartPtr<TPublic> CQNFeatureControl::__GetFeature(const VexaCPP::qnstring& strFeatureName, std::uint32_t nTypeCode,
                                                    const char* szTypeName, const char* szFunction) {
  return RunControlCall(*this, QN_SOURCE_FILE, __LINE__, szFunction, [&] {
    // The cast further down could not replace this test, since one GenApi node may implement
    // several interfaces: an integer register is both IInteger and IRegister. Comparing the type
    // code first also gives the host a type error instead of a failed cast.
    if (__GetFeatureType(strFeatureName) != nTypeCode) {
      const std::string strText =
          std::string("Type Error: you should put in an correct type feature that belonging to ") + szTypeName;
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", strText.c_str());
      QN_THROW(CErrorTypeError, strText, szFunction);
    }
    // Held from the look-up to the insertion. Otherwise two threads asking for the same new name
    // could each create a feature object, and one of them would not be the stored one.
    CScopedLock lock(m_csFeatureMap);
    TNode* pNode = nullptr;
    // Done for stored features too, so the node is checked on each request before the map is
    // consulted.
    __GetNodeHandle(strFeatureName, pNode);
    QNSmartPtr<TPublic> ptrResult;
    auto it = m_mapFeature.find(strFeatureName);
    if (it != m_mapFeature.end()) {
      ptrResult = QNSmartPtr<TPublic>(it->second);
    } else {
      // The feature receives a plain pointer to this control and may be held by the host for
      // longer than the control lives. That is why the destructor marks the token closed before
      // anything else.
      ptrResult = QNSmartPtr<TPublic>(new TFeature(pNode, this));
      // The map stores the base interface so that one map serves all feature types. If the new
      // object does not convert to it, nothing is stored and the result is emptied, which the test
      // below turns into an error.
      QNSmartPtr<IBaseFeature> ptrBase(ptrResult);
      if (!ptrBase.IsNull()) m_mapFeature.emplace(strFeatureName, ptrBase);
      else ptrResult = QNSmartPtr<TPublic>();
    }
    // Also catches a stored entry that does not convert to TPublic, so the host never receives a
    // null feature.
    if (ptrResult.IsNull()) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[NULL pointer dereferenced]");
      QN_THROW(CUnexpectedError, "NULL pointer dereferenced", szFunction);
    }
    return ptrResult;
  });
}

// The interface, the node type, the feature class and the type code must belong together in each
// of these getters. The word goes into the error text: asking here for a float feature throws
// CErrorTypeError with a message ending in "belonging to integer".
QNSmartPtr<IIntFeature> CQNFeatureControl::GetIntFeature(const VexaCPP::qnstring& strFeatureName) {
  return __GetFeature<IIntFeature, GenApi::IInteger, CIntFeature>(strFeatureName, QN_FEATURE_TYPE_INT, "integer",
                                                                  "CQNFeatureControl::GetIntFeature");
}
QNSmartPtr<IFloatFeature> CQNFeatureControl::GetFloatFeature(const VexaCPP::qnstring& strFeatureName) {
  return __GetFeature<IFloatFeature, GenApi::IFloat, CFloatFeature>(strFeatureName, QN_FEATURE_TYPE_FLOAT, "float",
                                                                    "CQNFeatureControl::GetFloatFeature");
}
// An enumeration has its own type code, so its value cannot be reached through GetIntFeature,
// which would refuse the name.
QNSmartPtr<IEnumFeature> CQNFeatureControl::GetEnumFeature(const VexaCPP::qnstring& strFeatureName) {
  return __GetFeature<IEnumFeature, GenApi::IEnumeration, CEnumFeature>(
      strFeatureName, QN_FEATURE_TYPE_ENUM, "enumeration", "CQNFeatureControl::GetEnumFeature");
}
QNSmartPtr<IBoolFeature> CQNFeatureControl::GetBoolFeature(const VexaCPP::qnstring& strFeatureName) {
  return __GetFeature<IBoolFeature, GenApi::IBoolean, CBoolFeature>(strFeatureName, QN_FEATURE_TYPE_BOOL, "boolean",
                                                                    "CQNFeatureControl::GetBoolFeature");
}
QNSmartPtr<IStringFeature> CQNFeatureControl::GetStringFeature(const VexaCPP::qnstring& strFeatureName) {
  return __GetFeature<IStringFeature, GenApi::IString, CStringFeature>(strFeatureName, QN_FEATURE_TYPE_STRING,
                                                                       "string", "CQNFeatureControl::GetStringFeature");
}
// Commands go through the same map, so two requests for one command share a single feature object.
QNSmartPtr<ICommandFeature> CQNFeatureControl::GetCommandFeature(const VexaCPP::qnstring& strFeatureName) {
  return __GetFeature<ICommandFeature, GenApi::ICommand, CCommandFeature>(
      strFeatureName, QN_FEATURE_TYPE_COMMAND, "command", "CQNFeatureControl::GetCommandFeature");
}
// Succeeds only when __GetFeatureType reports the register code. An integer feature backed by a
// register but reported as an integer is refused here and has to be read through GetIntFeature.
QNSmartPtr<IRegisterFeature> CQNFeatureControl::GetRegisterFeature(const VexaCPP::qnstring& strFeatureName) {
  return __GetFeature<IRegisterFeature, GenApi::IRegister, CRegisterFeature>(
      strFeatureName, QN_FEATURE_TYPE_REGISTER, "register", "CQNFeatureControl::GetRegisterFeature");
}
