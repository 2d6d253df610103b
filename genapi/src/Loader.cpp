// Building a node map from description text: one table maps element tags to node kinds;
// StructReg and Group are unfolded here; then references are resolved, nodes finish
// their setup, the graph is checked and the caching rules are worked out.
#include "BooleanNode.h"
#include "BuildContext.h"
#include "CategoryNode.h"
#include "EnumerationNode.h"
#include "FloatNode.h"
#include "FloatRegNode.h"
#include "FormulaNodes.h"
#include "IntRegNode.h"
#include "IntegerNode.h"
#include "NodeMap.h"
#include "PortNode.h"
#include "RegisterNode.h"
#include "StringNodes.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace GenApi {
namespace detail {
namespace {

constexpr int kMaxGroupDepth = 32;

using Factory = std::unique_ptr<CNodeImpl> (*)();

template <class T>
std::unique_ptr<CNodeImpl> Make() { return std::make_unique<T>(); }
std::unique_ptr<CNodeImpl> MakeIntReg() { return std::make_unique<CIntRegNode>(false); }
std::unique_ptr<CNodeImpl> MakeMaskedIntReg() { return std::make_unique<CIntRegNode>(true); }

const std::unordered_map<std::string_view, Factory>& Factories() {
    static const std::unordered_map<std::string_view, Factory> table = {
        {"Node", &Make<CPlainNode>},
        {"Category", &Make<CCategoryNode>},
        {"Integer", &Make<CIntegerNode>},
        {"IntReg", &MakeIntReg},
        {"MaskedIntReg", &MakeMaskedIntReg},
        {"IntConverter", &Make<CIntConverterNode>},
        {"IntSwissKnife", &Make<CIntSwissKnifeNode>},
        {"Float", &Make<CFloatNode>},
        {"FloatReg", &Make<CFloatRegNode>},
        {"Converter", &Make<CConverterNode>},
        {"SwissKnife", &Make<CSwissKnifeNode>},
        {"Enumeration", &Make<CEnumerationNode>},
        {"Boolean", &Make<CBooleanNode>},
        {"Command", &Make<CCommandNode>},
        {"String", &Make<CStringNode>},
        {"StringReg", &Make<CStringRegNode>},
        {"Register", &Make<CRegisterNode>},
        {"Port", &Make<CPortNode>},
        // Legacy IIDC node types: registers holding an integer or a text.
        {"ConfRom", &MakeIntReg},
        {"IntKey", &MakeIntReg},
        {"AdvFeatureLock", &MakeIntReg},
        {"SmartFeature", &MakeIntReg},
        {"TextDesc", &Make<CStringRegNode>},
    };
    return table;
}

class CLoader {
public:
    CLoader(CNodeMap& map, CBuildContext& ctx) : m_map(map), m_ctx(ctx) {}

    void AddChildren(const pugi::xml_node& parent, int depth) {
        if (depth > kMaxGroupDepth) m_ctx.Fail(nullptr, "Groups nested too deep at line " + std::to_string(m_ctx.LineOf(parent)));
        for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            const char* tag = c.name();
            if (std::strcmp(tag, "Group") == 0) AddChildren(m_ctx.Mark(c), depth + 1);
            else if (std::strcmp(tag, "StructReg") == 0) AddStructReg(c);
            else AddNode(c, tag);
        }
    }

private:
    CNodeImpl* Create(const pugi::xml_node& xml, const char* tag, const char* name) {
        auto it = Factories().find(tag);
        if (it == Factories().end() && std::strcmp(tag, "EnumEntry") != 0)
            m_ctx.Fail(nullptr, std::string("unknown node type '") + tag + "' at line " + std::to_string(m_ctx.LineOf(xml)));
        if (!name || !*name)
            m_ctx.Fail(nullptr, std::string(tag) + " without Name at line " + std::to_string(m_ctx.LineOf(xml)));
        std::unique_ptr<CNodeImpl> node = tag == std::string_view("EnumEntry") ? std::make_unique<CEnumEntryNode>() : it->second();
        node->Init(&m_map, name, m_ctx.LineOf(xml));
        m_ctx.Mark(xml);
        m_ctx.Attribute(xml, "Name");
        if (std::strcmp(m_ctx.Attribute(xml, "NameSpace").value(), "Standard") == 0) node->SetNameSpace(Standard);
        CNodeImpl* raw = m_map.Add(std::move(node));
        if (!raw) m_ctx.Fail(nullptr, std::string("duplicate node name '") + name + "' at line " + std::to_string(m_ctx.LineOf(xml)));
        return raw;
    }

    void AddNode(const pugi::xml_node& xml, const char* tag) {
        if (IsRegister(tag)) AddInlineNodes(xml);
        CNodeImpl* node = Create(xml, tag, xml.attribute("Name").value());
        node->Configure(xml, m_ctx);
        if (auto* e = dynamic_cast<CEnumerationNode*>(node)) AddEntries(xml, e);
    }

    // Registers may hold IntSwissKnife nodes of their own, address terms that are nodes of the
    // map like any other.
    static bool IsRegister(const char* tag) {
        for (const char* kind : {"IntReg", "MaskedIntReg", "FloatReg", "StringReg", "Register", "ConfRom", "IntKey",
                                 "AdvFeatureLock", "SmartFeature", "TextDesc"})
            if (std::strcmp(tag, kind) == 0) return true;
        return false;
    }

