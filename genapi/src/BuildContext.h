#pragma once
// State of one node-map build: reading element texts, recording references by name and
// resolving them to pointers once every node exists, and the checks of the whole graph.
#include "Node.h"

#include <pugixml.hpp>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace GenApi {
namespace detail {

// How a reference takes part in the graph.
enum ERefRole : uint8_t {
    kRead = 1,        // the owner reads the target: the owner depends on it
    kWrite = 2,       // the owner writes the target
    kInvalidate = 4,  // a change of the target invalidates the owner (pInvalidator)
    kSelect = 8,      // the owner selects the target (pSelected)
    kFeature = 16,    // category membership
    kValuePath = 32,  // part of the value path (terminal nodes)
};

// The elements and attributes of a description that a build read, so that a check can list
// what the engine silently passed over. Builds without a log mark nothing.
struct CReadLog {
    std::unordered_set<const void*> read;
    // One line per unread element ("IntReg/Extension") or attribute ("pIndex@Offset"),
    // prefixed by its line: "123 IntReg/Extension".
    std::vector<std::string> unread;
};

class CBuildContext {
public:
    CBuildContext(CNodeMap& map, const char* text, size_t length, CReadLog* log = nullptr);

    // ---- element texts (each marks what it reads; names are string literals) ----
    // Text of the first child element of that name, trimmed; null when absent or empty.
    const char* Child(const pugi::xml_node& xml, const char* name) const {
        const CIndexed* e = Lookup(xml, name);
        return e ? Text(e->node) : nullptr;
    }
    // The first child element of that name, and the next sibling of the same name.
    pugi::xml_node First(const pugi::xml_node& xml, const char* name) const {
        const CIndexed* e = Lookup(xml, name);
        return e ? Mark(e->node) : pugi::xml_node();
    }
    pugi::xml_node Next(const pugi::xml_node& c) const { return Mark(c.next_sibling(c.name())); }
    // The attribute of that name; an empty one when absent.
    pugi::xml_attribute Attribute(const pugi::xml_node& xml, const char* name) const;
    // Marks an element found by walking the children as read.
    pugi::xml_node Mark(const pugi::xml_node& c) const {
        if (m_log && c) m_log->read.insert(c.internal_object());
        return c;
    }
    // Lists what the build did not read inside the node elements below root.
    void ListUnread(const pugi::xml_node& root) const;
    int64_t ParseInt(const CNodeImpl* node, const char* element, const char* text) const;
    double ParseFloat(const CNodeImpl* node, const char* element, const char* text) const;
    // Maps a text to one of the names (index in the list); throws for an unknown one.
    int ParseEnum(const CNodeImpl* node, const char* element, const char* text,
                  std::initializer_list<const char*> names) const;
    bool ParseYesNo(const CNodeImpl* node, const char* element, const char* text) const;
    EAccessMode ParseAccess(const CNodeImpl* node, const char* element, const char* text) const;
    // Reads "<lit>" or "<p...>" into a number property.
    void NumberProp(CNodeImpl* owner, const pugi::xml_node& xml, const char* literal, const char* ref,
                    CNumberProp& prop, bool isFloat, EAspect ownerAspect, EAspect targetAspect);
    // The Value or pValue of a Boolean, Command or Enumeration: a literal, or the node the
    // value is read from and written to; refuses a node (named by kind) that has neither.
    void ValueProp(CNodeImpl* owner, const pugi::xml_node& xml, CNumberProp& prop, const char* kind);

    // ---- references ----
    void Ref(CNodeImpl* owner, CNodeImpl** slot, const char* name, uint8_t roles,
             EAspect ownerAspect = EAspect::Value, EAspect targetAspect = EAspect::Value);
    void RefList(CNodeImpl* owner, std::vector<CNodeImpl*>* list, const char* name, uint8_t roles,
                 EAspect ownerAspect = EAspect::Value, EAspect targetAspect = EAspect::Value);
    // For references that Finish finds (formula suffixes): adds only the cycle edge.
    void Edge(CNodeImpl* owner, EAspect ownerAspect, CNodeImpl* target, EAspect targetAspect);

