#pragma once
// Category: an ordered list of features (pFeature).
#include <GenApi/ICategory.h>
#include "ValueNode.h"

namespace GenApi {
namespace detail {

class CCategoryNode : public CValueNode<ICategory> {
public:
    void Configure(const pugi::xml_node& xml, CBuildContext& ctx) override;
    void GetFeatures(FeatureList_t& Features) override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfICategory; }
    const std::vector<CNodeImpl*>& Members() const { return m_features; }

protected:
    EAccessMode KindAccess() override { return RO; }
    gcstring ToText(bool, bool) override { return ""; }
    void FromText(const gcstring&, bool) override { GENAPI_THROW_NODE(AccessException, this, "a category has no value"); }

private:
    std::vector<CNodeImpl*> m_features;
};

// Node: the plain node type of the schema, with the common properties only.
class CPlainNode : public CNodeImpl {
protected:
    EAccessMode KindAccess() override { return RO; }
};

} // namespace detail
} // namespace GenApi
