#pragma once
// IntReg, MaskedIntReg and StructEntry: an integer in the bytes of a register, whole or as a
// bit field (LSB/MSB or Bit; bit numbers count from the register's most significant bit for
// big-endian registers and from its least significant bit for little-endian ones).
#include "RegisterAccess.h"
#include "ValueNode.h"

namespace GenApi {
namespace detail {

class CIntRegNode : public CIntegerBase {
public:
    explicit CIntRegNode(bool masked) : m_masked(masked) {}
    void Configure(const pugi::xml_node& xml, CBuildContext& ctx) override;
    void Finish(CBuildContext& ctx) override;
    int64_t ReadInt(bool ignoreCache) override;
    void WriteInt(int64_t value, bool verify) override;
    ECachingMode OwnCachingMode() const override { return m_reg.Caching(); }
    void DropCaches() override {
        CNodeImpl::DropCaches();
        m_intValid = false;
    }

protected:
    EAccessMode KindAccess() override { return m_reg.Access(); }
    int64_t KindMin() override;
    int64_t KindMax() override;

private:
    // Shift and width of the field; the whole register for IntReg.
    void Field(size_t length, unsigned& shift, unsigned& width);

    CRegisterAccess m_reg;
    bool m_masked;
    int64_t m_lsb = -1, m_msb = -1;
    // The decoded value of the cached bytes, so that cached reads skip the decoding.
    int64_t m_int = 0;
    bool m_intValid = false;
};

} // namespace detail
} // namespace GenApi
