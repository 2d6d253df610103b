#include "CategoryNode.h"

#include "BuildContext.h"

namespace GenApi {
namespace detail {

void CCategoryNode::Configure(const pugi::xml_node& xml, CBuildContext& ctx) {
    CValueNode<ICategory>::Configure(xml, ctx);
    for (pugi::xml_node c = ctx.First(xml, "pFeature"); c; c = ctx.Next(c))
        ctx.RefList(this, &m_features, c.child_value(), kFeature);
}

void CCategoryNode::GetFeatures(FeatureList_t& Features) {
    CNodeMap::CScope scope(m_map);
    Features.clear();
    for (CNodeImpl* n : m_features)
        if (IValue* v = n->AsValue()) Features.push_back(v);
}

} // namespace detail
} // namespace GenApi
