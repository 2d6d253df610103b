#include "BuildContext.h"

#include "NodeMap.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace GenApi {
namespace detail {
namespace {

constexpr int kMaxReferenceDepth = 256;
constexpr int kMaxCategoryDepth = 64;
constexpr int kAspects = static_cast<int>(EAspect::Count);

std::string_view Trim(const char* text) {
    const char* b = text;
    while (*b && std::isspace(static_cast<unsigned char>(*b))) ++b;
    const char* e = b + std::strlen(b);
    while (e > b && std::isspace(static_cast<unsigned char>(e[-1]))) --e;
    return std::string_view(b, static_cast<size_t>(e - b));
}

bool OnlySpace(const char* p) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    return *p == 0;
}

} // namespace

CBuildContext::CBuildContext(CNodeMap& map, const char* text, size_t length, CReadLog* log)
    : m_map(map), m_log(log) {
    m_lineStarts.push_back(0);
    for (const char* p = text; (p = static_cast<const char*>(std::memchr(p, '\n', text + length - p))) != nullptr; ++p)
        m_lineStarts.push_back(static_cast<size_t>(p - text) + 1);
}

size_t CBuildContext::LineOf(const pugi::xml_node& xml) const {
    const ptrdiff_t offset = xml.offset_debug();
    if (offset < 0) return 0;
    auto it = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), static_cast<size_t>(offset));
    return static_cast<size_t>(it - m_lineStarts.begin());
}

void CBuildContext::Fail(const CNodeImpl* node, const std::string& text) const {
    if (!node) GENAPI_THROW(RuntimeException, text);
    GENAPI_THROW(RuntimeException, "Node '" + node->Name() + "' (line " + std::to_string(node->Line()) + "): " + text);
}

const char* CBuildContext::Text(const pugi::xml_node& c) const {
    Mark(c);
    // An empty optional element counts as absent.
    const char* t = c.child_value();
    return OnlySpace(t) ? nullptr : t;
}

void CBuildContext::Index(const pugi::xml_node& xml) const {
    m_indexOwner = Handle(xml);
    m_hashed = true;
    m_used = 0;
    if (++m_generation == 0) {   // wrapped: every slot must read as empty again
        for (CIndexed& e : m_slots) e.generation = 0;
        m_generation = 1;
    }
    size_t names = 0;
    for (pugi::xml_node c = xml.first_child(); c && m_hashed; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const char* name = c.name();
        const uint64_t key = Key(name);
        const size_t home = Slot(key);
        size_t i = home;
        while (m_slots[i].generation == m_generation && !(m_slots[i].key == key && std::strcmp(m_slots[i].node.name(), name) == 0))
            i = (i + 1) % kSlots;
        if (m_slots[i].generation == m_generation) continue;   // in document order: the first of a name stays
        m_slots[i] = {key, m_generation, c};
        m_used |= uint64_t(1) << home;
        m_hashed = ++names <= kMaxHashed;
    }
}

const CBuildContext::CIndexed* CBuildContext::Probe(uint64_t key, size_t slot, const char* name) const {
    for (size_t i = slot; m_slots[i].generation == m_generation; i = (i + 1) % kSlots)
        if (m_slots[i].key == key && std::strcmp(m_slots[i].node.name(), name) == 0) return &m_slots[i];
    return nullptr;
}

const CBuildContext::CIndexed* CBuildContext::Unhashed(const pugi::xml_node& xml, const char* name) const {
    m_unhashed.node = xml.child(name);
    return m_unhashed.node ? &m_unhashed : nullptr;
}

pugi::xml_attribute CBuildContext::Attribute(const pugi::xml_node& xml, const char* name) const {
    pugi::xml_attribute a = xml.attribute(name);
    if (m_log && a) m_log->read.insert(a.internal_object());
    return a;
}

