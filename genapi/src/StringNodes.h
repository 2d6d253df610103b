#pragma once
// String (a literal text, or the text of the string node its pValue names) and StringReg
// (text in the bytes of a register, ended by the first NUL or the register's end).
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

    // Internal protocol, lock held and access checked.
    virtual std::string ReadText(bool ignoreCache) = 0;
    virtual void WriteText(const std::string& text) = 0;
    virtual int64_t MaxLength() = 0;

protected:
    gcstring ToText(bool, bool ignoreCache) override { return ReadText(ignoreCache); }
    void FromText(const gcstring& text, bool verify) override;
};

class CStringNode : public CStringBase {
public:
    void Configure(const pugi::xml_node& xml, CBuildContext& ctx) override;
    void Finish(CBuildContext& ctx) override;
    std::string ReadText(bool ignoreCache) override { return m_string ? m_string->ReadText(ignoreCache) : m_value; }
    void WriteText(const std::string& text) override;
    int64_t MaxLength() override { return m_string ? m_string->MaxLength() : 1 << 20; }
    ECachingMode OwnCachingMode() const override { return m_string ? m_string->GetCachingMode() : _UndefinedCachingMode; }

protected:
    EAccessMode KindAccess() override { return m_string ? m_string->Access() : RW; }

private:
    std::string m_value;
    CNodeImpl* m_target = nullptr;   // pValue
    CStringBase* m_string = nullptr;
};

class CStringRegNode : public CStringBase {
public:
    void Configure(const pugi::xml_node& xml, CBuildContext& ctx) override;
    void Finish(CBuildContext& ctx) override { m_reg.Finish(this, ctx); }
    ECachingMode OwnCachingMode() const override { return m_reg.Caching(); }
    std::string ReadText(bool ignoreCache) override;
    void WriteText(const std::string& text) override;
    int64_t MaxLength() override { return m_reg.Length(this); }

protected:
    EAccessMode KindAccess() override { return m_reg.Access(); }

private:
    CRegisterAccess m_reg;
};

} // namespace detail
} // namespace GenApi
