#pragma once
// Integer: a literal value or the value of another node, optionally chosen by an index
// (pIndex with ValueIndexed / pValueIndexed and a default), with its own range; writes
// also go to the pValueCopy nodes.
#include "ValueNode.h"

namespace GenApi {
namespace detail {

class CIntegerNode : public CIntegerBase {
public:
    void Configure(const pugi::xml_node& xml, CBuildContext& ctx) override;
    int64_t ReadInt(bool ignoreCache) override;
    void WriteInt(int64_t value, bool verify) override;

protected:
    EAccessMode KindAccess() override;
    int64_t KindMin() override { return m_value.node ? m_value.node->MinInt() : INT64_MIN; }
    int64_t KindMax() override { return m_value.node ? m_value.node->MaxInt() : INT64_MAX; }
    int64_t KindInc() override { return m_value.node ? m_value.node->IncInt() : 1; }
    const std::vector<int64_t>* KindValidValues() override { return m_value.node ? m_value.node->ValidValues() : nullptr; }

private:
    struct Indexed { int64_t index; CNumberProp value; };
    CNumberProp& Current();

    CNumberProp m_value;
    CNodeImpl* m_index = nullptr;
    std::vector<Indexed> m_indexed;
    CNumberProp m_default;
    std::vector<CNodeImpl*> m_copies;  // pValueCopy: written along with the value
};

} // namespace detail
} // namespace GenApi
