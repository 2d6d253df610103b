// System modules whose producer hides interfaces for a while: vanished interfaces stay open
// in the removed list and return as the same objects; a node map that lists a different
// number of interfaces abandons the update.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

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

// A producer that lists its first interface twice and lets it be opened twice (both opens give
// the same handle, counted): an open that is never closed shows as more opens than closes.
PTLGetInterfaceID g_pRealInterfaceID = nullptr;
PTLOpenInterface g_pRealOpenInterface = nullptr;
PIFClose g_pRealIFClose = nullptr;
std::mutex g_duplicateLock;
std::map<std::string, std::pair<IF_HANDLE, int>> g_openByID;  // handle and open count
int g_nOpens = 0;
int g_nCloses = 0;

GC_ERROR GC_CALLTYPE DuplicatingInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize) {
  return g_pRealInterfaceID(hTL, iIndex == 1 ? 0 : iIndex, sID, piSize);
}
GC_ERROR GC_CALLTYPE TwiceOpenInterface(TL_HANDLE hTL, const char* sID, IF_HANDLE* phIface) {
  std::lock_guard<std::mutex> lock(g_duplicateLock);
  auto it = g_openByID.find(sID);
  if (it != g_openByID.end()) {
    *phIface = it->second.first;
    ++it->second.second;
    ++g_nOpens;
    return GC_ERR_SUCCESS;
  }
  const GC_ERROR nStatus = g_pRealOpenInterface(hTL, sID, phIface);
  if (nStatus == GC_ERR_SUCCESS) {
    g_openByID[sID] = {*phIface, 1};
    ++g_nOpens;
  }
  return nStatus;
}
GC_ERROR GC_CALLTYPE CountingIFClose(IF_HANDLE hIface) {
  std::lock_guard<std::mutex> lock(g_duplicateLock);
  for (auto it = g_openByID.begin(); it != g_openByID.end(); ++it) {
    if (it->second.first != hIface) continue;
    ++g_nCloses;
    if (--it->second.second > 0) return GC_ERR_SUCCESS;
    g_openByID.erase(it);
    break;
  }
  return g_pRealIFClose(hIface);
}

// A system module outside the registry over a producer whose interface count hides the last
// g_nHidden interfaces (and, with bDuplicate, lists its first interface twice).
class HidingProducer : public ::testing::Test {
 protected:
  void Open(const char* szFile, bool bDuplicate = false) {
    m_control = &SimControl::Of(szFile);
    m_control->Reset();
    g_pRealNumInterfaces = reinterpret_cast<PTLGetNumInterfaces>(m_control->Symbol("TLGetNumInterfaces"));
    ASSERT_NE(g_pRealNumInterfaces, nullptr);
    g_pRealInterfaceID = reinterpret_cast<PTLGetInterfaceID>(m_control->Symbol("TLGetInterfaceID"));
    g_pRealOpenInterface = reinterpret_cast<PTLOpenInterface>(m_control->Symbol("TLOpenInterface"));
    g_pRealIFClose = reinterpret_cast<PIFClose>(m_control->Symbol("IFClose"));
    g_nHidden = 0;
    g_openByID.clear();
    g_nOpens = g_nCloses = 0;
    const SimControl* pControl = m_control;
    m_pLib = std::make_unique<CGenTLLib>([pControl, bDuplicate](const char* szName) -> void* {
      if (std::strcmp(szName, "TLGetNumInterfaces") == 0) return reinterpret_cast<void*>(&HidingNumInterfaces);
      if (bDuplicate && std::strcmp(szName, "TLGetInterfaceID") == 0)
        return reinterpret_cast<void*>(&DuplicatingInterfaceID);
      if (bDuplicate && std::strcmp(szName, "TLOpenInterface") == 0)
        return reinterpret_cast<void*>(&TwiceOpenInterface);
      if (bDuplicate && std::strcmp(szName, "IFClose") == 0) return reinterpret_cast<void*>(&CountingIFClose);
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

// One object per interface ID, update after update; every interface it opened is closed again.
TEST_F(HidingProducer, DuplicateInterfaceIDsGiveOneObjectThatIsClosed) {
  Open("VexaSimCam4.cti", true);
  ASSERT_TRUE(Update());
  ASSERT_TRUE(Update());
  const auto vecList = m_pTL->GetInterfaceList();
  ASSERT_EQ(vecList.size(), 1u);
  EXPECT_TRUE(m_pTL->GetRemovedInterfaceList().empty());
  m_pTL->DoCloseTL();
  EXPECT_FALSE(vecList[0]->IsOpen());
  EXPECT_GE(g_nOpens, 1);
  EXPECT_EQ(g_nCloses, g_nOpens);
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
