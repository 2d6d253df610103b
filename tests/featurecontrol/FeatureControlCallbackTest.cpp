// Feature callbacks of the node-map wrapper: clones, firing on writes and invalidation,
// unregistration, and concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FeatureControl.h"
#include "MemoryNodeMap.h"

namespace {

// What every copy of one callback reports to; shared by the copies.
struct SCallbackLog {
    std::atomic<int> nCalls{0};
    std::atomic<int> nLiveObjects{0};
    std::mutex mtx;
    std::vector<std::string> vecNodes;  // names of the nodes passed in
    std::vector<int> vecDestroyedIds;   // ids of destroyed objects, in order
};

class CRecordingCallback : public IFeatureCallback {
public:
    CRecordingCallback(std::shared_ptr<SCallbackLog> pLog, int nId) : m_pLog(std::move(pLog)), m_nId(nId) {
        ++m_pLog->nLiveObjects;
    }
    CRecordingCallback(const CRecordingCallback& other) : CRecordingCallback(other.m_pLog, other.m_nId) {}
    ~CRecordingCallback() override {
        --m_pLog->nLiveObjects;
        std::lock_guard<std::mutex> lock(m_pLog->mtx);
        m_pLog->vecDestroyedIds.push_back(m_nId);
    }
    void DoOnFeatureCallback(GenApi::INode* pNode) override {
        ++m_pLog->nCalls;
        std::lock_guard<std::mutex> lock(m_pLog->mtx);
        m_pLog->vecNodes.push_back(pNode != nullptr ? std::string(pNode->GetName()) : "<null>");
    }
    IFeatureCallback* Clone() const override { return new CRecordingCallback(*this); }

private:
    std::shared_ptr<SCallbackLog> m_pLog;
    int m_nId;
};

class FeatureControlCallbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        map.port.PutInt(0x100, 640, 4);
        map.port.PutInt(0x104, 480, 4);
    }
    // Registers a clone of a callback that lives only for this call.
    CFeatureControl::IFeatureCallbackHandle* Register(CFeatureControl& target, const char* szName,
                                                      const std::shared_ptr<SCallbackLog>& pLog,
                                                      int nId = 0) {
        CRecordingCallback callback(pLog, nId);
        return target.DoRegisterFeatureCallback(szName, &callback);
    }
    CMemoryNodeMap map{"features.xml"};
    std::unique_ptr<CFeatureControl> fc = std::make_unique<CFeatureControl>(&map.ref, "");
};

TEST_F(FeatureControlCallbackTest, EachRegistrationFiresOnceOnWrite) {
    auto pFirst = std::make_shared<SCallbackLog>();
    auto pSecond = std::make_shared<SCallbackLog>();
    auto* hFirst = Register(*fc, "Width", pFirst);
    auto* hSecond = Register(*fc, "Width", pSecond);
    ASSERT_NE(hFirst, nullptr);
    EXPECT_NE(hFirst, hSecond);
    EXPECT_EQ(pFirst->nLiveObjects, 1);  // only the clone is kept

    fc->DoSetInt("Width", 800);
    EXPECT_EQ(pFirst->nCalls, 1);
    EXPECT_EQ(pSecond->nCalls, 1);
    EXPECT_EQ(pFirst->vecNodes, std::vector<std::string>{"Width"});

    fc->DoUnregisterFeatureCallback(hFirst);
    EXPECT_EQ(pFirst->nLiveObjects, 0);
    fc->DoUnregisterFeatureCallback(hFirst);  // a second time: nothing
    fc->DoSetInt("Width", 1024);
    EXPECT_EQ(pFirst->nCalls, 1);
    EXPECT_EQ(pSecond->nCalls, 2);
}

TEST_F(FeatureControlCallbackTest, FiresOnInvalidationOfDependentNodes) {
    auto pLog = std::make_shared<SCallbackLog>();
    Register(*fc, "PayloadSize", pLog);
    fc->DoSetInt("Height", 240);  // PayloadSize depends on Height
    EXPECT_GE(pLog->nCalls, 1);
    const int nAfterWrite = pLog->nCalls;
    map.ref._GetNode("WidthReg")->InvalidateNode();
    EXPECT_GT(pLog->nCalls, nAfterWrite);
}

TEST_F(FeatureControlCallbackTest, MissingFeatureRegistersNothing) {
    auto pLog = std::make_shared<SCallbackLog>();
    EXPECT_THROW(Register(*fc, "NoSuchFeature", pLog), CNotImplementedError);
    EXPECT_EQ(pLog->nLiveObjects, 0);  // the clone did not leak
    EXPECT_THROW(fc->DoRegisterFeatureCallback("Width", nullptr), CInvalidParameterError);
    fc->DoSetInt("Width", 32);
    EXPECT_EQ(pLog->nCalls, 0);
}

TEST_F(FeatureControlCallbackTest, ForeignHandleIsIgnored) {
    CFeatureControl other(&map.ref, "");
    auto pLog = std::make_shared<SCallbackLog>();
    auto* hOther = Register(other, "Width", pLog);
    fc->DoUnregisterFeatureCallback(hOther);
    fc->DoUnregisterFeatureCallback(nullptr);
    fc->DoSetInt("Width", 32);
    EXPECT_EQ(pLog->nCalls, 1);
}

