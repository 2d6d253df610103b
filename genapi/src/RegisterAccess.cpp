#include "RegisterAccess.h"

#include "BuildContext.h"
#include "NodeMap.h"
#include "PortNode.h"

#include <cstring>

namespace GenApi {
namespace detail {

uint64_t LoadUnsigned(const uint8_t* data, size_t length, EEndianess endian) {
    uint64_t v = 0;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = endian == BigEndian ? data[i] : data[length - 1 - i];
        v = (v << 8) | b;
    }
    return v;
}

void StoreUnsigned(uint64_t value, uint8_t* data, size_t length, EEndianess endian) {
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = static_cast<uint8_t>(value >> (8 * i));
        if (endian == BigEndian) data[length - 1 - i] = b;
        else data[i] = b;
    }
}

void CRegisterAccess::Configure(CNodeImpl* owner, const pugi::xml_node& xml, CBuildContext& ctx) {
    for (pugi::xml_node c = ctx.First(xml, "Address"); c; c = ctx.Next(c))
        m_addresses.push_back(ctx.ParseInt(owner, "Address", c.child_value()));
    for (pugi::xml_node c = ctx.First(xml, "pAddress"); c; c = ctx.Next(c))
        ctx.RefList(owner, &m_addressNodes, c.child_value(), kRead);
    // An address node written inside the register (the loader built it) is one more term,
    // read and invalidating like a pAddress node.
    for (pugi::xml_node c = ctx.First(xml, "IntSwissKnife"); c; c = ctx.Next(c))
        ctx.RefList(owner, &m_addressNodes, ctx.Attribute(c, "Name").value(), kRead);
    // Configure may run twice (StructReg, then StructEntry): entries are appended.
    for (pugi::xml_node c = ctx.First(xml, "pIndex"); c; c = ctx.Next(c)) {
        m_indexes.emplace_back();
        Indexed& x = m_indexes.back();
        ctx.Ref(owner, &x.index, c.child_value(), kRead);
        if (pugi::xml_attribute a = ctx.Attribute(c, "Offset")) {
            x.offset.present = true;
            x.offset.i = ctx.ParseInt(owner, "Offset", a.value());
        } else if (pugi::xml_attribute p = ctx.Attribute(c, "pOffset")) {
            x.offset.present = true;
            ctx.Ref(owner, &x.offset.node, p.value(), kRead);
        } else {
            x.offset.i = 1;
        }
    }
    ctx.NumberProp(owner, xml, "Length", "pLength", m_length, false, EAspect::Value, EAspect::Value);
    if (const char* t = ctx.Child(xml, "AccessMode")) m_access = ctx.ParseAccess(owner, "AccessMode", t);
    if (const char* t = ctx.Child(xml, "Cachable"))
        m_caching = static_cast<ECachingMode>(ctx.ParseEnum(owner, "Cachable", t, {"NoCache", "WriteThrough", "WriteAround"}));
    if (const char* t = ctx.Child(xml, "Endianess"))
        m_endian = static_cast<EEndianess>(ctx.ParseEnum(owner, "Endianess", t, {"BigEndian", "LittleEndian"}));
    if (const char* t = ctx.Child(xml, "Sign"))
        m_sign = static_cast<ESign>(ctx.ParseEnum(owner, "Sign", t, {"Signed", "Unsigned"}));
    if (const char* t = ctx.Child(xml, "pPort")) ctx.Ref(owner, &m_portRef, t, kRead);
}

void CRegisterAccess::Finish(CNodeImpl* owner, CBuildContext& ctx) {
    if (!m_portRef) ctx.Fail(owner, "register without pPort");
    m_port = dynamic_cast<CPortNode*>(m_portRef);
    if (!m_port) ctx.Fail(owner, "pPort '" + m_portRef->Name() + "' is no Port node");
    if (!m_length.present) ctx.Fail(owner, "register without Length or pLength");
    if (HasLiteralLength() && (m_length.i < 0 || m_length.i > kMaxLength))
        ctx.Fail(owner, "register length " + std::to_string(m_length.i) + " out of range");
    if (m_caching == NoCache) owner->m_cachable = false;
}

int64_t CRegisterAccess::Address(CNodeImpl*) const {
    uint64_t a = 0;
    for (int64_t v : m_addresses) a += static_cast<uint64_t>(v);
    for (CNodeImpl* n : m_addressNodes) a += static_cast<uint64_t>(n->ReadInt(false));
    for (const Indexed& x : m_indexes) a += static_cast<uint64_t>(x.index->ReadInt(false)) * static_cast<uint64_t>(x.offset.GetInt());
    return static_cast<int64_t>(a);
}

int64_t CRegisterAccess::Length(CNodeImpl* owner) const {
    const int64_t length = m_length.GetInt();
    if (length < 0 || length > kMaxLength)
        GENAPI_THROW_NODE(OutOfRangeException, owner, "register length " + std::to_string(length) + " out of range");
    return length;
}

EAccessMode CRegisterAccess::Access() const { return Combine(m_access, m_port->Access()); }

const std::vector<uint8_t>& CRegisterAccess::Read(CNodeImpl* owner, bool ignoreCache) {
    if (!ignoreCache && owner->m_valueValid) return m_cache;
    const int64_t length = Length(owner);
    const int64_t address = Address(owner);
    owner->m_valueValid = false;
    m_cache.resize(static_cast<size_t>(length));
    if (length > 0) m_port->ReadPort(m_cache.data(), address, length);
    owner->m_valueValid = owner->m_cachable;
    return m_cache;
}

void CRegisterAccess::Write(CNodeImpl* owner, const uint8_t* data, size_t length) {
    const int64_t address = Address(owner);
    if (length > 0) m_port->WritePort(data, address, static_cast<int64_t>(length));
    owner->Map()->Changed(owner);
    if (m_caching == WriteThrough && owner->m_cachable && static_cast<int64_t>(length) == Length(owner)) {
        m_cache.assign(data, data + length);
        owner->m_valueValid = true;
    }
}

} // namespace detail
} // namespace GenApi