    void AddInlineNodes(const pugi::xml_node& reg) {
        for (pugi::xml_node c = reg.child("IntSwissKnife"); c; c = c.next_sibling("IntSwissKnife")) AddNode(c, "IntSwissKnife");
    }

    void AddEntries(const pugi::xml_node& xml, CEnumerationNode* enumeration) {
        for (pugi::xml_node c = xml.child("EnumEntry"); c; c = c.next_sibling("EnumEntry")) {
            const char* symbolic = c.attribute("Name").value();
            m_name.assign("EnumEntry_").append(enumeration->Name()).append("_").append(symbolic);
            auto* entry = static_cast<CEnumEntryNode*>(Create(c, "EnumEntry", *symbolic ? m_name.c_str() : ""));
            entry->SetSymbolic(symbolic);
            entry->Configure(c, m_ctx);
            enumeration->AddEntry(entry);
            // The enumeration's entry list follows the entries' availability.
            entry->m_parents.push_back(enumeration);
            entry->m_dependents.push_back(enumeration);
            enumeration->m_readingChildren.push_back(entry);
        }
    }

    // Each StructEntry becomes a MaskedIntReg with the StructReg's elements, then its own.
    void AddStructReg(const pugi::xml_node& xml) {
        m_ctx.Mark(xml);
        AddInlineNodes(xml);  // once, shared by the entries
        std::vector<CNodeImpl*> entries;
        for (pugi::xml_node c = xml.child("StructEntry"); c; c = c.next_sibling("StructEntry")) {
            CNodeImpl* node = Create(c, "MaskedIntReg", c.attribute("Name").value());
            node->Configure(xml, m_ctx);
            node->Configure(c, m_ctx);
            entries.push_back(node);
        }
        // Entries share one register: writing one changes the others.
        for (CNodeImpl* a : entries)
            for (CNodeImpl* b : entries)
                if (a != b) a->m_dependents.push_back(b);
    }

    CNodeMap& m_map;
    CBuildContext& m_ctx;
    std::string m_name;   // the names of enumeration entries are built here, one buffer for all
};

// A node is cachable when its own mode allows it and every node it reads is cachable.
// Iterative post-order walk: node-level chains may be far longer than any read recurses.
void ComputeCachable(const std::vector<std::unique_ptr<CNodeImpl>>& nodes) {
    std::vector<uint8_t> state(nodes.size(), 0);  // 0 new, 1 on the stack, 2 done
    std::vector<std::pair<CNodeImpl*, size_t>> stack;
    for (auto& root : nodes) {
        if (state[root->m_index]) continue;
        stack.push_back({root.get(), 0});
        state[root->m_index] = 1;
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            if (next < node->m_readingChildren.size()) {
                CNodeImpl* child = node->m_readingChildren[next++];
                if (state[child->m_index] == 0) {
                    state[child->m_index] = 1;
                    stack.push_back({child, 0});
                }
                continue;  // a child on the stack (a node-level loop) counts as cachable
            }
            bool cachable = node->m_cachable && node->GetCachingMode() != NoCache;
            for (CNodeImpl* c : node->m_readingChildren) cachable = cachable && (state[c->m_index] == 1 || c->m_cachable);
            node->m_cachable = cachable;
            state[node->m_index] = 2;
            stack.pop_back();
        }
    }
}

// The access mode can be cached when the nodes it reads can; it also follows the value path.
void ComputeAccessCaching(const std::vector<std::unique_ptr<CNodeImpl>>& nodes) {
    for (auto& n : nodes) n->m_accessCachable = n->AccessInputsCachable();
    // A few passes settle every real chain; an unsettled node only loses its access cache.
    for (int pass = 0, changed = 1; changed && pass < 16; ++pass) {
        changed = 0;
        for (auto& n : nodes)
            for (CNodeImpl* c : n->m_valueChildren)
                if (n->m_accessCachable && !c->m_accessCachable) {
                    n->m_accessCachable = false;
                    changed = 1;
                }
    }
}

} // namespace

void CNodeMap::Load(const char* text, size_t length, CReadLog* log) {
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(text, length, pugi::parse_default, pugi::encoding_auto);
    CBuildContext ctx(*this, text, length, log);
    if (!parsed) {
        size_t line = 1;
        for (ptrdiff_t i = 0; i < parsed.offset && static_cast<size_t>(i) < length; ++i) line += text[i] == '\n';
        ctx.Fail(nullptr, std::string("malformed XML: ") + parsed.description() + " at line " + std::to_string(line));
    }
    pugi::xml_node root = doc.child("RegisterDescription");
    if (!root) ctx.Fail(nullptr, "the text holds no RegisterDescription element");
    m_modelName = root.attribute("ModelName").value();
    // Real files hold a node per few hundred bytes and a reference per hundred or so.
    Reserve(length / 256 + 16);
    ctx.Reserve(length / 96 + 16);
    CLoader(*this, ctx).AddChildren(root, 0);
    ctx.ResolveAndCheck();
    for (auto& n : m_nodes) n->Finish(ctx);
    ctx.CheckGraph();
    ComputeCachable(m_nodes);
    ComputeAccessCaching(m_nodes);
    ctx.ListUnread(root);
    for (auto& n : m_nodes) {
        if (n->m_pollingTime <= 0) continue;
        n->m_pollRemaining = n->m_pollingTime;
        m_polled.push_back(n.get());
    }
}

} // namespace detail
} // namespace GenApi