void CBuildContext::ListUnread(const pugi::xml_node& root) const {
    if (!m_log) return;
    // Explicit stack: descriptions may nest deeply. An unread element is listed once, not
    // its contents.
    std::vector<pugi::xml_node> stack;
    for (pugi::xml_node c = root.last_child(); c; c = c.previous_sibling()) stack.push_back(c);
    while (!stack.empty()) {
        const pugi::xml_node n = stack.back();
        stack.pop_back();
        if (n.type() != pugi::node_element) continue;
        const std::string where = std::to_string(LineOf(n)) + " ";
        if (!m_log->read.count(n.internal_object())) {
            m_log->unread.push_back(where + n.parent().name() + "/" + n.name());
            continue;
        }
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
            if (!m_log->read.count(a.internal_object())) m_log->unread.push_back(where + n.name() + "@" + a.name());
        for (pugi::xml_node c = n.last_child(); c; c = c.previous_sibling()) stack.push_back(c);
    }
}

int64_t CBuildContext::ParseInt(const CNodeImpl* node, const char* element, const char* text) const {
    const char* p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(p, &end, base);
    if (end == p || !OnlySpace(end) || errno == ERANGE || std::isspace(static_cast<unsigned char>(*p)) || *p == '-' || *p == '+')
        Fail(node, std::string("element ") + element + ": '" + text + "' is no integer");
    return negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

double CBuildContext::ParseFloat(const CNodeImpl* node, const char* element, const char* text) const {
    const char* p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    std::string s(p);
    if (s.size() > 2 && (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))) return static_cast<double>(ParseInt(node, element, text));
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || !OnlySpace(end)) Fail(node, std::string("element ") + element + ": '" + text + "' is no number");
    return v;
}

int CBuildContext::ParseEnum(const CNodeImpl* node, const char* element, const char* text,
                             std::initializer_list<const char*> names) const {
    const std::string_view t = Trim(text);
    int i = 0;
    for (const char* n : names) {
        if (t == n) return i;
        ++i;
    }
    Fail(node, std::string("element ") + element + ": unknown value '" + std::string(t) + "'");
}

bool CBuildContext::ParseYesNo(const CNodeImpl* node, const char* element, const char* text) const {
    return ParseEnum(node, element, text, {"No", "Yes"}) == 1;
}

EAccessMode CBuildContext::ParseAccess(const CNodeImpl* node, const char* element, const char* text) const {
    static const EAccessMode modes[] = {RO, WO, RW, NA, NI};
    return modes[ParseEnum(node, element, text, {"RO", "WO", "RW", "NA", "NI"})];
}

void CBuildContext::NumberProp(CNodeImpl* owner, const pugi::xml_node& xml, const char* literal, const char* ref,
                               CNumberProp& prop, bool isFloat, EAspect ownerAspect, EAspect targetAspect) {
    if (const char* t = Child(xml, literal)) {
        prop.present = true;
        if (isFloat) {
            prop.f = ParseFloat(owner, literal, t);
            prop.i = static_cast<int64_t>(prop.f);
        } else {
            prop.i = ParseInt(owner, literal, t);
            prop.f = static_cast<double>(prop.i);
        }
    }
    if (ref && Child(xml, ref)) {
        prop.present = true;
        Ref(owner, &prop.node, Child(xml, ref), kRead, ownerAspect, targetAspect);
    }
}

void CBuildContext::ValueProp(CNodeImpl* owner, const pugi::xml_node& xml, CNumberProp& prop, const char* kind) {
    if (const char* t = Child(xml, "Value")) {
        prop.present = true;
        prop.i = ParseInt(owner, "Value", t);
    }
    if (const char* t = Child(xml, "pValue")) {
        prop.present = true;
        Ref(owner, &prop.node, t, kRead | kWrite | kValuePath, EAspect::Count);
    }
    if (!prop.present) Fail(owner, std::string(kind) + " without Value or pValue");
}

void CBuildContext::Ref(CNodeImpl* owner, CNodeImpl** slot, const char* name, uint8_t roles, EAspect oa, EAspect ta) {
    if (!name) return;
    m_fixups.push_back({owner, slot, nullptr, Trim(name), roles, oa, ta});
}

void CBuildContext::RefList(CNodeImpl* owner, std::vector<CNodeImpl*>* list, const char* name, uint8_t roles,
                            EAspect oa, EAspect ta) {
    if (!name) return;
    m_fixups.push_back({owner, nullptr, list, Trim(name), roles, oa, ta});
}

