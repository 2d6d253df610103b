#include "EnumerationNode.h"

#include "BuildContext.h"

namespace GenApi {
namespace detail {

void CEnumEntryNode::Configure(const pugi::xml_node& xml, CBuildContext& ctx) {
    CValueNode<IEnumEntry>::Configure(xml, ctx);
    if (const char* t = ctx.Child(xml, "Value")) m_value = ctx.ParseInt(this, "Value", t);
    else ctx.Fail(this, "EnumEntry without Value");
    if (const char* t = ctx.Child(xml, "NumericValue")) {
        m_hasNumeric = true;
        m_numeric = ctx.ParseFloat(this, "NumericValue", t);
    }
    if (const char* t = ctx.Child(xml, "Symbolic")) m_symbolic = t;
    if (const char* t = ctx.Child(xml, "IsSelfClearing")) m_selfClearing = ctx.ParseYesNo(this, "IsSelfClearing", t);
}

void CEnumerationNode::Configure(const pugi::xml_node& xml, CBuildContext& ctx) {
    CValueNode<IEnumeration>::Configure(xml, ctx);
    ctx.ValueProp(this, xml, m_value, "Enumeration");
}

CEnumEntryNode* CEnumerationNode::EntryOf(int64_t value) const {
    for (CEnumEntryNode* e : m_entries)
        if (e->Value() == value) return e;
    return nullptr;
}

CEnumEntryNode* CEnumerationNode::EntryNamed(const std::string& symbolic) const {
    for (CEnumEntryNode* e : m_entries)
        if (e->Symbolic() == symbolic) return e;
    return nullptr;
}

bool CEnumerationNode::FindEntryValue(const std::string& symbolic, int64_t& value) const {
    const CEnumEntryNode* e = EntryNamed(symbolic);
    if (e) value = e->Value();
    return e != nullptr;
}

void CEnumerationNode::GetSymbolics(StringList_t& Symbolics) {
    CNodeMap::CScope scope(m_map);
    Symbolics.clear();
    for (CEnumEntryNode* e : m_entries)
        if (IsAvailable(e->Access())) Symbolics.push_back(e->Symbolic());
}

void CEnumerationNode::GetEntries(NodeList_t& Entries) {
    Entries.assign(m_entries.begin(), m_entries.end());
}

void CEnumerationNode::WriteInt(int64_t value, bool verify) {
    if (verify) {
        CEnumEntryNode* e = EntryOf(value);
        if (!e) GENAPI_THROW_NODE(InvalidArgumentException, this, "no entry has the value " + std::to_string(value));
        if (!IsAvailable(e->Access())) GENAPI_THROW_NODE(AccessException, this, "entry '" + e->Symbolic() + "' is not available");
    }
    if (m_value.node) m_value.node->WriteInt(value, verify);
    else m_value.i = value;
    Changed();
}

void CEnumerationNode::SetIntValue(int64_t Value, bool Verify) {
    CNodeMap::CScope scope(m_map);
    CheckWritable();
    WriteInt(Value, Verify);
}

int64_t CEnumerationNode::GetIntValue(bool, bool IgnoreCache) {
    CNodeMap::CScope scope(m_map);
    CheckReadable();
    return ReadInt(IgnoreCache);
}

IEnumEntry* CEnumerationNode::GetEntryByName(const gcstring& Symbolic) {
    return EntryNamed(Symbolic);
}

IEnumEntry* CEnumerationNode::GetEntry(int64_t IntValue) { return EntryOf(IntValue); }

IEnumEntry* CEnumerationNode::GetCurrentEntry(bool, bool IgnoreCache) {
    CNodeMap::CScope scope(m_map);
    CheckReadable();
    return EntryOf(ReadInt(IgnoreCache));
}

gcstring CEnumerationNode::ToText(bool, bool ignoreCache) {
    const int64_t v = ReadInt(ignoreCache);
    CEnumEntryNode* e = EntryOf(v);
    if (!e) GENAPI_THROW_NODE(OutOfRangeException, this, "the value " + std::to_string(v) + " matches no entry");
    return e->Symbolic();
}

void CEnumerationNode::FromText(const gcstring& text, bool verify) {
    CEnumEntryNode* e = EntryNamed(text);
    if (!e) GENAPI_THROW_NODE(InvalidArgumentException, this, "'" + text + "' is no entry of the enumeration");
    if (!IsAvailable(e->Access())) GENAPI_THROW_NODE(AccessException, this, "entry '" + text + "' is not available");
    WriteInt(e->Value(), verify);
}

} // namespace detail
} // namespace GenApi
