#pragma once
// State of one node-map build: reading element texts, recording references by name and
// resolving them to pointers once every node exists, and the checks of the whole graph.
#include "Node.h"

#include <pugixml.hpp>
#include <string>
#include <string_view>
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

class CBuildContext {
public:
    CBuildContext(CNodeMap& map, const char* text, size_t length);

    // ---- element texts ----
    // Text of the first child element of that name, trimmed; null when absent.
    static const char* Child(const pugi::xml_node& xml, const char* name);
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

    size_t LineOf(const pugi::xml_node& xml) const;
    [[noreturn]] void Fail(const CNodeImpl* node, const std::string& text) const;
    CNodeMap& Map() { return m_map; }
    CNodeImpl* Find(const std::string& name) const;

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
        std::string name;
        uint8_t roles;
        EAspect ownerAspect, targetAspect;
    };
    struct CycleEdge { uint32_t from, to; };
    void AddEdges(CNodeImpl* owner, CNodeImpl* target, uint8_t roles);
    void CheckCycles();
    void CheckCategoryDepth();
    uint32_t Vertex(CNodeImpl* node, EAspect aspect);

    CNodeMap& m_map;
    std::vector<size_t> m_lineStarts;
    std::vector<Fixup> m_fixups;
    std::vector<CycleEdge> m_edges;
};

} // namespace detail
} // namespace GenApi
