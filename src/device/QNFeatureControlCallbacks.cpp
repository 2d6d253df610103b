// The feature control's feature-change callbacks.
//
// Registrations live in the module's own node-map wrapper, whose close drops them before its
// node map goes; the control keeps the handles it issued, so that it removes only its own and
// never hands a foreign or stale handle on.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "DebugTrace.h"
#include "DataStream.h"
#include "Device.h"
#include "Log.h"
#include "QNFeatureCallback.h"
#include "QNFeatureControl.h"
#include "platform/Thread.h"

namespace {

// One node of the walk up the parents: its parents and the next one to look at.
struct SEventFrame {
  GenApi::INode* pNode;
  GenApi::NodeList_t lstParents;
  std::size_t nNext;
};

}  // namespace

// Depth-first up the parents, in the engine's order: a parent "Root" answers false for the
// node whose parent it is (its other parents are not looked at), "EventControl" true, any
// other parent is asked in turn. A node that answered false is not asked again, so nodes that
// share parents (selectors, common categories) cost no more than their number; the walk keeps
// its own stack, so a long chain of references cannot exhaust the thread's. A node met again
// while it is still being asked (a cycle) counts as false.
bool __IsEventNode(GenApi::INode* pNode, std::size_t* pnExpanded) {
  if (pnExpanded != nullptr) *pnExpanded = 0;
  if (pNode == nullptr) return false;
  std::unordered_set<GenApi::INode*> setFalse, setAsking;
  std::vector<SEventFrame> vecStack;
  auto expand = [&](GenApi::INode* pAsked) {
    vecStack.push_back({pAsked, {}, 0});
    pAsked->GetParents(vecStack.back().lstParents);
    setAsking.insert(pAsked);
    if (pnExpanded != nullptr) ++*pnExpanded;
  };
  auto answerFalse = [&] {
    setFalse.insert(vecStack.back().pNode);
    setAsking.erase(vecStack.back().pNode);
    vecStack.pop_back();  // the asker goes on with its next parent
  };
  try {
    expand(pNode);
    while (!vecStack.empty()) {
      SEventFrame& frame = vecStack.back();
      if (frame.nNext == frame.lstParents.size()) {
        answerFalse();
        continue;
      }
      GenApi::INode* pParent = frame.lstParents[frame.nNext++];
      if (pParent == nullptr || setFalse.count(pParent) != 0 || setAsking.count(pParent) != 0) continue;
      const GenApi::gcstring strName = pParent->GetName(false);
      if (strName == "Root") {
        answerFalse();
      } else if (strName == "EventControl") {
        return true;  // and so is every node that asked on the way here
      } else {
        expand(pParent);
      }
    }
  } catch (const GenICam::GenericException&) {
  }
  return false;
}

bool __IsEventNode(GenApi::INode* pNode) { return __IsEventNode(pNode, nullptr); }

CFeatureControl* CQNFeatureControl::_GetCallbackWrapper() {
  CFeatureControl* pWrapper = nullptr;
  if (!m_objModule) {
    pWrapper = m_pTLFeatureControl.get();
  } else if (m_nKind == KIND_DEVICE_REMOTE && m_objDevicePointer) {
    pWrapper = m_objDevicePointer->GetRemoteFeatureControl();
  } else {
    pWrapper = m_objModule->GetFeatureControl();
  }
  if (pWrapper == nullptr) m_pToken->MarkClosed();
  return pWrapper;
}

void CQNFeatureControl::_CheckCallbacksOpen(const char* szFile, int nLine, const char* szFunction) {
  bool bClosed = false;
  {
    std::lock_guard<std::mutex> lock(m_mtxCallbacks);
    bClosed = m_bCallbacksClosed;
  }
  // The owner is on its way out: answer as a closed owner does.
  if (bClosed) m_pToken->MarkClosed();
  m_pToken->Check(szFile, nLine, szFunction);
}

void CQNFeatureControl::__CheckCallbackThread(const char* szFile, int nLine, const char* szFunction,
                                              const void* pPointer, const char* szMessage) {
  _CheckCallbacksOpen(szFile, nLine, szFunction);
  if (pPointer == nullptr) throw CInvalidParameterError("NULL Pointer", szFile, nLine, szFunction);
  if (m_nKind == KIND_DEVICE_REMOTE && m_objDevicePointer) {
    const std::uint32_t nEventThread = m_objDevicePointer->GetRemoteDeviceEventThreadId();
    if (nEventThread != 0 && nEventThread == vexa::platform::CurrentThreadId()) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s]", szMessage);
      throw CInvalidCallError(szMessage, szFile, nLine, szFunction);
    }
  }
}

