#pragma once
// Float: a literal value or the value of another node, with its own range and increment.
#include "ValueNode.h"

namespace GenApi {
namespace detail {

class CFloatNode : public CFloatBase {
public:
    void Configure(const pugi::xml_node& xml, CBuildContext& ctx) override;
    double ReadFloat(bool ignoreCache) override { return m_value.node ? m_value.node->ReadFloat(ignoreCache) : m_value.f; }
    void WriteFloat(double value, bool verify) override;

protected:
    EAccessMode KindAccess() override { return m_value.node ? m_value.node->Access() : RW; }
    double KindMin() override { return m_value.node ? m_value.node->MinFloat() : CFloatBase::KindMin(); }
    double KindMax() override { return m_value.node ? m_value.node->MaxFloat() : CFloatBase::KindMax(); }

private:
    CNumberProp m_value;
};

} // namespace detail
} // namespace GenApi
