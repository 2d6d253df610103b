#pragma once
#include <GenApi/INodeMap.h>
#include <iosfwd>

namespace GenApi {

// A set of feature values in persistence form. The text form (operator<<) is:
//   "# {05D8C294-F295-4dfb-9D01-096BD04049F4}"
//   "# GenApi persistence file (version 3.0.0)"
//   "# Device: <model name>"
//   one "name<TAB>value" line per feature.
// Not thread-safe; the node maps it reads or writes lock themselves.
class CFeatureBag {
public:
    CFeatureBag() = default;
    explicit CFeatureBag(const gcstring& BagName) : m_name(BagName) {}

    // Stores every streamable feature that is readable and writable now, walking the map's
    // categories depth first and, for selectors, every value of each selector (restored
    // afterwards). MaxNumPersistScriptEntries < 0 means no limit. Returns the count stored.
    int64_t StoreToBag(INodeMap* pNodeMap, int MaxNumPersistScriptEntries = -1,
                       gcstring_vector* pFeatureFilter = nullptr);
    // Writes the stored values in order; only writable streamable value nodes, never
    // commands. Each failure appends one text naming the feature to pErrorList (when given)
    // and the walk goes on. Returns true when every value was applied.
    bool LoadFromBag(INodeMap* pNodeMap, bool Verify = true, gcstring_vector* pErrorList = nullptr);
    void Clear() { m_entries.clear(); }
    const gcstring& GetBagName() const { return m_name; }
    void SetBagName(const gcstring& name) { m_name = name; }
    // The stored "name<TAB>value" pairs in order.
    size_t Size() const { return m_entries.size(); }

    friend std::ostream& operator<<(std::ostream& os, const CFeatureBag& bag);
    // Throws RuntimeException when the first line lacks the GUID.
    friend std::istream& operator>>(std::istream& is, CFeatureBag& bag);

private:
    struct Entry { gcstring name; gcstring value; };
    gcstring m_name;
    gcstring m_deviceName;
    std::vector<Entry> m_entries;
};

} // namespace GenApi