    // Room for about that many references.
    void Reserve(size_t references) {
        m_fixups.reserve(references);
        m_edges.reserve(references);
    }
    size_t LineOf(const pugi::xml_node& xml) const;
    [[noreturn]] void Fail(const CNodeImpl* node, const std::string& text) const;
    CNodeMap& Map() { return m_map; }
    CNodeImpl* Find(std::string_view name) const;

    // Resolves the recorded references to pointers and fills the graph lists; throws for a
    // reference to a node that does not exist.
    void ResolveAndCheck();
    // Refuses reference cycles, chains too deep to read and category cycles or deep nesting.
    void CheckGraph();

private:
    struct Fixup {
        CNodeImpl* owner;
        CNodeImpl** slot;
        std::vector<CNodeImpl*>* list;
        std::string_view name;   // into the document, which outlives the resolution
        uint8_t roles;
        EAspect ownerAspect, targetAspect;
    };
    struct CycleEdge { uint32_t from, to; };
    void AddEdges(CNodeImpl* owner, CNodeImpl* target, uint8_t roles);
    void CheckCycles();
    void CheckCategoryDepth();
    uint32_t Vertex(CNodeImpl* node, EAspect aspect);

    // Node kinds ask for some forty elements each, most of them absent: the first child of
    // each name of the element being read is hashed once, by a key of the name's length and
    // first bytes. Elements of very many different names are searched one by one instead.
    // The lookups run inline and call into pugixml only for what they find.
    struct CIndexed {
        uint64_t key;
        uint32_t generation;   // of the index that filled the slot: older slots are empty
        pugi::xml_node node;
    };
    static constexpr size_t kSlots = 64, kMaxHashed = 40;
    static uint64_t Key(const char* name) {
        const size_t n = std::char_traits<char>::length(name);
        uint64_t key = 0;
        std::memcpy(&key, name, n < 7 ? n : 7);   // the byte order does not matter, only sameness
        return key | (static_cast<uint64_t>(n & 0xFF) << 56);
    }
    // The keys of the names asked for, by the address of the literal: computing them anew for
    // each question would cost more than the search.
    struct CKnownKey {
        const char* name;
        uint64_t key;
    };
    static constexpr size_t kKnownKeys = 128;
    uint64_t KeyOf(const char* name) const {
        CKnownKey& k = m_known[(reinterpret_cast<uintptr_t>(name) * 0x9E3779B97F4A7C15ull) >> 57];
        if (k.name != name) k = {name, Key(name)};
        return k.key;
    }
    static size_t Slot(uint64_t key) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 58); }
    // The node a handle stands for, read without a call into the library: a pugixml handle
    // is the pointer to its node.
    static const void* Handle(const pugi::xml_node& xml) {
        static_assert(sizeof(pugi::xml_node) == sizeof(void*), "a pugixml handle is one pointer");
        const void* p;
        std::memcpy(&p, &xml, sizeof p);
        return p;
    }
    // Null when the element has no child of that name.
    const CIndexed* Lookup(const pugi::xml_node& xml, const char* name) const {
        if (Handle(xml) != m_indexOwner) Index(xml);
        if (!m_hashed) return Unhashed(xml, name);
        const uint64_t key = KeyOf(name);
        const size_t slot = Slot(key);
        if (!((m_used >> slot) & 1)) return nullptr;   // most names asked for are absent
        return Probe(key, slot, name);
    }
    void Index(const pugi::xml_node& xml) const;
    const CIndexed* Probe(uint64_t key, size_t slot, const char* name) const;
    const CIndexed* Unhashed(const pugi::xml_node& xml, const char* name) const;
    // The text of a child found, marked as read.
    const char* Text(const pugi::xml_node& c) const;

    CNodeMap& m_map;
    CReadLog* m_log;
    mutable const void* m_indexOwner = nullptr;
    mutable bool m_hashed = true;
    mutable uint32_t m_generation = 0;
    mutable uint64_t m_used = 0;   // bit per slot where a probe starts that may find something
    mutable CKnownKey m_known[kKnownKeys] = {};
    mutable CIndexed m_unhashed = {};
    mutable CIndexed m_slots[kSlots] = {};
    std::vector<size_t> m_lineStarts;
    std::vector<Fixup> m_fixups;
    std::vector<CycleEdge> m_edges;
};

} // namespace detail
} // namespace GenApi
