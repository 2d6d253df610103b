#pragma once
// String (a literal text) and StringReg (text in the bytes of a register, ended by the first
// NUL or the register's end).
#include <GenApi/IString.h>
#include "RegisterAccess.h"
#include "ValueNode.h"

namespace GenApi {
namespace detail {

class CStringBase : public CValueNode<IString> {
public:
    void SetValue(const gcstring& Value, bool Verify = true) override;
    gcstring GetValue(bool Verify = false, bool IgnoreCache = false) override;
    int64_t GetMaxLength() override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIString; }

protected:
    virtual std::string ReadText(bool ignoreCache) = 0;
    virtual void WriteText(const std::string& text) = 0;
    virtual int64_t MaxLength() = 0;
    gcstring ToText(bool, bool ignoreCache) override { return ReadText(ignoreCache); }
    void FromText(const gcstring& text, bool verify) override;
};

class CStringNode : public CStringBase {
public:
    void Configure(const pugi::xml_node& xml, CBuildContext& ctx) override;

protected:
    EAccessMode KindAccess() override { return RW; }
    std::string ReadText(bool) override { return m_value; }
    void WriteText(const std::string& text) override;
    int64_t MaxLength() override { return 1 << 20; }

private:
    std::string m_value;
};

class CStringRegNode : public CStringBase {
public:
    void Configure(const pugi::xml_node& xml, CBuildContext& ctx) override;
    void Finish(CBuildContext& ctx) override { m_reg.Finish(this, ctx); }
    ECachingMode OwnCachingMode() const override { return m_reg.Caching(); }

protected:
    EAccessMode KindAccess() override { return m_reg.Access(); }
    std::string ReadText(bool ignoreCache) override;
    void WriteText(const std::string& text) override;
    int64_t MaxLength() override { return m_reg.Length(this); }

private:
    CRegisterAccess m_reg;
};

} // namespace detail
} // namespace GenApi
