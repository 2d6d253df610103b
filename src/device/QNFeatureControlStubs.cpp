// Feature-control operations still to come: callbacks, register access and feature files.
#include "QNFeatureControl.h"

namespace {
// Raises CNotImplementedError under the name it is given, so the error tells which operation was
// asked for. It never returns, so nothing placed after it in a stub would run.
[[noreturn]] void NotBuiltYet(const char* szFunction) {
  QN_THROW(CNotImplementedError, "Not implemented", szFunction);
}
}  // namespace

// The argument stays unnamed because nothing reads it: the body only throws, as in the three
// operations below.
void CQNFeatureControl::FeatureSave(const VexaCPP::qnstring&) {
  QN_CONTROL_CALL("CQNFeatureControl::FeatureSave", [&] { NotBuiltYet("CQNFeatureControl::FeatureSave"); });
}
void CQNFeatureControl::FeatureLoad(const VexaCPP::qnstring&, bool) {
  QN_CONTROL_CALL("CQNFeatureControl::FeatureLoad", [&] { NotBuiltYet("CQNFeatureControl::FeatureLoad"); });
}
void CQNFeatureControl::FeatureSaveW(const wchar_t*) {
  QN_CONTROL_CALL("CQNFeatureControl::FeatureSaveW", [&] { NotBuiltYet("CQNFeatureControl::FeatureSaveW"); });
}
void CQNFeatureControl::FeatureLoadW(const wchar_t*, bool) {
  QN_CONTROL_CALL("CQNFeatureControl::FeatureLoadW", [&] { NotBuiltYet("CQNFeatureControl::FeatureLoadW"); });
}
void CQNFeatureControl::_CheckCanImportConfig() {}
