#pragma once
// Base of every node kind: the INode part, the properties every node has, the access-mode
// rules, callbacks, and the internal value protocol through which nodes read each other
// without taking the lock again or checking access at every hop.
#include <GenApi/INode.h>
#include <GenApi/ISelector.h>
#include <GenApi/IValue.h>
#include <GenApi/NodeCallback.h>
#include "Throw.h"

#include <string>
#include <vector>

namespace pugi { class xml_node; }

namespace GenApi {
namespace detail {

class CNodeMap;
class CBuildContext;
class CNodeImpl;

// What of a node another node reads; the build checks reference cycles per aspect, so that
// "Width.Max reads OffsetX" and "OffsetX.Max reads Width" are no cycle.
enum class EAspect : uint8_t { Value = 0, Min, Max, Inc, Access, Count };

// An integer or float property that is either a literal or a reference to another node.
struct CNumberProp {
    CNodeImpl* node = nullptr;
    int64_t i = 0;
    double f = 0;
    bool present = false;
    bool IsRef() const { return node != nullptr; }
    int64_t GetInt() const;
    double GetFloat() const;
};

class CNodeImpl : public virtual INode, public ISelector {
public:
    CNodeImpl();
    ~CNodeImpl() override;
    CNodeImpl(const CNodeImpl&) = delete;
    CNodeImpl& operator=(const CNodeImpl&) = delete;

    // ---- building (called by the loader only) ----
    void Init(CNodeMap* map, std::string name, size_t line) { m_map = map; m_name = std::move(name); m_line = line; }
    // Reads the node's elements; unknown elements are ignored, as the schema's extension
    // points allow. Throws RuntimeException for malformed values.
    virtual void Configure(const pugi::xml_node& xml, CBuildContext& ctx);
    // After every reference was resolved: checks and precomputation (formulas, bit masks).
    virtual void Finish(CBuildContext& ctx) {}
    void SetNameSpace(ENameSpace ns) { m_nameSpace = ns; }
    size_t Line() const { return m_line; }

    // ---- internal value protocol, called with the lock held ----
    virtual int64_t ReadInt(bool ignoreCache);
    virtual void WriteInt(int64_t value, bool verify);
    virtual double ReadFloat(bool ignoreCache) { return static_cast<double>(ReadInt(ignoreCache)); }
    virtual void WriteFloat(double value, bool verify);
    virtual int64_t MinInt() { return INT64_MIN; }
    virtual int64_t MaxInt() { return INT64_MAX; }
    virtual int64_t IncInt() { return 1; }
    virtual double MinFloat() { return static_cast<double>(MinInt()); }
    virtual double MaxFloat() { return static_cast<double>(MaxInt()); }
    virtual double IncFloat() { return static_cast<double>(IncInt()); }
    // The integer values the node allows, ascending; null when it has no such list.
    virtual const std::vector<int64_t>* ValidValues() { return nullptr; }
    // The access mode with every rule applied, cached when the node allows it.
    EAccessMode Access();
    // Drops this node's own caches (no propagation, no callbacks).
    virtual void DropCaches() { m_accessValid = false; m_valueValid = false; }
    const std::string& Name() const { return m_name; }
    CNodeMap* Map() const { return m_map; }

    // Graph, filled by the loader.
    std::vector<CNodeImpl*> m_parents;
    std::vector<CNodeImpl*> m_dependents;           // invalidated when this node changes
    std::vector<CNodeImpl*> m_readingChildren;
    std::vector<CNodeImpl*> m_writingChildren;
    std::vector<CNodeImpl*> m_invalidators;
    std::vector<CNodeImpl*> m_selected;
    std::vector<CNodeImpl*> m_selecting;
    std::vector<CNodeImpl*> m_valueChildren;        // the value path, for terminal nodes
    uint32_t m_stamp = 0;                            // visit mark of graph walks
    uint32_t m_index = 0;                            // position in the node map
    bool m_cachable = true;                          // own mode and all reading children allow it
    bool m_hasCallbacks = false;

    // Polling: remaining time in ms; -1 when not polled.
    int64_t m_pollingTime = -1;
    int64_t m_pollRemaining = -1;
    // Calls the cbPostInsideLock callbacks registered before this firing began. Lock held.
    void FireInsideLock();

