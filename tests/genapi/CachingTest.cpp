// Caching modes, invalidation of dependent nodes, polling and callbacks.
#include "Fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

using namespace GenApi;

namespace {

const char* const kCacheModes = R"(
<IntReg Name="Through"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>WriteThrough</Cachable></IntReg>
<IntReg Name="Around"><Address>4</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>WriteAround</Cachable></IntReg>
<IntReg Name="Never"><Address>8</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable></IntReg>
<IntReg Name="Status"><Address>12</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><pInvalidator>Trigger</pInvalidator></IntReg>
<Integer Name="Trigger"><pValue>Through</pValue></Integer>
<IntSwissKnife Name="Derived"><pVariable Name="S">Status</pVariable><Formula>S + 1</Formula></IntSwissKnife>
<IntSwissKnife Name="Live"><pVariable Name="N">Never</pVariable><Formula>N * 2</Formula></IntSwissKnife>
<IntReg Name="Polled"><Address>16</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><PollingTime>100</PollingTime></IntReg>
)";

struct CacheCase {
    const char* node;
    int readsAfterWriteAndRead;  // port reads caused by one write and one read
};

class CacheModes : public ::testing::TestWithParam<CacheCase> {};

TEST_P(CacheModes, WriteThenReadTouchesThePortAsTheModeSays) {
    CFixture f(kCacheModes);
    IInteger* n = f.Get<IInteger>(GetParam().node);
    n->GetValue();
    f.port.reads = 0;
    n->SetValue(5);
    EXPECT_EQ(n->GetValue(), 5);
    EXPECT_EQ(f.port.reads, GetParam().readsAfterWriteAndRead);
}

INSTANTIATE_TEST_SUITE_P(Modes, CacheModes, ::testing::Values(
    CacheCase{"Through", 0}, CacheCase{"Around", 1}, CacheCase{"Never", 1}),
    [](const ::testing::TestParamInfo<CacheCase>& info) { return std::string(info.param.node); });

TEST(Caching, CachedReadsDoNotTouchThePort) {
    CFixture f(kCacheModes);
    IInteger* t = f.Get<IInteger>("Through");
    t->GetValue();
    f.port.reads = 0;
    for (int i = 0; i < 10; ++i) t->GetValue();
    EXPECT_EQ(f.port.reads, 0);
    EXPECT_TRUE(dynamic_cast<IValue*>(t)->IsValueCacheValid());
    t->GetValue(false, true);  // ignore the cache
    EXPECT_EQ(f.port.reads, 1);
    EXPECT_FALSE(f.Get<INode>("Never")->IsCachable());
    EXPECT_FALSE(f.Get<INode>("Live")->IsCachable());
    EXPECT_EQ(f.Get<INode>("Around")->GetCachingMode(), WriteAround);
}

TEST(Caching, InvalidatorChainRereadsDependents) {
    CFixture f(kCacheModes);
    f.port.Put32(12, 10);
    EXPECT_EQ(f.Get<IInteger>("Derived")->GetValue(), 11);
    f.port.Put32(12, 20);
    EXPECT_EQ(f.Get<IInteger>("Derived")->GetValue(), 11);  // still cached
    f.Get<IInteger>("Trigger")->SetValue(1);                 // Trigger -> Status -> Derived
    EXPECT_EQ(f.Get<IInteger>("Derived")->GetValue(), 21);
    NodeList_t dependents;
    f.Get<INode>("Trigger")->GetChildren(dependents, ctDependingNodes);
    EXPECT_EQ(dependents.size(), 1u);
}

TEST(Caching, PollingInvalidatesWhenItsTimeRunsOut) {
    CFixture f(kCacheModes);
    IInteger* p = f.Get<IInteger>("Polled");
    EXPECT_EQ(p->GetValue(), 0);
    f.port.Put32(16, 3);
    f.map._Poll(50);
    EXPECT_EQ(p->GetValue(), 0);
    f.map._Poll(50);
    EXPECT_EQ(p->GetValue(), 3);
    EXPECT_EQ(f.Get<INode>("Polled")->GetPollingTime(), 100);
}

