#include "FloatNode.h"

#include "BuildContext.h"

namespace GenApi {
namespace detail {

void CFloatNode::Configure(const pugi::xml_node& xml, CBuildContext& ctx) {
    CFloatBase::Configure(xml, ctx);
    if (const char* t = ctx.Child(xml, "Value")) {
        m_value.present = true;
        m_value.f = ctx.ParseFloat(this, "Value", t);
    }
    if (const char* t = ctx.Child(xml, "pValue")) {
        m_value.present = true;
        ctx.Ref(this, &m_value.node, t, kRead | kWrite | kValuePath, EAspect::Count);
    }
    if (!m_value.present) ctx.Fail(this, "Float without Value or pValue");
}

void CFloatNode::WriteFloat(double value, bool verify) {
    if (m_value.node) m_value.node->WriteFloat(value, verify);
    else m_value.f = value;
    Changed();
}

} // namespace detail
} // namespace GenApi
