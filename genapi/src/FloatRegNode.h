#pragma once
// FloatReg: an IEEE 754 float of 4 or 8 bytes in a register.
#include "RegisterAccess.h"
#include "ValueNode.h"

namespace GenApi {
namespace detail {

class CFloatRegNode : public CFloatBase {
public:
    void Configure(const pugi::xml_node& xml, CBuildContext& ctx) override;
    void Finish(CBuildContext& ctx) override;
    double ReadFloat(bool ignoreCache) override;
    void WriteFloat(double value, bool verify) override;
    ECachingMode OwnCachingMode() const override { return m_reg.Caching(); }

protected:
    EAccessMode KindAccess() override { return m_reg.Access(); }

private:
    CRegisterAccess m_reg;
};

} // namespace detail
} // namespace GenApi
