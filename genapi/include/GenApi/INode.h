#pragma once
#include <GenApi/IBase.h>

namespace GenApi {

class INodeMap;
class CNodeCallback;
// Identifies one registration on one node; 0 is never a valid handle.
using CallbackHandleType = intptr_t;

// One node of a node map. Nodes are owned by their node map and live as long as it does.
// All methods are thread-safe: they run under the node map's re-entrant lock.
class INode : virtual public IBase {
public:
    // The node's name; FullQualified prefixes the name space ("Std::" or "Cust::").
    virtual gcstring GetName(bool FullQualified = false) const = 0;
    virtual ENameSpace GetNameSpace() const = 0;
    virtual EVisibility GetVisibility() const = 0;
    // Drops the node's cached value and access mode and those of all nodes depending on it,
    // and fires their callbacks.
    virtual void InvalidateNode() = 0;
    virtual bool IsCachable() const = 0;
    virtual bool IsAccessModeCacheable() const = 0;
    virtual ECachingMode GetCachingMode() const = 0;
    // Polling period in milliseconds, -1 when the node is not polled.
    virtual int64_t GetPollingTime() const = 0;
    // Each falls back to the other when the description file gives only one of them.
    virtual gcstring GetToolTip() const = 0;
    virtual gcstring GetDescription() const = 0;
    // Falls back to the name when the description file gives none.
    virtual gcstring GetDisplayName() const = 0;
    virtual gcstring GetDeviceName() const = 0;
    // Neighbours of the given kind (see ELinkType); the list is replaced.
    virtual void GetChildren(NodeList_t& Children, ELinkType LinkType = ctReadingChildren) const = 0;
    // Nodes that refer to this one, categories included; the list is replaced.
    virtual void GetParents(NodeList_t& Parents) const = 0;
    // Takes ownership of pCallback (deleted by DeregisterCallback, or when a firing that
    // needs it is done with it, or with the node map). See Deregister for changes made while
    // callbacks fire.
    virtual CallbackHandleType RegisterCallback(CNodeCallback* pCallback) = 0;
    // False for a handle that this node does not hold.
    virtual bool DeregisterCallback(CallbackHandleType hCallback) = 0;
    virtual INodeMap* GetNodeMap() const = 0;
    // The EventID of an event node in hexadecimal text, or empty.
    virtual gcstring GetEventID() const = 0;
    virtual bool IsStreamable() const = 0;
    virtual bool IsFeature() const = 0;
    virtual bool IsDeprecated() const = 0;
    virtual EInterfaceType GetPrincipalInterfaceType() const = 0;
    // Restricts the access mode further (never widens it).
    virtual void ImposeAccessMode(EAccessMode ImposedAccessMode) = 0;
    virtual void ImposeVisibility(EVisibility ImposedVisibility) = 0;
    virtual INode* GetAlias() const = 0;
    virtual INode* GetCastAlias() const = 0;
    virtual gcstring GetDocuURL() const = 0;
    // Names of the properties that GetProperty answers.
    virtual void GetPropertyNames(gcstring_vector& PropertyNames) const = 0;
    // Value of a property as written in the description file (p* references give node names,
    // several separated by TAB); false when the node has no such property.
    virtual bool GetProperty(const gcstring& PropertyName, gcstring& ValueStr, gcstring& AttributeStr) = 0;
};

} // namespace GenApi