TEST(Callbacks, FireInsideTheLockForTheNodeAndItsDependents) {
    CFixture f(kCacheModes);
    std::vector<std::string> fired;
    INodeMap* map = f.map._Ptr();
    auto record = [&](INode* n) {
        EXPECT_TRUE(map->TryLock());  // re-entrant: the changing thread holds it
        map->Unlock();
        fired.push_back(n->GetName());
    };
    CallbackHandleType h1 = Register(f.Get<INode>("Trigger"), record);
    CallbackHandleType h2 = Register(f.Get<INode>("Derived"), record);
    f.Get<IInteger>("Trigger")->SetValue(3);
    EXPECT_EQ(fired, (std::vector<std::string>{"Trigger", "Derived"}));
    EXPECT_TRUE(Deregister(h1));
    EXPECT_FALSE(f.Get<INode>("Trigger")->DeregisterCallback(h1));
    fired.clear();
    f.Get<IInteger>("Trigger")->SetValue(4);
    EXPECT_EQ(fired, (std::vector<std::string>{"Derived"}));
    EXPECT_TRUE(Deregister(h2));
}

struct CMemberClient {
    void OnChange(INode*) { ++count; }
    int count = 0;
};

TEST(Callbacks, MemberCallbacksOutsideTheLock) {
    CFixture f(kCacheModes);
    CMemberClient client;
    INode* node = f.Get<INode>("Trigger");
    CallbackHandleType h = node->RegisterCallback(
        new Member_NodeCallback<CMemberClient, void (CMemberClient::*)(INode*)>(node, client, &CMemberClient::OnChange, cbPostOutsideLock));
    f.Get<IInteger>("Trigger")->SetValue(9);
    EXPECT_EQ(client.count, 1);
    node->InvalidateNode();
    EXPECT_EQ(client.count, 2);
    EXPECT_TRUE(Deregister(h));
    int outside = 0;
    CallbackHandleType h2 = Register(node, [&](INode*) { ++outside; }, cbPostOutsideLock);
    CallbackHandleType h3 = Register(node, client, &CMemberClient::OnChange);
    f.Get<IInteger>("Trigger")->SetValue(10);
    EXPECT_EQ(outside, 1);
    EXPECT_EQ(client.count, 3);
    EXPECT_TRUE(Deregister(h2));
    EXPECT_TRUE(Deregister(h3));
}

// Callbacks that change their node's registrations while it fires, in both phases.
class CallbackChurn : public ::testing::TestWithParam<ECallbackType> {
protected:
    CFixture f{kCacheModes};
    INode* node = f.Get<INode>("Trigger");
    IInteger* value = f.Get<IInteger>("Trigger");
};

TEST_P(CallbackChurn, SelfRemovalDoesNotHideTheNextCallback) {
    int once = 0, recorded = 0;
    CallbackHandleType self = 0;
    self = Register(node, [&](INode*) { ++once; EXPECT_TRUE(node->DeregisterCallback(self)); }, GetParam());
    CallbackHandleType rec = Register(node, [&](INode*) { ++recorded; }, GetParam());
    value->SetValue(1);
    value->SetValue(2);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(recorded, 2);
    EXPECT_FALSE(node->DeregisterCallback(self));
    EXPECT_TRUE(Deregister(rec));
}

TEST_P(CallbackChurn, ACallbackRemovedBeforeItsTurnIsNotCalled) {
    int first = 0, second = 0;
    CallbackHandleType victim = 0;
    Register(node, [&](INode*) {
        ++first;
        if (victim) {
            EXPECT_TRUE(node->DeregisterCallback(victim));
        }
        victim = 0;
    }, GetParam());
    victim = Register(node, [&](INode*) { ++second; }, GetParam());
    value->SetValue(1);
    value->SetValue(2);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);
}