void CBuildContext::Edge(CNodeImpl* owner, EAspect oa, CNodeImpl* target, EAspect ta) {
    m_edges.push_back({Vertex(owner, oa), Vertex(target, ta)});
}

CNodeImpl* CBuildContext::Find(std::string_view name) const { return m_map.Find(name); }

uint32_t CBuildContext::Vertex(CNodeImpl* node, EAspect aspect) {
    return node->m_index * kAspects + static_cast<uint32_t>(aspect);
}

namespace {
// Drops repeats, keeping the first of each in place; the stamps mark what was seen. A node
// that hundreds of others name (a lock, a selector) would make checking at every insertion
// quadratic.
void Dedupe(std::vector<CNodeImpl*>& list, uint32_t stamp) {
    size_t kept = 0;
    for (CNodeImpl* n : list) {
        if (n->m_stamp == stamp) continue;
        n->m_stamp = stamp;
        list[kept++] = n;
    }
    list.resize(kept);
}
} // namespace

void CBuildContext::AddEdges(CNodeImpl* owner, CNodeImpl* target, uint8_t roles) {
    target->m_parents.push_back(owner);
    if (roles & kRead) {
        owner->m_readingChildren.push_back(target);
        target->m_dependents.push_back(owner);
    }
    if (roles & kWrite) owner->m_writingChildren.push_back(target);
    if (roles & kValuePath) owner->m_valueChildren.push_back(target);
    if (roles & kInvalidate) target->m_dependents.push_back(owner);
    if (roles & kSelect) {
        owner->m_dependents.push_back(target);
        target->m_selecting.push_back(owner);
    }
}

void CBuildContext::ResolveAndCheck() {
    uint32_t index = 0;
    for (auto& n : m_map.Nodes()) n->m_index = index++;
    // Targets first, then the lists at their final sizes: growing them one reference at a
    // time costs more than the rest of the resolution.
    std::vector<CNodeImpl*> targets(m_fixups.size());
    std::vector<std::array<uint32_t, 6>> sizes(m_map.Nodes().size());
    for (size_t i = 0; i < m_fixups.size(); ++i) {
        const Fixup& f = m_fixups[i];
        CNodeImpl* target = targets[i] = m_map.Find(f.name);
        if (!target) Fail(f.owner, "reference to the unknown node '" + std::string(f.name) + "'");
        std::array<uint32_t, 6>& to = sizes[target->m_index];
        std::array<uint32_t, 6>& from = sizes[f.owner->m_index];
        ++to[0];
        if (f.roles & kRead) ++from[1], ++to[2];
        if (f.roles & kWrite) ++from[3];
        if (f.roles & kValuePath) ++from[4];
        if (f.roles & kInvalidate) ++to[2];
        if (f.roles & kSelect) ++from[2], ++to[5];
    }
    for (auto& n : m_map.Nodes()) {
        const std::array<uint32_t, 6>& s = sizes[n->m_index];
        n->m_parents.reserve(n->m_parents.size() + s[0]);
        n->m_readingChildren.reserve(n->m_readingChildren.size() + s[1]);
        n->m_dependents.reserve(n->m_dependents.size() + s[2]);
        n->m_writingChildren.reserve(n->m_writingChildren.size() + s[3]);
        n->m_valueChildren.reserve(n->m_valueChildren.size() + s[4]);
        n->m_selecting.reserve(n->m_selecting.size() + s[5]);
    }
    for (size_t i = 0; i < m_fixups.size(); ++i) {
        const Fixup& f = m_fixups[i];
        CNodeImpl* target = targets[i];
        if (f.slot) *f.slot = target;
        if (f.list) f.list->push_back(target);
        AddEdges(f.owner, target, f.roles);
        if (!(f.roles & kRead)) continue;
        if (f.ownerAspect == EAspect::Count) {
            for (int a = 0; a < kAspects; ++a)
                Edge(f.owner, static_cast<EAspect>(a), target, static_cast<EAspect>(a));
        } else {
            Edge(f.owner, f.ownerAspect, target, f.targetAspect);
        }
    }
    m_fixups.clear();
    m_fixups.shrink_to_fit();
    for (auto& n : m_map.Nodes())
        for (auto* list : {&n->m_parents, &n->m_readingChildren, &n->m_dependents, &n->m_writingChildren,
                           &n->m_valueChildren, &n->m_selecting})
            Dedupe(*list, m_map.NextStamp());
}

