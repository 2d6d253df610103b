// Feature-control operations still to come: callbacks, register access and feature files.
#include "QNFeatureControl.h"

namespace {
[[noreturn]] void NotBuiltYet(const char* szFunction) {
  QN_THROW(CNotImplementedError, "Not implemented", szFunction);
}
}  // namespace

void CQNFeatureControl::ReadPort(std::uint64_t, void*, std::uint64_t*) {
  QN_CONTROL_CALL("CQNFeatureControl::ReadPort", [&] { NotBuiltYet("CQNFeatureControl::ReadPort"); });
}
void CQNFeatureControl::WritePort(std::uint64_t, const void*, std::uint64_t*) {
  QN_CONTROL_CALL("CQNFeatureControl::WritePort", [&] { NotBuiltYet("CQNFeatureControl::WritePort"); });
}
void CQNFeatureControl::ReadPortStacked(QN_REGISTER_STACK_ENTRY*, std::uint64_t*) {
  QN_CONTROL_CALL("CQNFeatureControl::ReadPortStacked", [&] { NotBuiltYet("CQNFeatureControl::ReadPortStacked"); });
}
void CQNFeatureControl::WritePortStacked(QN_REGISTER_STACK_ENTRY*, std::uint64_t*) {
  QN_CONTROL_CALL("CQNFeatureControl::WritePortStacked", [&] { NotBuiltYet("CQNFeatureControl::WritePortStacked"); });
}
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
