#include <GenApi/FeatureBag.h>

#include <GenApi/ICategory.h>
#include <GenApi/IEnumeration.h>
#include <GenApi/IInteger.h>
#include "NodeMap.h"
#include "Throw.h"

#include <istream>
#include <ostream>
#include <unordered_set>

namespace GenApi {
namespace {

const char kBagGuid[] = "{05D8C294-F295-4dfb-9D01-096BD04049F4}";
constexpr int64_t kMaxSelectorValues = 256;

bool IsPersistable(INode* node) {
    switch (node->GetPrincipalInterfaceType()) {
    case intfIInteger: case intfIBoolean: case intfIFloat: case intfIString: case intfIRegister: case intfIEnumeration:
        return node->IsStreamable();
    default:
        return false;
    }
}

// Streamable value features in category order (depth first, each once), or in file order
// when the map has no root category.
std::vector<INode*> CollectFeatures(INodeMap* map) {
    std::vector<INode*> result;
    std::unordered_set<INode*> seen;
    auto* root = dynamic_cast<ICategory*>(map->GetNode("Root"));
    if (!root) {
        NodeList_t nodes;
        map->GetNodes(nodes);
        for (INode* n : nodes)
            if (IsPersistable(n)) result.push_back(n);
        return result;
    }
    std::vector<std::pair<FeatureList_t, size_t>> stack(1);
    root->GetFeatures(stack.back().first);
    while (!stack.empty()) {
        auto& [list, next] = stack.back();
        if (next == list.size()) {
            stack.pop_back();
            continue;
        }
        INode* node = list[next++]->GetNode();
        if (!seen.insert(node).second) continue;
        if (auto* category = dynamic_cast<ICategory*>(node)) {
            FeatureList_t members;
            category->GetFeatures(members);
            stack.emplace_back(std::move(members), 0);
        } else if (IsPersistable(node)) {
            result.push_back(node);
        }
    }
    return result;
}

bool ReadableAndWritable(INode* node) { return IsReadable(node) && IsWritable(node); }

// The value text, or false when it cannot be read or not be written back as one line.
bool TextOf(INode* node, gcstring& text) {
    try {
        text = dynamic_cast<IValue*>(node)->ToString();
    } catch (const GenericException&) {
        return false;
    }
    return text.find_first_of("\t\r\n") == std::string::npos;
}

std::vector<gcstring> SelectorValues(INode* selector) {
    std::vector<gcstring> values;
    if (auto* e = dynamic_cast<IEnumeration*>(selector)) {
        StringList_t symbolics;
        e->GetSymbolics(symbolics);
        values.assign(symbolics.begin(), symbolics.end());
    } else if (auto* i = dynamic_cast<IInteger*>(selector)) {
        const int64_t min = i->GetMin(), max = i->GetMax(), inc = i->GetInc();
        for (int64_t v = min, n = 0; v <= max && n < kMaxSelectorValues; ++n) {
            values.push_back(std::to_string(v));
            if (static_cast<uint64_t>(max) - static_cast<uint64_t>(v) < static_cast<uint64_t>(inc)) break;
            v += inc;
        }
    }
    return values;
}

// Stores, for every value of the selector, the selector and the features it selects, then
// the selector's original value again.
template <class Add>
void StoreSelector(INode* selector, const Add& add) {
    gcstring original, text;
    if (!TextOf(selector, original)) return;
    FeatureList_t list;
    dynamic_cast<ISelector*>(selector)->GetSelectedFeatures(list);
    auto* value = dynamic_cast<IValue*>(selector);
    for (const gcstring& v : SelectorValues(selector)) {
        try {
            value->FromString(v);
        } catch (const GenericException&) {
            continue;
        }
        add(selector, v);
        for (IValue* f : list) {
            INode* fn = f->GetNode();
            if (IsPersistable(fn) && ReadableAndWritable(fn) && TextOf(fn, text)) add(fn, text);
        }
    }
    try {
        value->FromString(original);
    } catch (const GenericException&) {
    }
    add(selector, original);
}

} // namespace

int64_t CFeatureBag::StoreToBag(INodeMap* pNodeMap, int MaxNumPersistScriptEntries, gcstring_vector* pFeatureFilter) {
    if (!pNodeMap) GENAPI_THROW(InvalidArgumentException, "StoreToBag: null node map");
    m_entries.clear();
    if (auto* map = dynamic_cast<detail::CNodeMap*>(pNodeMap)) m_deviceName = map->ModelName();
    const size_t limit = MaxNumPersistScriptEntries < 0 ? SIZE_MAX : static_cast<size_t>(MaxNumPersistScriptEntries);
    auto add = [&](INode* node, const gcstring& value) {
        if (m_entries.size() < limit) m_entries.push_back({node->GetName(), value});
    };
    std::vector<INode*> features = CollectFeatures(pNodeMap);
    if (pFeatureFilter) {
        std::unordered_set<std::string> keep(pFeatureFilter->begin(), pFeatureFilter->end());
        std::vector<INode*> kept;
        for (INode* n : features)
            if (keep.count(n->GetName())) kept.push_back(n);
        features.swap(kept);
    }
    std::unordered_set<INode*> selected;
    std::vector<INode*> selectors;
    for (INode* n : features) {
        FeatureList_t list;
        dynamic_cast<ISelector*>(n)->GetSelectedFeatures(list);
        if (list.empty() || !ReadableAndWritable(n)) continue;
        selectors.push_back(n);
        for (IValue* v : list) selected.insert(v->GetNode());
    }
    gcstring text;
    for (INode* n : features)
        if (!selected.count(n) && ReadableAndWritable(n) && TextOf(n, text)) add(n, text);
    for (INode* s : selectors) StoreSelector(s, add);
    return static_cast<int64_t>(m_entries.size());
}

bool CFeatureBag::LoadFromBag(INodeMap* pNodeMap, bool Verify, gcstring_vector* pErrorList) {
    if (!pNodeMap) GENAPI_THROW(InvalidArgumentException, "LoadFromBag: null node map");
    bool allApplied = true;
    auto fail = [&](const gcstring& text) {
        allApplied = false;
        if (pErrorList) pErrorList->push_back(text);
    };
    for (const Entry& e : m_entries) {
        INode* node = pNodeMap->GetNode(e.name);
        if (!node) {
            fail("Node '" + e.name + "' not found");
            continue;
        }
        auto* value = dynamic_cast<IValue*>(node);
        if (!value || !IsPersistable(node)) continue;
        if (!IsWritable(node)) {
            fail("Node '" + e.name + "' is not writable");
            continue;
        }
        try {
            value->FromString(e.value, Verify);
        } catch (const GenericException& x) {
            fail(x.GetDescription());
        } catch (const std::exception& x) {
            fail("Node '" + e.name + "': " + x.what());
        }
    }
    return allApplied;
}

std::ostream& operator<<(std::ostream& os, const CFeatureBag& bag) {
    os << "# " << kBagGuid << "\n";
    os << "# GenApi persistence file (version 3.0.0)\n";
    os << "# Device: " << bag.m_deviceName << "\n";
    for (const CFeatureBag::Entry& e : bag.m_entries) os << e.name << '\t' << e.value << '\n';
    return os;
}

std::istream& operator>>(std::istream& is, CFeatureBag& bag) {
    bag.m_entries.clear();
    std::string line;
    if (!std::getline(is, line) || line.find(kBagGuid) == std::string::npos)
        GENAPI_THROW(RuntimeException, "the text is no feature bag: its first line lacks the persistence GUID");
    while (std::getline(is, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        bag.m_entries.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    is.clear();
    return is;
}

} // namespace GenApi