void CBuildContext::CheckGraph() {
    CheckCycles();
    CheckCategoryDepth();
}

// Iterative depth-first search over (node, aspect) vertices: refuses cycles and chains so
// deep that a read would exhaust the stack.
void CBuildContext::CheckCycles() {
    const uint32_t count = static_cast<uint32_t>(m_map.Nodes().size()) * kAspects;
    std::vector<uint32_t> start(count + 1, 0);
    for (const CycleEdge& e : m_edges) ++start[e.from + 1];
    for (uint32_t v = 0; v < count; ++v) start[v + 1] += start[v];
    std::vector<uint32_t> adj(m_edges.size());
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (const CycleEdge& e : m_edges) adj[fill[e.from]++] = e.to;
    m_edges.clear();
    m_edges.shrink_to_fit();

    std::vector<uint8_t> color(count, 0);
    std::vector<uint16_t> height(count, 0);
    std::vector<std::pair<uint32_t, uint32_t>> stack;
    auto nodeOf = [&](uint32_t v) { return m_map.Nodes()[v / kAspects].get(); };
    for (uint32_t root = 0; root < count; ++root) {
        if (color[root] || start[root] == start[root + 1]) continue;
        stack.push_back({root, start[root]});
        color[root] = 1;
        while (!stack.empty()) {
            auto& [v, next] = stack.back();
            if (next < start[v + 1]) {
                uint32_t w = adj[next++];
                if (color[w] == 1) Fail(nodeOf(w), "reference cycle through node '" + nodeOf(v)->Name() + "'");
                if (color[w] == 0) {
                    color[w] = 1;
                    stack.push_back({w, start[w]});
                }
                continue;
            }
            uint16_t h = 0;
            for (uint32_t i = start[v]; i < start[v + 1]; ++i) h = std::max<uint16_t>(h, height[adj[i]]);
            if (h + 1 > kMaxReferenceDepth) Fail(nodeOf(v), "chain of references deeper than " + std::to_string(kMaxReferenceDepth));
            height[v] = static_cast<uint16_t>(h + 1);
            color[v] = 2;
            stack.pop_back();
        }
    }
}

void CBuildContext::CheckCategoryDepth() {
    // Categories list their features through m_parents of the members; walk from each
    // category down with an explicit stack, refusing cycles and deep nesting.
    std::vector<std::vector<CNodeImpl*>> members(m_map.Nodes().size());
    for (auto& n : m_map.Nodes())
        for (CNodeImpl* p : n->m_parents)
            if (p->GetPrincipalInterfaceType() == intfICategory && n->GetPrincipalInterfaceType() == intfICategory)
                members[p->m_index].push_back(n.get());
    std::vector<uint8_t> color(members.size(), 0);
    std::vector<uint16_t> height(members.size(), 0);
    std::vector<std::pair<uint32_t, size_t>> stack;
    for (uint32_t root = 0; root < members.size(); ++root) {
        if (color[root] || members[root].empty()) continue;
        stack.push_back({root, 0});
        color[root] = 1;
        while (!stack.empty()) {
            auto& [v, next] = stack.back();
            if (next < members[v].size()) {
                uint32_t w = members[v][next++]->m_index;
                if (color[w] == 1) Fail(m_map.Nodes()[w].get(), "category cycle");
                if (color[w] == 0) {
                    color[w] = 1;
                    stack.push_back({w, 0});
                }
                continue;
            }
            uint16_t h = 0;
            for (CNodeImpl* m : members[v]) h = std::max<uint16_t>(h, height[m->m_index]);
            if (h + 1 > kMaxCategoryDepth)
                Fail(m_map.Nodes()[v].get(), "categories nested deeper than " + std::to_string(kMaxCategoryDepth));
            height[v] = static_cast<uint16_t>(h + 1);
            color[v] = 2;
            stack.pop_back();
        }
    }
}

} // namespace detail
} // namespace GenApi
