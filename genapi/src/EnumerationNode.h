#pragma once
// Enumeration and EnumEntry. Entry nodes are named "EnumEntry_<enumeration>_<entry>" in
// the map; their symbolic name is the entry's own name.
#include <GenApi/IEnumeration.h>
#include "ValueNode.h"

namespace GenApi {
namespace detail {

class CEnumEntryNode : public CValueNode<IEnumEntry> {
public:
    void Configure(const pugi::xml_node& xml, CBuildContext& ctx) override;
    int64_t GetValue() override { return m_value; }
    gcstring GetSymbolic() const override { return m_symbolic; }
    double GetNumericValue() override { return m_hasNumeric ? m_numeric : static_cast<double>(m_value); }
    bool IsSelfClearing() override { return m_selfClearing; }
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumEntry; }
    gcstring GetDisplayName() const override { return m_displayName.empty() ? m_symbolic : m_displayName; }
    int64_t ReadInt(bool) override { return m_value; }
    void SetSymbolic(std::string s) { m_symbolic = std::move(s); }
    int64_t Value() const { return m_value; }
    const std::string& Symbolic() const { return m_symbolic; }

protected:
    EAccessMode KindAccess() override { return RO; }
    gcstring ToText(bool, bool) override { return m_symbolic; }
    void FromText(const gcstring&, bool) override { GENAPI_THROW_NODE(AccessException, this, "entries cannot be written"); }

private:
    std::string m_symbolic;
    int64_t m_value = 0;
    double m_numeric = 0;
    bool m_hasNumeric = false;
    bool m_selfClearing = false;
};

class CEnumerationNode : public CValueNode<IEnumeration> {
public:
    void Configure(const pugi::xml_node& xml, CBuildContext& ctx) override;
    void GetSymbolics(StringList_t& Symbolics) override;
    void GetEntries(NodeList_t& Entries) override;
    void SetIntValue(int64_t Value, bool Verify = true) override;
    int64_t GetIntValue(bool Verify = false, bool IgnoreCache = false) override;
    IEnumEntry* GetEntryByName(const gcstring& Symbolic) override;
    IEnumEntry* GetEntry(int64_t IntValue) override;
    IEnumEntry* GetCurrentEntry(bool Verify = false, bool IgnoreCache = false) override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumeration; }

    int64_t ReadInt(bool ignoreCache) override { return m_value.node ? m_value.node->ReadInt(ignoreCache) : m_value.i; }
    void WriteInt(int64_t value, bool verify) override;
    // For formulas: the value of the entry of that symbolic name.
    bool FindEntryValue(const std::string& symbolic, int64_t& value) const;
    void AddEntry(CEnumEntryNode* entry) { m_entries.push_back(entry); }

protected:
    EAccessMode KindAccess() override { return m_value.node ? m_value.node->Access() : RW; }
    gcstring ToText(bool verify, bool ignoreCache) override;
    void FromText(const gcstring& text, bool verify) override;

private:
    CEnumEntryNode* EntryOf(int64_t value) const;
    CEnumEntryNode* EntryNamed(const std::string& symbolic) const;

    CNumberProp m_value;
    std::vector<CEnumEntryNode*> m_entries;
};

} // namespace detail
} // namespace GenApi
