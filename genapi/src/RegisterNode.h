#pragma once
// Register: the raw bytes of a register.
#include <GenApi/IRegister.h>
#include "RegisterAccess.h"
#include "ValueNode.h"

namespace GenApi {
namespace detail {

class CRegisterNode : public CValueNode<IRegister> {
public:
    void Configure(const pugi::xml_node& xml, CBuildContext& ctx) override;
    void Finish(CBuildContext& ctx) override { m_reg.Finish(this, ctx); }
    void Set(const uint8_t* pBuffer, int64_t Length, bool Verify = true) override;
    void Get(uint8_t* pBuffer, int64_t Length, bool Verify = false, bool IgnoreCache = false) override;
    int64_t GetLength() override;
    int64_t GetAddress() override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIRegister; }
    ECachingMode OwnCachingMode() const override { return m_reg.Caching(); }

protected:
    EAccessMode KindAccess() override { return m_reg.Access(); }
    gcstring ToText(bool verify, bool ignoreCache) override;
    void FromText(const gcstring& text, bool verify) override;

private:
    CRegisterAccess m_reg;
};

} // namespace detail
} // namespace GenApi
