#include "PortNode.h"

#include "BuildContext.h"
#include "NodeMap.h"

#include <cstdlib>
#include <cstring>

namespace GenApi {
namespace detail {

void CPortNode::Configure(const pugi::xml_node& xml, CBuildContext& ctx) {
    CNodeImpl::Configure(xml, ctx);
    if (const char* t = ctx.Child(xml, "ChunkID")) {
        m_isChunk = true;
        char* end = nullptr;
        m_chunkId = std::strtoull(t, &end, 16);
        if (end == t) ctx.Fail(this, std::string("ChunkID '") + t + "' is no hexadecimal number");
    }
    if (const char* t = ctx.Child(xml, "pChunkID")) {
        m_isChunk = true;
        ctx.Ref(this, &m_chunkIdNode, t, kRead);
    }
    if (!m_eventId.empty()) {
        char* end = nullptr;
        m_eventNumber = std::strtoull(m_eventId.c_str(), &end, 16);
    }
    ctx.Map().AddPort(this);
}

void CPortNode::Finish(CBuildContext&) {}

uint64_t CPortNode::ChunkId() { return m_chunkIdNode ? static_cast<uint64_t>(m_chunkIdNode->ReadInt(false)) : m_chunkId; }

EAccessMode CPortNode::KindAccess() {
    if (m_isChunk || IsEventPort()) return m_attached ? RO : NA;
    return m_port ? m_port->GetAccessMode() : NA;
}

void CPortNode::CheckSpan(int64_t address, int64_t length, size_t size) {
    if (address < 0 || length < 0 || static_cast<uint64_t>(address) > size || static_cast<uint64_t>(length) > size - static_cast<uint64_t>(address))
        GENAPI_THROW_NODE(OutOfRangeException, this, "access of " + std::to_string(length) + " bytes at " + std::to_string(address) +
                                                         " outside the " + std::to_string(size) + " bytes of data");
}

void CPortNode::ReadPort(void* buffer, int64_t address, int64_t length) {
    if (m_isChunk || IsEventPort()) {
        if (!m_attached) GENAPI_THROW_NODE(AccessException, this, "no chunk or event data attached");
        CheckSpan(address, length, m_dataLength);
        if (length) std::memcpy(buffer, m_data + address, static_cast<size_t>(length));
        return;
    }
    if (!m_port) GENAPI_THROW_NODE(AccessException, this, "port is not connected");
    m_port->Read(buffer, address, length);
}

void CPortNode::WritePort(const void* buffer, int64_t address, int64_t length) {
    if (m_isChunk || IsEventPort()) GENAPI_THROW_NODE(AccessException, this, "chunk and event data are read-only");
    if (!m_port) GENAPI_THROW_NODE(AccessException, this, "port is not connected");
    m_port->Write(buffer, address, length);
}

void CPortNode::Read(void* pBuffer, int64_t Address, int64_t Length) {
    CNodeMap::CScope scope(m_map);
    ReadPort(pBuffer, Address, Length);
}

void CPortNode::Write(const void* pBuffer, int64_t Address, int64_t Length) {
    CNodeMap::CScope scope(m_map);
    WritePort(pBuffer, Address, Length);
    m_map->Changed(this);
}

void CPortNode::AttachData(const uint8_t* data, size_t length) {
    m_data = data;
    m_dataLength = data ? length : 0;
    m_attached = data != nullptr;
    m_map->Changed(this);
}

void CPortNode::SetEventData(const uint8_t* data, size_t length) {
    m_eventData.assign(data, data + length);
    m_data = m_eventData.data();
    m_dataLength = length;
    m_attached = true;
    m_map->Changed(this);
}

} // namespace detail
} // namespace GenApi
