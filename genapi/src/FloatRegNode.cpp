#include "FloatRegNode.h"

#include "BuildContext.h"

#include <cstring>

namespace GenApi {
namespace detail {

void CFloatRegNode::Configure(const pugi::xml_node& xml, CBuildContext& ctx) {
    CFloatBase::Configure(xml, ctx);
    m_reg.Configure(this, xml, ctx);
}

void CFloatRegNode::Finish(CBuildContext& ctx) {
    m_reg.Finish(this, ctx);
    if (m_reg.HasLiteralLength() && m_reg.LiteralLength() != 4 && m_reg.LiteralLength() != 8)
        ctx.Fail(this, "float register length " + std::to_string(m_reg.LiteralLength()) + " is not 4 or 8");
}

double CFloatRegNode::ReadFloat(bool ignoreCache) {
    const std::vector<uint8_t>& bytes = m_reg.Read(this, ignoreCache);
    const uint64_t bits = LoadUnsigned(bytes.data(), bytes.size(), m_reg.Endianess());
    if (bytes.size() == 4) {
        const uint32_t b32 = static_cast<uint32_t>(bits);
        float f;
        std::memcpy(&f, &b32, 4);
        return f;
    }
    if (bytes.size() == 8) {
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    GENAPI_THROW_NODE(OutOfRangeException, this, "float register length is not 4 or 8");
}

void CFloatRegNode::WriteFloat(double value, bool) {
    const int64_t length = m_reg.Length(this);
    uint8_t bytes[8];
    if (length == 4) {
        const float f = static_cast<float>(value);
        uint32_t b32;
        std::memcpy(&b32, &f, 4);
        StoreUnsigned(b32, bytes, 4, m_reg.Endianess());
    } else if (length == 8) {
        uint64_t b64;
        std::memcpy(&b64, &value, 8);
        StoreUnsigned(b64, bytes, 8, m_reg.Endianess());
    } else {
        GENAPI_THROW_NODE(OutOfRangeException, this, "float register length is not 4 or 8");
    }
    m_reg.Write(this, bytes, static_cast<size_t>(length));
}

} // namespace detail
} // namespace GenApi