void* CQNFeatureControl::RegisterFeatureCallback(const VexaCPP::qnstring& strFeatureName,
                                                 IFeatureCallbackHandler* pHandler, void* pUserParam) {
  static const char* const kFunction = "CQNFeatureControl::RegisterFeatureCallback";
  return RunControlCall(*this, QN_SOURCE_FILE, __LINE__, kFunction, [&]() -> void* {
    __CheckCallbackThread(QN_SOURCE_FILE, __LINE__, kFunction, pHandler,
                          "Can't register feature event callback in callback");
    GenApi::INode* pNode = m_pNodeMap->_GetNode(GenApi::gcstring(strFeatureName.c_str()));
    if (pNode != nullptr && m_objDevicePointer &&
        (m_nKind == KIND_DEVICE_LOCAL || m_nKind == KIND_DEVICE_REMOTE) && __IsEventNode(pNode)) {
      m_objDevicePointer->StartGetRemoteDeviceEventThread();
    }
    CFeatureControl* pWrapper = _GetCallbackWrapper();
    if (pWrapper == nullptr) m_pToken->Check(QN_SOURCE_FILE, __LINE__, kFunction);
    CQNFeatureCallback callback(pUserParam, pHandler, strFeatureName.c_str());
    void* hCallback = pWrapper->DoRegisterFeatureCallback(strFeatureName.c_str(), &callback);
    {
      std::lock_guard<std::mutex> lock(m_mtxCallbacks);
      m_vecCallbackHandles.push_back(hCallback);
    }
    if (m_nKind != KIND_INTERFACE)  // the interface control registers silently
      QN_LOG_INFO(m_strDeviceID.c_str(), "[RegisterFeatureCallback node:%s success!]", strFeatureName.c_str());
    return hCallback;
  });
}

void CQNFeatureControl::UnregisterFeatureCallback(void* hCallback) {
  static const char* const kFunction = "CQNFeatureControl::UnregisterFeatureCallback";
  RunControlCall(*this, QN_SOURCE_FILE, __LINE__, kFunction, [&] {
    __CheckCallbackThread(QN_SOURCE_FILE, __LINE__, kFunction, hCallback,
                          "Can't Unregister feature event callback in callback");
    bool bOwn = false;
    {
      std::lock_guard<std::mutex> lock(m_mtxCallbacks);
      auto it = std::find(m_vecCallbackHandles.begin(), m_vecCallbackHandles.end(), hCallback);
      if (it != m_vecCallbackHandles.end()) {
        m_vecCallbackHandles.erase(it);
        bOwn = true;
      }
    }
    // A handle of another control, or one already removed, is passed over.
    if (bOwn) {
      CFeatureControl* pWrapper = _GetCallbackWrapper();
      if (pWrapper != nullptr)
        pWrapper->DoUnregisterFeatureCallback(static_cast<IFeatureControl::IFeatureCallbackHandle*>(hCallback));
    }
    if (m_nKind != KIND_INTERFACE) QN_LOG_INFO(m_strDeviceID.c_str(), "[UnregisterFeatureCallback success!]");
  });
}

bool CQNFeatureControl::__IsModuleOpen() {
  if (m_objDevicePointer) return m_objDevicePointer->IsOpen();
  if (m_objDataStreamPointer) return m_objDataStreamPointer->IsOpen();
  return true;
}

void CQNFeatureControl::UnregisterAllFeatureCallback() {
  std::vector<void*> vecHandles;
  {
    std::lock_guard<std::mutex> lock(m_mtxCallbacks);
    m_bCallbacksClosed = true;
    vecHandles.swap(m_vecCallbackHandles);
  }
  // A module that has closed already dropped them with its node map: nothing to touch then.
  if (!vecHandles.empty() && __IsModuleOpen()) {
    CFeatureControl* pWrapper = m_objModule ? _GetCallbackWrapper() : m_pTLFeatureControl.get();
    for (auto it = vecHandles.rbegin(); pWrapper != nullptr && it != vecHandles.rend(); ++it)
      pWrapper->DoUnregisterFeatureCallback(static_cast<IFeatureControl::IFeatureCallbackHandle*>(*it));
  }
  if (m_nKind != KIND_INTERFACE) QN_LOG_INFO(m_strDeviceID.c_str(), "[UnregisterAllFeatureCallback success!]");
}
