// Stacked port access of an interface-kind control against a scripted in-process producer
// that writes back more entries than the host gave: the per-entry failure lines stop at the
// host's own array (which lives on the heap, so an overread would show under ASan).
#include <memory>
#include <vector>

#include "FeatureFixture.h"
#include "GenTLLib.h"
#include "LogCapture.h"

namespace {

GC_ERROR GC_CALLTYPE ClaimingReadPortStacked(PORT_HANDLE, PORT_REGISTER_STACK_ENTRY*, size_t* piNumEntries) {
  *piNumEntries = 1000;
  return GC_ERR_IO;
}

class CScriptedInterfaceControl : public CQNFeatureControl {
 public:
  CScriptedInterfaceControl(GenApi::CNodeMapRef* pNodeMap, CGenTLLib* pLib)
      : CQNFeatureControl(pNodeMap, std::make_shared<CQNOwnerToken>(CQNOwnerToken::EOwner::Interface, nullptr, "")),
        m_pLib(pLib) {}

 protected:
  SPortAccess _GetPortAccess() override {
    SPortAccess access;
    access.pLib = m_pLib;
    access.hPort = this;
    return access;
  }

 private:
  CGenTLLib* m_pLib;
};

TEST_F(FeatureTest, StackedFailureLinesStopAtTheHostsEntries) {
  CGenTLLib lib([](const char* szName) -> void* {
    return std::string(szName) == "GCReadPortStacked" ? reinterpret_cast<void*>(&ClaimingReadPortStacked) : nullptr;
  });
  CScriptedInterfaceControl control(&m_pMap->ref, &lib);
  auto pEntries = std::make_unique<QN_REGISTER_STACK_ENTRY[]>(2);
  std::uint8_t buffer[8] = {};
  pEntries[0] = {0x100, buffer, 4};
  pEntries[1] = {0x104, buffer + 4, 4};
  std::uint64_t nEntries = 2;
  LogCapture log;
  EXPECT_EQ(CodeOf([&] { control.ReadPortStacked(pEntries.get(), &nEntries); }), GC_ERR_IO);
  EXPECT_EQ(nEntries, 1000u) << "the producer's count reaches the host";
  int nLines = 0;
  for (const std::string& strLine : log.Lines())
    if (strLine.find("ReadPortStacked address:0x") != std::string::npos) ++nLines;
  EXPECT_EQ(nLines, 2);
  // A producer without the entry point: "The TL library is not complete".
  std::string strText;
  nEntries = 2;
  EXPECT_EQ(CodeOf([&] { control.WritePortStacked(pEntries.get(), &nEntries); }, &strText), -1);
  EXPECT_EQ(strText, "{The TL library is not complete}");
}

}  // namespace
