#include "Node.h"

#include "BuildContext.h"
#include "NodeMap.h"

#include <algorithm>
#include <cmath>

namespace GenApi {
namespace detail {

int64_t CNumberProp::GetInt() const { return node ? node->ReadInt(false) : i; }
double CNumberProp::GetFloat() const { return node ? node->ReadFloat(false) : f; }

EAccessMode Restrict(EAccessMode mode, EAccessMode limit) {
    if (mode == NI || mode == NA || limit == RW) return mode;
    if (limit == NI || limit == NA) return limit;
    if (mode == RW) return limit;
    return mode == limit ? mode : NA;  // RO limited to WO or the other way round
}

EAccessMode Combine(EAccessMode own, EAccessMode child) {
    if (own == NI || child == NI) return NI;
    if (own == NA || child == NA) return NA;
    return Restrict(own, child);
}

CNodeImpl::CNodeImpl() = default;

CNodeImpl::~CNodeImpl() {
    for (CCallbackEntry& e : m_callbacks) e.cb->Destroy();
}

void CNodeImpl::Configure(const pugi::xml_node& xml, CBuildContext& ctx) {
    if (const char* t = ctx.Child(xml, "ToolTip")) m_toolTip = t;
    if (const char* t = ctx.Child(xml, "Description")) m_description = t;
    if (const char* t = ctx.Child(xml, "DisplayName")) m_displayName = t;
    if (const char* t = ctx.Child(xml, "DocuURL")) m_docuUrl = t;
    if (const char* t = ctx.Child(xml, "EventID")) m_eventId = t;
    if (const char* t = ctx.Child(xml, "Visibility"))
        m_visibility = static_cast<EVisibility>(ctx.ParseEnum(this, "Visibility", t, {"Beginner", "Expert", "Guru", "Invisible"}));
    if (const char* t = ctx.Child(xml, "ImposedAccessMode")) m_imposedAccess = ctx.ParseAccess(this, "ImposedAccessMode", t);
    if (const char* t = ctx.Child(xml, "Streamable")) m_streamable = ctx.ParseYesNo(this, "Streamable", t);
    if (const char* t = ctx.Child(xml, "IsDeprecated")) m_deprecated = ctx.ParseYesNo(this, "IsDeprecated", t);
    if (const char* t = ctx.Child(xml, "PollingTime")) m_pollingTime = ctx.ParseInt(this, "PollingTime", t);
    ctx.Ref(this, &m_isImplemented, ctx.Child(xml, "pIsImplemented"), kRead, EAspect::Access);
    ctx.Ref(this, &m_isAvailable, ctx.Child(xml, "pIsAvailable"), kRead, EAspect::Access);
    ctx.Ref(this, &m_isLocked, ctx.Child(xml, "pIsLocked"), kRead, EAspect::Access);
    ctx.Ref(this, &m_alias, ctx.Child(xml, "pAlias"), 0);
    ctx.Ref(this, &m_castAlias, ctx.Child(xml, "pCastAlias"), 0);
    for (pugi::xml_node c = ctx.First(xml, "pInvalidator"); c; c = ctx.Next(c))
        ctx.RefList(this, &m_invalidators, c.child_value(), kInvalidate);
    for (pugi::xml_node c = ctx.First(xml, "pSelected"); c; c = ctx.Next(c))
        ctx.RefList(this, &m_selected, c.child_value(), kSelect);
}

int64_t CNodeImpl::ReadInt(bool) { GENAPI_THROW_NODE(LogicalErrorException, this, "the node has no integer value"); }
void CNodeImpl::WriteInt(int64_t, bool) { GENAPI_THROW_NODE(LogicalErrorException, this, "the node has no integer value"); }

void CNodeImpl::WriteFloat(double value, bool verify) {
    if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18)
        GENAPI_THROW_NODE(OutOfRangeException, this, "value out of the integer range");
    WriteInt(static_cast<int64_t>(std::llround(value)), verify);
}

namespace {
// Reads a boolean condition node; a node that cannot be read counts as "false".
bool Condition(CNodeImpl* node, bool& failed) {
    try {
        return node->ReadInt(false) != 0;
    } catch (const GenericException&) {
        failed = true;
        return false;
    }
}
} // namespace

EAccessMode CNodeImpl::Access() {
    if (m_accessValid) return m_accessCache;
    EAccessMode mode;
    bool failed = false;
    if (m_isImplemented && !Condition(m_isImplemented, failed)) {
        mode = failed ? NA : NI;
    } else if (m_isAvailable && !Condition(m_isAvailable, failed)) {
        mode = NA;
    } else {
        mode = KindAccess();
        if (m_isLocked && Condition(m_isLocked, failed)) mode = Restrict(mode, RO);
        if (failed) mode = NA;
        mode = Restrict(Restrict(mode, m_imposedAccess), m_runtimeImposed);
    }
    if (m_accessCachable) {
        m_accessCache = mode;
        m_accessValid = true;
    }
    return mode;
}

EAccessMode CNodeImpl::GetAccessMode() const {
    CNodeMap::CScope scope(m_map);
    return const_cast<CNodeImpl*>(this)->Access();
}

void CNodeImpl::CheckReadable() {
    if (!GenApi::IsReadable(Access())) GENAPI_THROW_NODE(AccessException, this, "node is not readable");
}

void CNodeImpl::CheckWritable() {
    if (!GenApi::IsWritable(Access())) GENAPI_THROW_NODE(AccessException, this, "node is not writable");
}

void CNodeImpl::Changed() { m_map->Changed(this); }

gcstring CNodeImpl::GetName(bool FullQualified) const {
    if (!FullQualified) return m_name;
    return (m_nameSpace == Standard ? "Std::" : "Cust::") + m_name;
}

EVisibility CNodeImpl::GetVisibility() const {
    if (m_imposedVisibility != _UndefinedVisibility && m_imposedVisibility > m_visibility) return m_imposedVisibility;
    return m_visibility;
}

void CNodeImpl::InvalidateNode() {
    CNodeMap::CScope scope(m_map);
    m_map->Changed(this);
}

ECachingMode CNodeImpl::GetCachingMode() const {
    ECachingMode own = OwnCachingMode();
    if (own != _UndefinedCachingMode) return own;
    return m_cachable ? WriteThrough : NoCache;
}

gcstring CNodeImpl::GetDeviceName() const { return m_map->GetDeviceName(); }

namespace {
void ToList(const std::vector<CNodeImpl*>& from, NodeList_t& to) {
    to.clear();
    to.reserve(from.size());
    for (CNodeImpl* n : from) to.push_back(n);
}

// Nodes at the end of the value path: those that hold or fetch the value themselves.
void Terminals(CNodeImpl* node, uint32_t stamp, NodeList_t& out) {
    if (node->m_stamp == stamp) return;
    node->m_stamp = stamp;
    if (node->m_valueChildren.empty()) {
        out.push_back(node);
        return;
    }
    for (CNodeImpl* c : node->m_valueChildren) Terminals(c, stamp, out);
}
} // namespace

void CNodeImpl::GetChildren(NodeList_t& Children, ELinkType LinkType) const {
    CNodeMap::CScope scope(m_map);
    switch (LinkType) {
    case ctParentNodes: ToList(m_parents, Children); break;
    case ctReadingChildren: ToList(m_readingChildren, Children); break;
    case ctWritingChildren:
    case ctValueChangingChildren: ToList(m_writingChildren, Children); break;
    case ctInvalidatingChildren: ToList(m_invalidators, Children); break;
    case ctDependingNodes: ToList(m_dependents, Children); break;
    case ctTerminalNodes:
        Children.clear();
        Terminals(const_cast<CNodeImpl*>(this), m_map->NextStamp(), Children);
        break;
    default: Children.clear(); break;
    }
}

void CNodeImpl::GetParents(NodeList_t& Parents) const {
    CNodeMap::CScope scope(m_map);
    ToList(m_parents, Parents);
}

CallbackHandleType CNodeImpl::RegisterCallback(CNodeCallback* pCallback) {
    if (!pCallback) GENAPI_THROW_NODE(InvalidArgumentException, this, "null callback");
    CNodeMap::CScope scope(m_map);
    m_callbacks.push_back({pCallback, 0, false});
    m_hasCallbacks = true;
    return reinterpret_cast<CallbackHandleType>(pCallback);
}

std::vector<CNodeImpl::CCallbackEntry>::iterator CNodeImpl::FindCallback(const CNodeCallback* cb) {
    return std::find_if(m_callbacks.begin(), m_callbacks.end(), [cb](const CCallbackEntry& e) { return e.cb == cb; });
}

bool CNodeImpl::DeregisterCallback(CallbackHandleType hCallback) {
    CNodeMap::CScope scope(m_map);
    auto it = FindCallback(reinterpret_cast<CNodeCallback*>(hCallback));
    if (it == m_callbacks.end() || it->removed) return false;
    it->removed = true;
    if (it->pins == 0) DropRemoved(it);
    return true;
}

void CNodeImpl::UnpinCallback(const CNodeCallback* cb) {
    auto it = FindCallback(cb);  // pinned entries stay in the list
    if (--it->pins == 0 && it->removed) DropRemoved(it);
}

void CNodeImpl::DropRemoved(std::vector<CCallbackEntry>::iterator it) {
    if (m_map->Walking()) {
        m_map->CompactLater(this);  // the walk goes by index: keep the places
        return;
    }
    CNodeCallback* cb = it->cb;
    m_callbacks.erase(it);
    m_hasCallbacks = !m_callbacks.empty();
    cb->Destroy();
}

void CNodeImpl::CompactCallbacks() {
    std::vector<CNodeCallback*> dead;
    auto keep = std::remove_if(m_callbacks.begin(), m_callbacks.end(), [&dead](const CCallbackEntry& e) {
        const bool gone = e.removed && e.pins == 0;
        if (gone) dead.push_back(e.cb);
        return gone;
    });
    m_callbacks.erase(keep, m_callbacks.end());
    m_hasCallbacks = !m_callbacks.empty();
    // Destroyed after the list is consistent again, in case a destructor deregisters more.
    for (CNodeCallback* cb : dead) cb->Destroy();
}

void CNodeImpl::FireInsideLock() {
    // Callbacks registered by a callback first hear of the next change.
    const size_t count = m_callbacks.size();
    for (size_t i = 0; i < count; ++i) {
        const CCallbackEntry& e = m_callbacks[i];
        if (e.removed || e.cb->GetCallbackType() != cbPostInsideLock) continue;
        CNodeCallback* cb = e.cb;  // the entry may move when a callback registers another
        try {
            (*cb)(cbPostInsideLock);
        } catch (...) {
            // A failing observer must not break the change that already happened.
        }
    }
}

INodeMap* CNodeImpl::GetNodeMap() const { return m_map; }

bool CNodeImpl::IsFeature() const {
    for (CNodeImpl* p : m_parents)
        if (p->GetPrincipalInterfaceType() == intfICategory) return true;
    return false;
}

void CNodeImpl::ImposeAccessMode(EAccessMode mode) {
    CNodeMap::CScope scope(m_map);
    m_runtimeImposed = Restrict(m_runtimeImposed, mode);
    m_map->Changed(this);
}

void CNodeImpl::ImposeVisibility(EVisibility visibility) { m_imposedVisibility = visibility; }

void CNodeImpl::GetPropertyNames(gcstring_vector& names) const {
    names = {"Name", "NameSpace", "Visibility", "ToolTip", "Description", "DisplayName", "Streamable", "PollingTime"};
}

bool CNodeImpl::GetProperty(const gcstring& name, gcstring& value, gcstring& attribute) {
    attribute.clear();
    static const char* const kVisibility[] = {"Beginner", "Expert", "Guru", "Invisible"};
    if (name == "Name") value = m_name;
    else if (name == "NameSpace") value = m_nameSpace == Standard ? "Standard" : "Custom";
    else if (name == "Visibility") value = m_visibility <= Invisible ? kVisibility[m_visibility] : "Undefined";
    else if (name == "ToolTip") value = m_toolTip;
    else if (name == "Description") value = m_description;
    else if (name == "DisplayName") value = m_displayName;
    else if (name == "Streamable") value = m_streamable ? "Yes" : "No";
    else if (name == "PollingTime") value = std::to_string(m_pollingTime);
    else return false;
    return true;
}

void CNodeImpl::GetSelectedFeatures(FeatureList_t& features) const {
    features.clear();
    for (CNodeImpl* n : m_selected)
        if (IValue* v = n->AsValue()) features.push_back(v);
}

void CNodeImpl::GetSelectingFeatures(FeatureList_t& features) const {
    features.clear();
    for (CNodeImpl* n : m_selecting)
        if (IValue* v = n->AsValue()) features.push_back(v);
}

} // namespace detail
} // namespace GenApi
