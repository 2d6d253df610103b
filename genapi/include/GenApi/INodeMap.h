#pragma once
#include <GenApi/INode.h>

namespace GenApi {

class IPort;

// A node map built from one description file. Owned by a CNodeMapRef.
// Thread-safety: every method may be called from any thread; node access is serialised by
// the map's re-entrant lock (Lock/Unlock let a caller hold it across several accesses).
class INodeMap {
public:
    virtual ~INodeMap() = default;
    // All nodes in file order; replaces the list.
    virtual void GetNodes(NodeList_t& Nodes) const = 0;
    // Null when there is no node of that name (names match exactly).
    virtual INode* GetNode(const gcstring& Name) const = 0;
    // Drops every cached value and access mode.
    virtual void InvalidateNodes() const = 0;
    // Connects the port to the Port node of that name; false when there is none.
    // The port is not owned and must outlive the connection.
    virtual bool Connect(IPort* pPort, const gcstring& PortName) const = 0;
    // Connects to the node "Device", or to the only Port node when there is no such node.
    virtual bool Connect(IPort* pPort) const = 0;
    virtual gcstring GetDeviceName() = 0;
    // Advances the polling clocks by ElapsedTime ms and invalidates nodes whose period ran out.
    virtual void Poll(int64_t ElapsedTime) = 0;
    virtual void Lock() const = 0;
    virtual void Unlock() const = 0;
    virtual bool TryLock() const = 0;
    virtual uint64_t GetNumNodes() const = 0;
};

} // namespace GenApi
