#pragma once
// Boolean: OnValue / OffValue of a value node or of its own literal.
#include <GenApi/IBoolean.h>
#include <GenApi/ICommand.h>
#include "ValueNode.h"

namespace GenApi {
namespace detail {

class CBooleanNode : public CValueNode<IBoolean> {
public:
    void Configure(const pugi::xml_node& xml, CBuildContext& ctx) override;
    void SetValue(bool Value, bool Verify = true) override;
    bool GetValue(bool Verify = false, bool IgnoreCache = false) const override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIBoolean; }
    int64_t ReadInt(bool ignoreCache) override { return Read(ignoreCache) ? 1 : 0; }
    void WriteInt(int64_t value, bool verify) override;

protected:
    EAccessMode KindAccess() override { return m_value.node ? m_value.node->Access() : RW; }
    gcstring ToText(bool, bool ignoreCache) override { return Read(ignoreCache) ? "1" : "0"; }
    void FromText(const gcstring& text, bool verify) override;

private:
    bool Read(bool ignoreCache);
    CNumberProp m_value;
    int64_t m_on = 1, m_off = 0;
};

// Command: writes CommandValue to its value node; done once the node no longer reads so.
class CCommandNode : public CValueNode<ICommand> {
public:
    void Configure(const pugi::xml_node& xml, CBuildContext& ctx) override;
    void Execute(bool Verify = true) override;
    bool IsDone(bool Verify = true) override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfICommand; }
    int64_t ReadInt(bool ignoreCache) override { return m_value.node ? m_value.node->ReadInt(ignoreCache) : m_value.i; }

protected:
    EAccessMode KindAccess() override { return m_value.node ? m_value.node->Access() : RW; }
    gcstring ToText(bool, bool) override { GENAPI_THROW_NODE(LogicalErrorException, this, "a command has no text value"); }
    void FromText(const gcstring& text, bool verify) override;

private:
    CNumberProp m_value;
    CNumberProp m_command;
};

} // namespace detail
} // namespace GenApi