    // ---- INode ----
    gcstring GetName(bool FullQualified = false) const override;
    ENameSpace GetNameSpace() const override { return m_nameSpace; }
    EVisibility GetVisibility() const override;
    void InvalidateNode() override;
    bool IsCachable() const override { return m_cachable; }
    bool IsAccessModeCacheable() const override { return m_accessCachable; }
    ECachingMode GetCachingMode() const override;
    int64_t GetPollingTime() const override { return m_pollingTime; }
    gcstring GetToolTip() const override { return m_toolTip.empty() ? m_description : m_toolTip; }
    gcstring GetDescription() const override { return m_description.empty() ? m_toolTip : m_description; }
    gcstring GetDisplayName() const override { return m_displayName.empty() ? m_name : m_displayName; }
    gcstring GetDeviceName() const override;
    void GetChildren(NodeList_t& Children, ELinkType LinkType = ctReadingChildren) const override;
    void GetParents(NodeList_t& Parents) const override;
    CallbackHandleType RegisterCallback(CNodeCallback* pCallback) override;
    bool DeregisterCallback(CallbackHandleType hCallback) override;
    INodeMap* GetNodeMap() const override;
    gcstring GetEventID() const override { return m_eventId; }
    bool IsStreamable() const override { return m_streamable; }
    bool IsFeature() const override;
    bool IsDeprecated() const override { return m_deprecated; }
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIBase; }
    void ImposeAccessMode(EAccessMode mode) override;
    void ImposeVisibility(EVisibility visibility) override;
    INode* GetAlias() const override { return m_alias; }
    INode* GetCastAlias() const override { return m_castAlias; }
    gcstring GetDocuURL() const override { return m_docuUrl; }
    void GetPropertyNames(gcstring_vector& names) const override;
    bool GetProperty(const gcstring& name, gcstring& value, gcstring& attribute) override;
    // ---- IBase ----
    EAccessMode GetAccessMode() const override;
    // ---- ISelector ----
    bool IsSelector() const override { return !m_selected.empty(); }
    void GetSelectedFeatures(FeatureList_t& features) const override;
    void GetSelectingFeatures(FeatureList_t& features) const override;

    // True when the nodes of pIsImplemented, pIsAvailable and pIsLocked are cachable.
    bool AccessInputsCachable() const {
        return (!m_isImplemented || m_isImplemented->m_cachable) && (!m_isAvailable || m_isAvailable->m_cachable) &&
               (!m_isLocked || m_isLocked->m_cachable);
    }
    // Returns this node as a value, or null for nodes that carry none.
    virtual IValue* AsValue() { return nullptr; }
    // Own caching mode of register nodes; _UndefinedCachingMode for computed nodes.
    virtual ECachingMode OwnCachingMode() const { return _UndefinedCachingMode; }

protected:
    // The access mode of the node kind itself, before the common rules.
    virtual EAccessMode KindAccess() { return RO; }
    // Throws AccessException unless readable / writable now.
    void CheckReadable();
    void CheckWritable();
    // Records that this node's value changed: its dependents' caches drop and callbacks fire
    // when the outermost access ends.
    void Changed();

    CNodeMap* m_map = nullptr;
    std::string m_name;
    size_t m_line = 0;
    std::string m_toolTip, m_description, m_displayName, m_docuUrl, m_eventId;
    ENameSpace m_nameSpace = Custom;
    EVisibility m_visibility = Beginner;
    EVisibility m_imposedVisibility = _UndefinedVisibility;
    EAccessMode m_imposedAccess = RW;  // from the description file
    EAccessMode m_runtimeImposed = RW; // from ImposeAccessMode
    bool m_streamable = false;
    bool m_deprecated = false;
    CNodeImpl* m_isImplemented = nullptr;
    CNodeImpl* m_isAvailable = nullptr;
    CNodeImpl* m_isLocked = nullptr;
    CNodeImpl* m_alias = nullptr;
    CNodeImpl* m_castAlias = nullptr;

    EAccessMode m_accessCache = NI;

public:
    // Cache state; register helpers and the loader set it.
    bool m_valueValid = false;
    bool m_accessValid = false;
    bool m_accessCachable = true;

    // One registration. Firing walks the list by index inside the lock and keeps outside-lock
    // callbacks pinned while it calls them unlocked; a removal meanwhile only marks the entry,
    // which dies when the inside-lock walk has ended and no firing pins it any more.
    struct CCallbackEntry {
        CNodeCallback* cb;  // owned
        uint32_t pins;      // outside-lock firings that are going to call it or calling it
        bool removed;
    };
    std::vector<CCallbackEntry> m_callbacks;
    // The entry of a registration, removed or not; end() when there is none. Lock held.
    std::vector<CCallbackEntry>::iterator FindCallback(const CNodeCallback* cb);
    // Ends the pin of one outside-lock firing. Lock held.
    void UnpinCallback(const CNodeCallback* cb);
    // Destroys the entries marked removed that no firing pins. Lock held, outside the walk.
    void CompactCallbacks();

private:
    // Destroys an entry marked removed and no longer pinned, now or after the walk.
    void DropRemoved(std::vector<CCallbackEntry>::iterator it);

    friend class CBuildContext;
    friend class CNodeMap;
};

// Applies the "imposed" rule: the result is never wider than the limit.
EAccessMode Restrict(EAccessMode mode, EAccessMode limit);
// Combines the access of a node with that of the node it delegates to.
EAccessMode Combine(EAccessMode own, EAccessMode child);

} // namespace detail
} // namespace GenApi
