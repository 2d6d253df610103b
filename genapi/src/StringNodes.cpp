#include "StringNodes.h"

#include "BuildContext.h"

#include <cstring>

namespace GenApi {
namespace detail {

void CStringBase::SetValue(const gcstring& Value, bool Verify) {
    CNodeMap::CScope scope(m_map);
    CheckWritable();
    FromText(Value, Verify);
}

gcstring CStringBase::GetValue(bool, bool IgnoreCache) {
    CNodeMap::CScope scope(m_map);
    CheckReadable();
    return ReadText(IgnoreCache);
}

int64_t CStringBase::GetMaxLength() {
    CNodeMap::CScope scope(m_map);
    return MaxLength();
}

void CStringBase::FromText(const gcstring& text, bool) {
    // Longer text cannot be stored whatever the verify flag says.
    const int64_t max = MaxLength();
    if (static_cast<int64_t>(text.size()) > max)
        GENAPI_THROW_NODE(OutOfRangeException, this, "text of " + std::to_string(text.size()) + " characters exceeds the maximum " + std::to_string(max));
    WriteText(text);
}

void CStringNode::Configure(const pugi::xml_node& xml, CBuildContext& ctx) {
    CStringBase::Configure(xml, ctx);
    if (const char* t = ctx.Child(xml, "Value")) m_value = t;
    if (const char* t = ctx.Child(xml, "pValue")) ctx.Ref(this, &m_target, t, kRead | kWrite | kValuePath, EAspect::Count);
}

void CStringNode::Finish(CBuildContext& ctx) {
    if (!m_target) return;
    m_string = dynamic_cast<CStringBase*>(m_target);
    if (!m_string) ctx.Fail(this, "pValue '" + m_target->Name() + "' is no string node");
}

void CStringNode::WriteText(const std::string& text) {
    if (m_string) m_string->WriteText(text);
    else m_value = text;
    Changed();
}

void CStringRegNode::Configure(const pugi::xml_node& xml, CBuildContext& ctx) {
    CStringBase::Configure(xml, ctx);
    m_reg.Configure(this, xml, ctx);
}

std::string CStringRegNode::ReadText(bool ignoreCache) {
    const std::vector<uint8_t>& bytes = m_reg.Read(this, ignoreCache);
    if (bytes.empty()) return std::string();
    const char* p = reinterpret_cast<const char*>(bytes.data());
    return std::string(p, strnlen(p, bytes.size()));
}

void CStringRegNode::WriteText(const std::string& text) {
    std::vector<uint8_t> bytes(static_cast<size_t>(m_reg.Length(this)), 0);
    if (!bytes.empty() && !text.empty()) std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size()));
    m_reg.Write(this, bytes.data(), bytes.size());
}

} // namespace detail
} // namespace GenApi
