#include "IntegerNode.h"

#include "BuildContext.h"

#include <cstring>

namespace GenApi {
namespace detail {

void CIntegerNode::Configure(const pugi::xml_node& xml, CBuildContext& ctx) {
    CIntegerBase::Configure(xml, ctx);
    if (const char* t = ctx.Child(xml, "Value")) {
        m_value.present = true;
        m_value.i = ctx.ParseInt(this, "Value", t);
    }
    if (const char* t = ctx.Child(xml, "pValue")) {
        m_value.present = true;
        ctx.Ref(this, &m_value.node, t, kRead | kWrite | kValuePath, EAspect::Count);
    }
    for (pugi::xml_node c = ctx.First(xml, "pValueCopy"); c; c = ctx.Next(c))
        ctx.RefList(this, &m_copies, c.child_value(), kWrite);
    if (const char* t = ctx.Child(xml, "pIndex")) {
        ctx.Ref(this, &m_index, t, kRead, EAspect::Value, EAspect::Value);
        for (pugi::xml_node c = xml.first_child(); c; c = c.next_sibling()) {
            const bool literal = std::strcmp(c.name(), "ValueIndexed") == 0;
            if (!literal && std::strcmp(c.name(), "pValueIndexed") != 0) continue;
            ctx.Mark(c);
            m_indexed.push_back({ctx.ParseInt(this, "Index", ctx.Attribute(c, "Index").value()), {}});
        }
        size_t i = 0;
        for (pugi::xml_node c = xml.first_child(); c; c = c.next_sibling()) {
            CNumberProp& p = m_indexed.size() > i ? m_indexed[i].value : m_default;
            if (std::strcmp(c.name(), "ValueIndexed") == 0) {
                p.present = true;
                p.i = ctx.ParseInt(this, "ValueIndexed", c.child_value());
                ++i;
            } else if (std::strcmp(c.name(), "pValueIndexed") == 0) {
                p.present = true;
                ctx.Ref(this, &p.node, c.child_value(), kRead | kWrite | kValuePath, EAspect::Count);
                ++i;
            }
        }
        ctx.NumberProp(this, xml, "ValueDefault", "pValueDefault", m_default, false, EAspect::Value, EAspect::Value);
    }
    if (!m_value.present && !ctx.Child(xml, "pIndex")) ctx.Fail(this, "Integer without Value, pValue or pIndex");
}

CNumberProp& CIntegerNode::Current() {
    if (!m_index) return m_value;
    const int64_t index = m_index->ReadInt(false);
    for (Indexed& e : m_indexed)
        if (e.index == index) return e.value;
    if (!m_default.present) GENAPI_THROW_NODE(OutOfRangeException, this, "no value for index " + std::to_string(index));
    return m_default;
}

int64_t CIntegerNode::ReadInt(bool ignoreCache) {
    CNumberProp& p = Current();
    return p.node ? p.node->ReadInt(ignoreCache) : p.i;
}

void CIntegerNode::WriteInt(int64_t value, bool verify) {
    CNumberProp& p = Current();
    if (p.node) {
        p.node->WriteInt(value, verify);
    } else {
        p.i = value;
        p.f = static_cast<double>(value);
    }
    for (CNodeImpl* copy : m_copies) copy->WriteInt(value, verify);
    Changed();
}

EAccessMode CIntegerNode::KindAccess() {
    if (m_value.node) return m_value.node->Access();
    return RW;
}

} // namespace detail
} // namespace GenApi
