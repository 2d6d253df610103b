#pragma once
// The node map: owns the nodes, the name index, the re-entrant lock and the change
// notification that drops caches and fires callbacks.
#include <GenApi/INodeMap.h>
#include "Node.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace GenApi {
namespace detail {

class CPortNode;
struct CReadLog;

class CNodeMap : public INodeMap {
public:
    explicit CNodeMap(std::string deviceName);
    ~CNodeMap() override;

    // Builds the nodes from description text; throws RuntimeException naming the fault.
    // With a log, also lists what of the text the build did not read.
    void Load(const char* text, size_t length, CReadLog* log = nullptr);

    // ---- INodeMap ----
    void GetNodes(NodeList_t& Nodes) const override;
    INode* GetNode(const gcstring& Name) const override;
    void InvalidateNodes() const override;
    bool Connect(IPort* pPort, const gcstring& PortName) const override;
    bool Connect(IPort* pPort) const override;
    gcstring GetDeviceName() override { return m_deviceName; }
    void Poll(int64_t ElapsedTime) override;
    void Lock() const override { m_mutex.lock(); }
    void Unlock() const override { m_mutex.unlock(); }
    bool TryLock() const override { return m_mutex.try_lock(); }
    uint64_t GetNumNodes() const override { return m_nodes.size(); }

    CNodeImpl* Find(std::string_view name) const;
    CNodeImpl* Add(std::unique_ptr<CNodeImpl> node);
    // Room for about that many nodes, so that the index does not rehash while it grows.
    void Reserve(size_t nodes) {
        m_nodes.reserve(nodes);
        m_byName.reserve(nodes);
    }
    const std::vector<std::unique_ptr<CNodeImpl>>& Nodes() const { return m_nodes; }
    const std::vector<CPortNode*>& Ports() const { return m_ports; }
    void AddPort(CPortNode* port) { m_ports.push_back(port); }
    void AddPolled(CNodeImpl* node) { m_polled.push_back(node); }
    const std::string& ModelName() const { return m_modelName; }
    void SetModelName(std::string name) { m_modelName = std::move(name); }

    // Drops the caches of node and of everything that depends on it, and queues their
    // callbacks for the end of the outermost access. Lock held.
    void Changed(CNodeImpl* node);
    // Drops every cache; callbacks of nodes that have some are queued.
    void ChangedAll();
    uint32_t NextStamp() { return ++m_stamp; }
    // True while the lock's holder walks the inside-lock callbacks; lists keep their places.
    bool Walking() const { return m_walking != 0; }
    // Destroys the node's removed, unpinned registrations when the walk has ended.
    void CompactLater(CNodeImpl* node);

    // Holds the lock for one access from outside; the outermost scope fires the queued
    // callbacks, cbPostInsideLock before and cbPostOutsideLock after releasing the lock.
    class CScope {
    public:
        explicit CScope(CNodeMap* map) : m_map(*map) { m_map.m_mutex.lock(); ++m_map.m_depth; }
        ~CScope();
        CScope(const CScope&) = delete;
        CScope& operator=(const CScope&) = delete;

    private:
        CNodeMap& m_map;
    };

private:
    // An outside-lock callback that a firing has pinned.
    struct COutsideCall {
        CNodeImpl* node;
        CNodeCallback* cb;
    };
    void Queue(CNodeImpl* node);
    // Fires the queued callbacks of the outermost scope and releases the lock.
    void FireAndUnlock();
    void CallOutsideLock(const std::vector<COutsideCall>& calls);
    void Compact();

    std::string m_deviceName;
    std::string m_modelName;
    std::vector<std::unique_ptr<CNodeImpl>> m_nodes;
    std::unordered_map<std::string_view, CNodeImpl*> m_byName;   // views of the nodes' own names
    std::vector<CPortNode*> m_ports;
    std::vector<CNodeImpl*> m_polled;
    mutable std::recursive_mutex m_mutex;
    int m_depth = 0;
    uint32_t m_stamp = 0;
    std::vector<CNodeImpl*> m_pending;
    std::vector<CNodeImpl*> m_walk;
    int m_walking = 0;                     // nested inside-lock walks of the lock's holder
    std::vector<CNodeImpl*> m_compact;     // nodes to compact when the walk has ended
    // Buffers of an ended firing, kept so that the next one does not allocate.
    std::vector<CNodeImpl*> m_spareFired;
    std::vector<COutsideCall> m_spareOutside;
};

} // namespace detail
} // namespace GenApi
