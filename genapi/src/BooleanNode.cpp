#include "BooleanNode.h"

#include "BuildContext.h"
#include "ValueText.h"

#include <cctype>

namespace GenApi {
namespace detail {

void CBooleanNode::Configure(const pugi::xml_node& xml, CBuildContext& ctx) {
    CValueNode<IBoolean>::Configure(xml, ctx);
    ctx.ValueProp(this, xml, m_value, "Boolean");
    if (const char* t = ctx.Child(xml, "OnValue")) m_on = ctx.ParseInt(this, "OnValue", t);
    if (const char* t = ctx.Child(xml, "OffValue")) m_off = ctx.ParseInt(this, "OffValue", t);
}

bool CBooleanNode::Read(bool ignoreCache) {
    const int64_t v = m_value.node ? m_value.node->ReadInt(ignoreCache) : m_value.i;
    if (v == m_on) return true;
    if (v == m_off) return false;
    GENAPI_THROW_NODE(OutOfRangeException, this, "value " + std::to_string(v) + " is neither OnValue nor OffValue");
}

void CBooleanNode::WriteInt(int64_t value, bool verify) {
    const int64_t raw = value ? m_on : m_off;
    if (m_value.node) m_value.node->WriteInt(raw, verify);
    else m_value.i = raw;
    Changed();
}

void CBooleanNode::SetValue(bool Value, bool Verify) {
    CNodeMap::CScope scope(m_map);
    CheckWritable();
    WriteInt(Value ? 1 : 0, Verify);
}

bool CBooleanNode::GetValue(bool, bool IgnoreCache) const {
    auto* self = const_cast<CBooleanNode*>(this);
    CNodeMap::CScope scope(m_map);
    self->CheckReadable();
    return self->Read(IgnoreCache);
}

void CBooleanNode::FromText(const gcstring& text, bool verify) {
    std::string t;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) t.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (t == "1" || t == "true") WriteInt(1, verify);
    else if (t == "0" || t == "false") WriteInt(0, verify);
    else GENAPI_THROW_NODE(InvalidArgumentException, this, "'" + text + "' is no boolean");
}

void CCommandNode::Configure(const pugi::xml_node& xml, CBuildContext& ctx) {
    CValueNode<ICommand>::Configure(xml, ctx);
    ctx.ValueProp(this, xml, m_value, "Command");
    ctx.NumberProp(this, xml, "CommandValue", "pCommandValue", m_command, false, EAspect::Value, EAspect::Value);
    if (!m_command.present) m_command.i = 1;
}

void CCommandNode::Execute(bool Verify) {
    CNodeMap::CScope scope(m_map);
    CheckWritable();
    const int64_t command = m_command.GetInt();
    if (m_value.node) m_value.node->WriteInt(command, Verify);
    else m_value.i = command;
    Changed();
}

bool CCommandNode::IsDone(bool) {
    CNodeMap::CScope scope(m_map);
    if (!m_value.node || !GenApi::IsReadable(m_value.node->Access())) return true;
    return m_value.node->ReadInt(true) != m_command.GetInt();
}

void CCommandNode::FromText(const gcstring& text, bool verify) {
    int64_t v = 0;
    if (!ParseIntText(text, v) || v == 0) return;
    Execute(verify);
}

} // namespace detail
} // namespace GenApi
