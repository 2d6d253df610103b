/*
 * Passes a node callback on to the host's handler and keeps a per-thread count of the handlers
 * being run. DoOnFeatureCallback raises the count for its whole duration, and IsInHostCallback
 * reads it, so the answer concerns the calling thread alone.
 */
#include "QNFeatureCallback.h"

#include "DebugTrace.h"
#include "Log.h"

namespace {
// A count and not a flag: a handler that sets off another callback takes it from 1 to 2 and back
// to 1, and the thread still counts as inside.
thread_local int t_nHostCallbackDepth = 0;
}  // namespace

bool CQNFeatureCallback::IsInHostCallback() { return t_nHostCallbackDepth > 0; }

void CQNFeatureCallback::DoOnFeatureCallback(GenApi::INode*) {
  static const char* const kFunction = "CQNFeatureCallback::DoOnFeatureCallback";
  struct CDepth {
    CDepth() { ++t_nHostCallbackDepth; }
    ~CDepth() { --t_nHostCallbackDepth; }
  } depth;
  try {
    if (m_pFeatureCallbackHandler != nullptr)
      m_pFeatureCallbackHandler->OnFeatureCallback(VexaCPP::qnstring(m_strFeatureName.c_str()), m_pUserParam);
    QN_LOG_INFO("", "[DoOnFeatureCallback success!]");
  } catch (...) {
    const std::string strText = FormatTraceMessage("DoOnFeatureCallback Exception", kFunction, kFunction, __LINE__);
    QN_LOG_ERROR("", "[%s]", strText.c_str());
    CDebugTrace::GetInstance()->Write(strText);
  }
}

IFeatureCallback* CQNFeatureCallback::Clone() const {
  return new CQNFeatureCallback(m_pUserParam, m_pFeatureCallbackHandler, m_strFeatureName);
}