TEST_P(CallbackChurn, CallbacksAddedWhileFiringWaitForTheNextChange) {
    const ECallbackType other = GetParam() == cbPostInsideLock ? cbPostOutsideLock : cbPostInsideLock;
    int added = 0;
    CallbackHandleType late = 0, lateOther = 0;
    Register(node, [&](INode*) {
        if (late) return;
        late = Register(node, [&](INode*) { ++added; }, GetParam());
        lateOther = Register(node, [&](INode*) { ++added; }, other);
    }, GetParam());
    value->SetValue(1);
    EXPECT_EQ(added, 0);
    value->SetValue(2);
    EXPECT_EQ(added, 2);
    EXPECT_TRUE(Deregister(late));
    EXPECT_TRUE(Deregister(lateOther));
}

INSTANTIATE_TEST_SUITE_P(Phases, CallbackChurn, ::testing::Values(cbPostInsideLock, cbPostOutsideLock),
                         [](const auto& info) { return info.param == cbPostInsideLock ? "InsideLock" : "OutsideLock"; });

// Registrations come and go in one thread while another keeps changing the node.
TEST(Callbacks, RegistrationsChangeSafelyWhileAnotherThreadFires) {
    CFixture f(kCacheModes);
    INode* node = f.Get<INode>("Trigger");
    IInteger* t = f.Get<IInteger>("Trigger");
    std::atomic<int> calls{0}, inside{0}, outside{0};
    CallbackHandleType steady = Register(node, [&](INode*) { ++inside; });
    CallbackHandleType steadyOutside = Register(node, [&](INode*) { ++outside; }, cbPostOutsideLock);
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) t->SetValue(i);
    });
    for (int i = 0; i < 300; ++i) {
        const ECallbackType type = i % 2 ? cbPostOutsideLock : cbPostInsideLock;
        CallbackHandleType h = Register(node, [&](INode*) { ++calls; }, type);
        EXPECT_TRUE(node->DeregisterCallback(h));
    }
    writer.join();
    EXPECT_EQ(inside.load(), 300);  // every change reaches the registrations that stayed
    EXPECT_EQ(outside.load(), 300);
    EXPECT_TRUE(Deregister(steady));
    EXPECT_TRUE(Deregister(steadyOutside));
}

// Counts its live objects, so that a test sees when the node map deletes it.
class CCountedCallback : public CNodeCallback {
public:
    CCountedCallback(INode* node, ECallbackType type, std::atomic<int>& live, std::function<void()> body)
        : CNodeCallback(node, type), m_live(live), m_body(std::move(body)) { ++m_live; }
    ~CCountedCallback() override { --m_live; }
    void operator()(ECallbackType type) const override {
        if (type == GetCallbackType()) m_body();
    }

private:
    std::atomic<int>& m_live;
    std::function<void()> m_body;
};

TEST(Callbacks, AnotherThreadsDeregistrationDeletesOnceNoFiringNeedsIt) {
    CFixture f(kCacheModes);
    INode* node = f.Get<INode>("Trigger");
    std::atomic<int> live{0};
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    CallbackHandleType running = node->RegisterCallback(new CCountedCallback(node, cbPostOutsideLock, live, [&] {
        entered.set_value();
        released.wait();
    }));
    CallbackHandleType idle = node->RegisterCallback(new CCountedCallback(node, cbPostInsideLock, live, [] {}));
    std::thread writer([&] { f.Get<IInteger>("Trigger")->SetValue(1); });
    entered.get_future().wait();
    EXPECT_TRUE(node->DeregisterCallback(idle));  // not in use: deleted at once
    EXPECT_EQ(live.load(), 1);
    EXPECT_TRUE(node->DeregisterCallback(running));  // in use: deleted when its call returns
    EXPECT_EQ(live.load(), 1);
    release.set_value();
    writer.join();
    EXPECT_EQ(live.load(), 0);
}

TEST(Callbacks, ConcurrentAccessIsSerialised) {
    CFixture f(kCacheModes);
    IInteger* t = f.Get<IInteger>("Trigger");
    IInteger* d = f.Get<IInteger>("Derived");
    std::thread writer([&] {
        for (int i = 0; i < 500; ++i) t->SetValue(i);
    });
    for (int i = 0; i < 500; ++i) d->GetValue();
    writer.join();
    EXPECT_EQ(t->GetValue(), 499);
}

} // namespace
