#pragma once
#include <GenApi/INodeMap.h>
#include <memory>

namespace GenApi {

namespace detail { class CNodeMap; }

// A shared handle on one node map. Copies share the map; the map is destroyed with the last
// handle or by _Destroy. Not thread-safe itself (the map it holds is).
class CNodeMapRef {
public:
    explicit CNodeMapRef(const gcstring& DeviceName = "Device");
    CNodeMapRef(const CNodeMapRef& other);
    CNodeMapRef& operator=(const CNodeMapRef& other);
    virtual ~CNodeMapRef();

    // Builds the map from description text (GenICam schema 1.0 or 1.1). Throws
    // LogicalErrorException "Node map already created" when the handle holds a map, and
    // RuntimeException naming the fault and its line for text that cannot be built.
    void _LoadXMLFromString(const gcstring& XMLData);
    void _LoadXMLFromFile(const gcstring& FileName);
    // Connects a port (not owned) to the Port node of that name; false when there is none.
    // Throws AccessException when no map is held.
    bool _Connect(IPort* pPort, const gcstring& PortName) const;
    bool _Connect(IPort* pPort) const;
    // Null when the map has no such node. Throws AccessException
    // "Feature not present (reference not valid)" when no map is held.
    INode* _GetNode(const gcstring& Name) const;
    void _GetNodes(NodeList_t& Nodes) const;
    void _InvalidateNodes() const;
    void _Poll(int64_t ElapsedTime);
    gcstring _GetDeviceName() const;
    // Releases this handle's share of the map.
    void _Destroy();
    bool _IsValid() const { return m_map != nullptr; }
    // The map, or null; valid while a handle holds it.
    INodeMap* _Ptr() const;
    operator INodeMap*() const { return _Ptr(); }

private:
    gcstring m_deviceName;
    std::shared_ptr<detail::CNodeMap> m_map;
};

// Loader parameters of the generic node-map reference: the engine builds every description
// file the same way, so they carry nothing.
struct CGeneric_XMLLoaderParams {};

template <class TCameraParams>
class CNodeMapRefT : public CNodeMapRef {
public:
    using CNodeMapRef::CNodeMapRef;
};

} // namespace GenApi
