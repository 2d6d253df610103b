#include "NodeMap.h"

#include "PortNode.h"

namespace GenApi {
namespace detail {

CNodeMap::CNodeMap(std::string deviceName) : m_deviceName(std::move(deviceName)) {}
CNodeMap::~CNodeMap() = default;

CNodeMap::CScope::~CScope() {
    if (--m_map.m_depth != 0 || m_map.m_pending.empty()) {
        m_map.m_mutex.unlock();
        return;
    }
    m_map.FireAndUnlock();
}

void CNodeMap::FireAndUnlock() {
    std::vector<CNodeImpl*> fired;
    fired.swap(m_pending);
    m_pending.swap(m_spareFired);  // changes made by callbacks queue into the spare buffer
    // The outside-lock calls are listed first, so that callbacks registered from now on
    // wait for the next change, in both phases.
    std::vector<COutsideCall> outside;
    outside.swap(m_spareOutside);
    for (CNodeImpl* n : fired)
        for (CNodeImpl::CCallbackEntry& e : n->m_callbacks)
            if (!e.removed && e.cb->GetCallbackType() == cbPostOutsideLock) {
                ++e.pins;
                outside.push_back({n, e.cb});
            }
    ++m_walking;
    for (CNodeImpl* n : fired) n->FireInsideLock();
    if (--m_walking == 0) Compact();
    m_mutex.unlock();
    CallOutsideLock(outside);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    fired.clear();
    outside.clear();
    if (fired.capacity() > m_spareFired.capacity()) m_spareFired.swap(fired);
    if (outside.capacity() > m_spareOutside.capacity()) m_spareOutside.swap(outside);
}

void CNodeMap::CallOutsideLock(const std::vector<COutsideCall>& calls) {
    for (const COutsideCall& call : calls) {
        bool live;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            live = !call.node->FindCallback(call.cb)->removed;
        }
        if (live) {
            try {
                (*call.cb)(cbPostOutsideLock);  // the pin keeps it alive, deregistered or not
            } catch (...) {
                // A failing observer must not break the change that already happened.
            }
        }
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        call.node->UnpinCallback(call.cb);
    }
}

void CNodeMap::CompactLater(CNodeImpl* node) {
    for (CNodeImpl* n : m_compact)
        if (n == node) return;
    m_compact.push_back(node);
}

void CNodeMap::Compact() {
    if (m_compact.empty()) return;
    std::vector<CNodeImpl*> nodes;
    nodes.swap(m_compact);  // a callback's destructor may deregister more
    for (CNodeImpl* n : nodes) n->CompactCallbacks();
}

CNodeImpl* CNodeMap::Find(std::string_view name) const {
    auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second;
}

CNodeImpl* CNodeMap::Add(std::unique_ptr<CNodeImpl> node) {
    CNodeImpl* raw = node.get();
    if (!m_byName.emplace(raw->Name(), raw).second) return nullptr;
    m_nodes.push_back(std::move(node));
    return raw;
}

void CNodeMap::Queue(CNodeImpl* node) {
    if (!node->m_hasCallbacks) return;
    for (CNodeImpl* p : m_pending)
        if (p == node) return;
    m_pending.push_back(node);
}

void CNodeMap::Changed(CNodeImpl* node) {
    const uint32_t stamp = NextStamp();
    m_walk.clear();
    m_walk.push_back(node);
    node->m_stamp = stamp;
    while (!m_walk.empty()) {
        CNodeImpl* n = m_walk.back();
        m_walk.pop_back();
        n->DropCaches();
        Queue(n);
        for (CNodeImpl* d : n->m_dependents) {
            if (d->m_stamp == stamp) continue;
            d->m_stamp = stamp;
            m_walk.push_back(d);
        }
    }
}

void CNodeMap::ChangedAll() {
    for (auto& n : m_nodes) {
        n->DropCaches();
        Queue(n.get());
    }
}

void CNodeMap::GetNodes(NodeList_t& Nodes) const {
    Nodes.clear();
    Nodes.reserve(m_nodes.size());
    for (auto& n : m_nodes) Nodes.push_back(n.get());
}

INode* CNodeMap::GetNode(const gcstring& Name) const {
    return Find(Name);  // the index is immutable after the build
}

void CNodeMap::InvalidateNodes() const {
    CScope scope(const_cast<CNodeMap*>(this));
    const_cast<CNodeMap*>(this)->ChangedAll();
}

bool CNodeMap::Connect(IPort* pPort, const gcstring& PortName) const {
    CScope scope(const_cast<CNodeMap*>(this));
    for (CPortNode* port : m_ports) {
        if (port->Name() != PortName) continue;
        port->SetPort(pPort);
        const_cast<CNodeMap*>(this)->ChangedAll();
        return true;
    }
    return false;
}

bool CNodeMap::Connect(IPort* pPort) const {
    for (CPortNode* port : m_ports)
        if (port->Name() == "Device") return Connect(pPort, "Device");
    CPortNode* only = nullptr;
    for (CPortNode* port : m_ports) {
        if (port->IsChunkPort() || port->IsEventPort()) continue;
        if (only) return false;
        only = port;
    }
    return only ? Connect(pPort, only->Name()) : false;
}

void CNodeMap::Poll(int64_t ElapsedTime) {
    CScope scope(this);
    for (CNodeImpl* n : m_polled) {
        n->m_pollRemaining -= ElapsedTime;
        if (n->m_pollRemaining > 0) continue;
        n->m_pollRemaining = n->m_pollingTime;
        Changed(n);
    }
}

} // namespace detail
} // namespace GenApi
