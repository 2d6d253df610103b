#include "RegisterNode.h"

#include "BuildContext.h"
#include "ValueText.h"

#include <cstring>

namespace GenApi {
namespace detail {

void CRegisterNode::Configure(const pugi::xml_node& xml, CBuildContext& ctx) {
    CValueNode<IRegister>::Configure(xml, ctx);
    m_reg.Configure(this, xml, ctx);
}

void CRegisterNode::Set(const uint8_t* pBuffer, int64_t Length, bool) {
    CNodeMap::CScope scope(m_map);
    CheckWritable();
    const int64_t length = m_reg.Length(this);
    if (!pBuffer || Length < 0 || Length > length)
        GENAPI_THROW_NODE(OutOfRangeException, this, "buffer of " + std::to_string(Length) + " bytes for a register of " + std::to_string(length));
    m_reg.Write(this, pBuffer, static_cast<size_t>(Length));
}

void CRegisterNode::Get(uint8_t* pBuffer, int64_t Length, bool, bool IgnoreCache) {
    CNodeMap::CScope scope(m_map);
    CheckReadable();
    const std::vector<uint8_t>& bytes = m_reg.Read(this, IgnoreCache);
    if (!pBuffer || Length < 0 || static_cast<uint64_t>(Length) < bytes.size())
        GENAPI_THROW_NODE(OutOfRangeException, this, "buffer of " + std::to_string(Length) + " bytes for a register of " + std::to_string(bytes.size()));
    if (!bytes.empty()) std::memcpy(pBuffer, bytes.data(), bytes.size());
}

int64_t CRegisterNode::GetLength() {
    CNodeMap::CScope scope(m_map);
    return m_reg.Length(this);
}

int64_t CRegisterNode::GetAddress() {
    CNodeMap::CScope scope(m_map);
    return m_reg.Address(this);
}

gcstring CRegisterNode::ToText(bool, bool ignoreCache) {
    const std::vector<uint8_t>& bytes = m_reg.Read(this, ignoreCache);
    return "0x" + FormatHexBytes(bytes.data(), bytes.size());
}

void CRegisterNode::FromText(const gcstring& text, bool) {
    std::string bytes;
    if (!ParseHexBytes(text, bytes)) GENAPI_THROW_NODE(InvalidArgumentException, this, "'" + text + "' is no hexadecimal byte text");
    if (static_cast<int64_t>(bytes.size()) != m_reg.Length(this))
        GENAPI_THROW_NODE(OutOfRangeException, this, "text of " + std::to_string(bytes.size()) + " bytes for a register of " + std::to_string(m_reg.Length(this)));
    m_reg.Write(this, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

} // namespace detail
} // namespace GenApi