TEST_F(FeatureControlCallbackTest, UnregisterAllRemovesLastFirst) {
    auto pLog = std::make_shared<SCallbackLog>();
    for (int nId = 1; nId <= 3; ++nId) Register(*fc, "Width", pLog, nId);
    {
        std::lock_guard<std::mutex> lock(pLog->mtx);
        pLog->vecDestroyedIds.clear();  // the temporaries of Register
    }
    fc->DoUnregisterAllFeatureCallback();
    EXPECT_EQ(pLog->vecDestroyedIds, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(pLog->nLiveObjects, 0);
    fc->DoSetInt("Width", 64);
    EXPECT_EQ(pLog->nCalls, 0);
    fc->DoUnregisterAllFeatureCallback();  // empty: nothing
}

TEST_F(FeatureControlCallbackTest, DestructionUnregistersWhatIsLeft) {
    auto pLog = std::make_shared<SCallbackLog>();
    Register(*fc, "Width", pLog);
    Register(*fc, "Height", pLog);
    fc.reset();
    EXPECT_EQ(pLog->nLiveObjects, 0);
    CFeatureControl after(&map.ref, "");
    after.DoSetInt("Width", 96);
    EXPECT_EQ(pLog->nCalls, 0);
}

// A callback that, while it runs, removes its own registration (alone or with all others)
// and then still uses its members.
class CRemovingCallback : public IFeatureCallback {
public:
    CRemovingCallback(CFeatureControl* pControl, CFeatureControl::IFeatureCallbackHandle** ppHandle, bool bAll,
                      std::shared_ptr<std::atomic<int>> pLive)
        : m_pControl(pControl), m_ppHandle(ppHandle), m_bAll(bAll), m_pLive(std::move(pLive)) {
        ++*m_pLive;
    }
    CRemovingCallback(const CRemovingCallback& o) : CRemovingCallback(o.m_pControl, o.m_ppHandle, o.m_bAll, o.m_pLive) {}
    ~CRemovingCallback() override { --*m_pLive; }
    void DoOnFeatureCallback(GenApi::INode*) override {
        if (m_bAll) {
            m_pControl->DoUnregisterAllFeatureCallback();
        } else {
            m_pControl->DoUnregisterFeatureCallback(*m_ppHandle);
        }
        m_nLiveAfterRemoval = m_pLive->load();
        ++m_nCalls;
        s_nLastCalls = m_nCalls;
        s_nLiveAfterRemoval = m_nLiveAfterRemoval;
    }
    IFeatureCallback* Clone() const override { return new CRemovingCallback(*this); }

    static int s_nLastCalls;
    static int s_nLiveAfterRemoval;

private:
    CFeatureControl* m_pControl;
    CFeatureControl::IFeatureCallbackHandle** m_ppHandle;
    bool m_bAll;
    std::shared_ptr<std::atomic<int>> m_pLive;
    int m_nCalls = 0;
    int m_nLiveAfterRemoval = -1;
};
int CRemovingCallback::s_nLastCalls = 0;
int CRemovingCallback::s_nLiveAfterRemoval = 0;

class FeatureControlRemovalInCallbackTest : public FeatureControlCallbackTest,
                                            public ::testing::WithParamInterface<bool> {};

// The running clone outlives its own removal and goes once its call has returned.
TEST_P(FeatureControlRemovalInCallbackTest, RunningCloneSurvivesItsRemoval) {
    const bool bAll = GetParam();
    auto pLog = std::make_shared<SCallbackLog>();
    Register(*fc, "Width", pLog);
    auto pLive = std::make_shared<std::atomic<int>>(0);
    CFeatureControl::IFeatureCallbackHandle* hSelf = nullptr;
    {
        CRemovingCallback callback(fc.get(), &hSelf, bAll, pLive);
        hSelf = fc->DoRegisterFeatureCallback("Width", &callback);
    }
    ASSERT_EQ(pLive->load(), 1);
    CRemovingCallback::s_nLastCalls = 0;
    fc->DoSetInt("Width", 128);
    EXPECT_EQ(CRemovingCallback::s_nLastCalls, 1);
    EXPECT_EQ(CRemovingCallback::s_nLiveAfterRemoval, 1);
    EXPECT_EQ(pLive->load(), 0);
    fc->DoSetInt("Width", 256);
    EXPECT_EQ(CRemovingCallback::s_nLastCalls, 1);
    EXPECT_EQ(pLog->nCalls, bAll ? 1 : 2);
    EXPECT_EQ(pLog->nLiveObjects, bAll ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(SelfOrAll, FeatureControlRemovalInCallbackTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "All" : "Self"; });

TEST_F(FeatureControlCallbackTest, ConcurrentWritesAndRegistrations) {
    auto pSteady = std::make_shared<SCallbackLog>();
    Register(*fc, "Width", pSteady);
    constexpr int kWrites = 200;
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < 3; ++t) {
        vecThreads.emplace_back([&, t] {
            for (int i = 0; i < kWrites; ++i) fc->DoSetInt(t == 0 ? "Width" : "Height", 16 * (1 + i % 100));
        });
    }
    // A clone unregistered while another thread fires callbacks may go only once that firing
    // has ended, so the clones are counted after the threads.
    std::vector<std::shared_ptr<SCallbackLog>> vecLogs;
    for (int t = 0; t < 2; ++t) {
        vecLogs.push_back(std::make_shared<SCallbackLog>());
        vecThreads.emplace_back([&, pLog = vecLogs.back()] {
            for (int i = 0; i < 100; ++i) fc->DoUnregisterFeatureCallback(Register(*fc, "PayloadSize", pLog));
        });
    }
    for (auto& thread : vecThreads) thread.join();
    for (const auto& pLog : vecLogs) EXPECT_EQ(pLog->nLiveObjects, 0);
    EXPECT_GE(pSteady->nCalls, kWrites);
}

}  // namespace
