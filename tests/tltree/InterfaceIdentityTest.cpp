// System modules whose producer hides interfaces for a while: vanished interfaces stay open
// in the removed list and return as the same objects; a node map that lists a different
// number of interfaces abandons the update.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "GcFactory.h"
#include "GenTLInfoLists.h"
#include "GenTLLib.h"
#include "Interface.h"
#include "SimControl.h"
#include "TL.h"
#include "TraceCapture.h"

namespace {

PTLGetNumInterfaces g_pRealNumInterfaces = nullptr;
std::atomic<uint32_t> g_nHidden{0};

GC_ERROR GC_CALLTYPE HidingNumInterfaces(TL_HANDLE hTL, uint32_t* pnCount) {
  const GC_ERROR nStatus = g_pRealNumInterfaces(hTL, pnCount);
  if (nStatus == GC_ERR_SUCCESS && pnCount != nullptr) *pnCount -= std::min(*pnCount, g_nHidden.load());
  return nStatus;
}

// A system module outside the registry over a producer whose interface count hides the last
// g_nHidden interfaces.
class HidingProducer : public ::testing::Test {
 protected:
  void Open(const char* szFile) {
    m_control = &SimControl::Of(szFile);
    m_control->Reset();
    g_pRealNumInterfaces = reinterpret_cast<PTLGetNumInterfaces>(m_control->Symbol("TLGetNumInterfaces"));
    ASSERT_NE(g_pRealNumInterfaces, nullptr);
    g_nHidden = 0;
    const SimControl* pControl = m_control;
    m_pLib = std::make_unique<CGenTLLib>([pControl](const char* szName) -> void* {
      if (std::strcmp(szName, "TLGetNumInterfaces") == 0) return reinterpret_cast<void*>(&HidingNumInterfaces);
      return pControl->Symbol(szName);
    });
    ASSERT_EQ(m_pLib->GCInitLib(), GC_ERR_SUCCESS);
    m_pTL = CTLFactory::CreateTL(m_pLib.get(), QueryTLInformation(m_pLib.get()));
    m_pTL->DoOpenTL();
  }
  void TearDown() override {
    if (m_pTL) m_pTL->DoCloseTL();
    m_pTL.reset();
    if (m_pLib) m_pLib->GCCloseLib();
    m_pLib.reset();
    if (m_control != nullptr) m_control->Reset();
  }
  bool Update() {
    m_pTL->GetFeatureControl()->DoSendCommand("InterfaceUpdateList");
    bool bChanged = false;
    m_pTL->DoUpdateInterfaceList(0, &bChanged);
    return bChanged;
  }

  SimControl* m_control = nullptr;
  std::unique_ptr<CGenTLLib> m_pLib;
  std::shared_ptr<CTL> m_pTL;
};

TEST_F(HidingProducer, VanishedInterfaceStaysOpenAndReturnsAsTheSameObject) {
  Open("VexaSimCam4.cti");
  ASSERT_TRUE(Update());
  const auto vecAll = m_pTL->GetInterfaceList();
  ASSERT_EQ(vecAll.size(), 2u);

  g_nHidden = 1;
  EXPECT_TRUE(Update());
  EXPECT_EQ(m_pTL->GetInterfaceList(), std::vector<std::shared_ptr<CInterface>>{vecAll[0]});
  EXPECT_EQ(m_pTL->GetRemovedInterfaceList(), std::vector<std::shared_ptr<CInterface>>{vecAll[1]});
  EXPECT_TRUE(vecAll[1]->IsOpen());

  g_nHidden = 0;
  EXPECT_TRUE(Update());
  EXPECT_EQ(m_pTL->GetInterfaceList(), vecAll);
  EXPECT_TRUE(m_pTL->GetRemovedInterfaceList().empty());
  EXPECT_EQ(m_control->Count("TLOpenInterface"), 2u);

  g_nHidden = 1;
  Update();
  m_pTL->DoCloseTL();
  EXPECT_FALSE(vecAll[1]->IsOpen());
  EXPECT_TRUE(m_pTL->GetRemovedInterfaceList().empty());
  EXPECT_EQ(m_control->Count("IFClose"), 2u);
}

TEST_F(HidingProducer, GigESystemWhoseNodeMapListsAnotherCountAbandonsTheUpdate) {
  Open("VexaSimCam.cti");
  ASSERT_TRUE(Update());
  const auto vecBefore = m_pTL->GetInterfaceList();
  g_nHidden = 1;
  TraceCapture trace;
  EXPECT_TRUE(Update());
  EXPECT_EQ(m_pTL->GetInterfaceList(), vecBefore);
  bool bFound = false;
  for (const auto& strLine : trace.Lines()) {
    bFound = bFound || strLine.find("The two interface information vectors have different size") != std::string::npos;
  }
  EXPECT_TRUE(bFound);
  EXPECT_TRUE(dynamic_cast<CGevTL&>(*m_pTL).GetInterfaceSpecialInfoList(0).empty());
}

}  // namespace
