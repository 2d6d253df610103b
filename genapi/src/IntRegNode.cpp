#include "IntRegNode.h"

#include "BuildContext.h"

namespace GenApi {
namespace detail {

void CIntRegNode::Configure(const pugi::xml_node& xml, CBuildContext& ctx) {
    CIntegerBase::Configure(xml, ctx);
    m_reg.Configure(this, xml, ctx);
    if (const char* t = ctx.Child(xml, "Bit")) m_lsb = m_msb = ctx.ParseInt(this, "Bit", t);
    if (const char* t = ctx.Child(xml, "LSB")) m_lsb = ctx.ParseInt(this, "LSB", t);
    if (const char* t = ctx.Child(xml, "MSB")) m_msb = ctx.ParseInt(this, "MSB", t);
}

void CIntRegNode::Finish(CBuildContext& ctx) {
    m_reg.Finish(this, ctx);
    if (m_reg.HasLiteralLength() && (m_reg.LiteralLength() < 1 || m_reg.LiteralLength() > 8))
        ctx.Fail(this, "integer register length " + std::to_string(m_reg.LiteralLength()) + " is not 1 to 8");
    if (!m_masked) return;
    if (m_lsb < 0 || m_msb < 0) ctx.Fail(this, "bit field without LSB/MSB or Bit");
    if (m_reg.HasLiteralLength()) {
        const int64_t bits = m_reg.LiteralLength() * 8;
        const bool big = m_reg.Endianess() == BigEndian;
        const int64_t low = big ? m_msb : m_lsb, high = big ? m_lsb : m_msb;
        if (low > high || high >= bits)
            ctx.Fail(this, "bit field LSB " + std::to_string(m_lsb) + " MSB " + std::to_string(m_msb) + " does not fit the " +
                               std::to_string(bits) + "-bit register");
    }
}

void CIntRegNode::Field(size_t length, unsigned& shift, unsigned& width) {
    const unsigned bits = static_cast<unsigned>(length * 8);
    if (!m_masked) {
        shift = 0;
        width = bits;
        return;
    }
    const bool big = m_reg.Endianess() == BigEndian;
    const int64_t low = big ? m_msb : m_lsb, high = big ? m_lsb : m_msb;
    if (low > high || high >= static_cast<int64_t>(bits))
        GENAPI_THROW_NODE(OutOfRangeException, this, "bit field does not fit the register");
    shift = big ? static_cast<unsigned>(bits - 1 - high) : static_cast<unsigned>(low);
    width = static_cast<unsigned>(high - low + 1);
}

int64_t CIntRegNode::ReadInt(bool ignoreCache) {
    if (m_intValid && m_valueValid && !ignoreCache) return m_int;
    const std::vector<uint8_t>& bytes = m_reg.Read(this, ignoreCache);
    if (bytes.empty() || bytes.size() > 8) GENAPI_THROW_NODE(OutOfRangeException, this, "integer register length is not 1 to 8");
    unsigned shift, width;
    Field(bytes.size(), shift, width);
    uint64_t v = LoadUnsigned(bytes.data(), bytes.size(), m_reg.Endianess()) >> shift;
    if (width < 64) {
        v &= (uint64_t(1) << width) - 1;
        if (m_reg.Sign() == Signed && (v >> (width - 1)) & 1) v |= ~((uint64_t(1) << width) - 1);
    }
    m_int = static_cast<int64_t>(v);
    m_intValid = m_valueValid;
    return m_int;
}

void CIntRegNode::WriteInt(int64_t value, bool) {
    const size_t length = static_cast<size_t>(m_reg.Length(this));
    if (length == 0 || length > 8) GENAPI_THROW_NODE(OutOfRangeException, this, "integer register length is not 1 to 8");
    unsigned shift, width;
    Field(length, shift, width);
    uint8_t bytes[8] = {};
    uint64_t word = static_cast<uint64_t>(value);
    if (width < 64) {
        const uint64_t mask = ((uint64_t(1) << width) - 1) << shift;
        uint64_t old = 0;
        if (m_masked) {
            const std::vector<uint8_t>& current = m_reg.Read(this, false);
            old = LoadUnsigned(current.data(), current.size(), m_reg.Endianess());
        }
        word = (old & ~mask) | ((word << shift) & mask);
    }
    StoreUnsigned(word, bytes, length, m_reg.Endianess());
    m_intValid = false;
    m_reg.Write(this, bytes, length);
}

int64_t CIntRegNode::KindMin() {
    if (m_reg.Sign() == Unsigned) return 0;
    if (!m_reg.HasLiteralLength()) return INT64_MIN;
    unsigned shift, width;
    Field(static_cast<size_t>(m_reg.LiteralLength()), shift, width);
    return width >= 64 ? INT64_MIN : -(int64_t(1) << (width - 1));
}

int64_t CIntRegNode::KindMax() {
    if (!m_reg.HasLiteralLength()) return INT64_MAX;
    unsigned shift, width;
    Field(static_cast<size_t>(m_reg.LiteralLength()), shift, width);
    if (m_reg.Sign() == Signed) return width >= 64 ? INT64_MAX : (int64_t(1) << (width - 1)) - 1;
    return width >= 63 ? INT64_MAX : (int64_t(1) << width) - 1;
}

} // namespace detail
} // namespace GenApi
