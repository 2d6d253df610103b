#pragma once
// The frame every feature class shares: the node, the owner token and the device ID; the
// public-method guards (initialisation, then the owner's open state with the call counted in)
// and the catch ladder; the one GenApi call of each "__" helper with its ERROR line and the
// conversion of GenApi exceptions.
//
// A feature object holds its owner only through the token it shares with its feature
// control, so it may outlive the control, the device, stream or interface: every call then
// gives -6 with the owner's text and never touches the node.
#include <GenApi/GenApi.h>

#include <memory>
#include <string>
#include <utility>

#include "GenApiErrorConversion.h"
#include "IBaseFeature.h"
#include "Log.h"
#include "QNFactory.h"
#include "QNOwnerToken.h"
#include "QnException.h"

class CQNFeatureControl;

// The token and device ID of a control, for the feature objects it makes.
CQNOwnerTokenPtr GetControlToken(const CQNFeatureControl* pControl);
std::string GetControlDeviceID(const CQNFeatureControl* pControl);

template <class TNode>
class CFeatureFrame : public IBaseFeature {
 protected:
  // A null node or control: ERROR line and CUnexpectedError "NULL pointer dereferenced".
  CFeatureFrame(TNode* pNode, CQNFeatureControl* pControl, const char* szFile, int nLine,
                const char* szConstructor)
      : m_pNode(pNode) {
    if (pControl != nullptr) {
      m_pToken = GetControlToken(pControl);
      m_strDeviceID = GetControlDeviceID(pControl);
    }
    if (m_pNode == nullptr || pControl == nullptr || !m_pToken) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[NULL pointer dereferenced!]");
      throw CUnexpectedError("NULL pointer dereferenced", szFile, nLine, szConstructor, -1);
    }
  }

  // Guards, work, ladder. fn runs while the call is counted in with the owner.
  template <class Fn>
  decltype(auto) _Public(const char* szFile, int nLine, const char* szFunction, Fn&& fn) {
    try {
      CQNFactory::GetInstance().__CheckInit(szFile, nLine, szFunction);
      CQNCallScope scope(*m_pToken, szFile, nLine, szFunction);
      return std::forward<Fn>(fn)();
    }
    QN_CATCH_PUBLIC
  }

  // The one GenApi call of a helper; a GenApi exception becomes its internal counterpart
  // after an ERROR line, both with its bare description (the host never sees the engine's
  // own file and line).
  template <class Fn>
  decltype(auto) _Node(EGenApiCallKind eKind, const SGenApiCallSite& site, Fn&& fn) {
    try {
      return std::forward<Fn>(fn)();
    } catch (const GenICam::GenericException& e) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", e.GetDescription());
      ThrowConvertedGenApiError(e, eKind, site, EGenApiText::Description);
    }
  }

  // The node's own name, for the success lines (read only while the log runs).
  std::string _Name() const { return std::string(m_pNode->GetNode()->GetName(false).c_str()); }
  const char* _DevID() const { return m_strDeviceID.c_str(); }

  TNode* m_pNode;
  CQNOwnerTokenPtr m_pToken;
  std::string m_strDeviceID;
};

// A public method: QN_FEATURE_PUBLIC("CIntFeature::GetMin", [&] { return __GetMin(); });
#define QN_FEATURE_PUBLIC(szFunction, fn) _Public(QN_SOURCE_FILE, __LINE__, (szFunction), (fn))
// The GenApi call of a reading or writing helper.
#define QN_NODE_READ(szFunction, fn) _Node(EGenApiCallKind::Read, QN_GENAPI_SITE(szFunction), (fn))
#define QN_NODE_WRITE(szFunction, fn) _Node(EGenApiCallKind::Write, QN_GENAPI_SITE(szFunction), (fn))
#define QN_FEATURE_CONSTRUCT(szFunction) QN_SOURCE_FILE, __LINE__, (szFunction)
