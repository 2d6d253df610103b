#include <GenApi/ChunkAdapter.h>

#include "NodeMap.h"
#include "PortNode.h"

namespace GenApi {

struct CChunkAdapter::Impl {
    detail::CNodeMap* map = nullptr;
    std::vector<detail::CPortNode*> ports;
    const uint8_t* buffer = nullptr;
    std::vector<SingleChunkData_t> layout;
};

namespace {

detail::CNodeMap* EngineMap(INodeMap* map) {
    auto* m = dynamic_cast<detail::CNodeMap*>(map);
    if (map && !m) GENAPI_THROW(InvalidArgumentException, "the node map was not built by this engine");
    return m;
}

uint32_t Load32(const uint8_t* p, bool big) {
    return big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
               : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}

// Walks the trailers from the buffer's end; true when they cover the buffer exactly.
bool ParseTrailers(const uint8_t* buffer, int64_t length, bool big, std::vector<SingleChunkData_t>& chunks) {
    chunks.clear();
    if (!buffer || length <= 0) return false;
    uint64_t pos = static_cast<uint64_t>(length);
    while (pos >= 8) {
        const uint32_t id = Load32(buffer + pos - 8, big);
        const uint32_t size = Load32(buffer + pos - 4, big);
        if (size > pos - 8) return false;
        pos -= 8 + uint64_t(size);
        chunks.push_back({id, static_cast<ptrdiff_t>(pos), size});
        if (chunks.size() > 65536) return false;
    }
    return pos == 0;
}

} // namespace

CChunkAdapter::CChunkAdapter(INodeMap* pNodeMap, int64_t) : m_impl(std::make_unique<Impl>()) {
    if (pNodeMap) AttachNodeMap(pNodeMap);
}

CChunkAdapter::~CChunkAdapter() = default;

void CChunkAdapter::AttachNodeMap(INodeMap* pNodeMap) {
    detail::CNodeMap* map = EngineMap(pNodeMap);
    if (m_impl->map && m_impl->map != map) GENAPI_THROW(LogicalErrorException, "another node map is attached to the chunk adapter");
    m_impl->map = map;
    m_impl->ports.clear();
    if (!map) return;
    for (detail::CPortNode* p : map->Ports())
        if (p->IsChunkPort()) m_impl->ports.push_back(p);
}

void CChunkAdapter::DetachNodeMap() {
    DetachBuffer();
    m_impl->map = nullptr;
    m_impl->ports.clear();
}

void CChunkAdapter::DetachBuffer() {
    if (m_impl->map) {
        detail::CNodeMap::CScope scope(m_impl->map);
        for (detail::CPortNode* p : m_impl->ports) p->AttachData(nullptr, 0);
    }
    m_impl->buffer = nullptr;
    m_impl->layout.clear();
}

int CChunkAdapter::AttachChunks(const uint8_t* pBuffer, const SingleChunkData_t* pChunks, int64_t NumChunks,
                                AttachStatistics_t* pStatistics) {
    if (!m_impl->map) GENAPI_THROW(LogicalErrorException, "no node map is attached to the chunk adapter");
    if (!pBuffer || NumChunks < 0 || (NumChunks > 0 && !pChunks)) GENAPI_THROW(InvalidArgumentException, "invalid chunk buffer");
    m_impl->buffer = pBuffer;
    m_impl->layout.assign(pChunks, pChunks + NumChunks);
    int attached = 0;
    detail::CNodeMap::CScope scope(m_impl->map);
    for (detail::CPortNode* p : m_impl->ports) {
        const SingleChunkData_t* match = nullptr;
        try {
            const uint64_t id = p->ChunkId();
            for (const SingleChunkData_t& c : m_impl->layout)
                if (c.ChunkID == id) match = &c;
        } catch (const GenericException&) {
        }
        if (match && match->ChunkOffset >= 0) {
            p->AttachData(pBuffer + match->ChunkOffset, match->ChunkLength);
            ++attached;
        } else {
            p->AttachData(nullptr, 0);
        }
    }
    if (pStatistics) {
        pStatistics->NumChunkPorts = static_cast<int>(m_impl->ports.size());
        pStatistics->NumChunks = static_cast<int>(NumChunks);
        pStatistics->NumAttachedChunks = attached;
    }
    return attached;
}

void CChunkAdapter::UpdateBuffer(const uint8_t* pBaseAddress) {
    std::vector<SingleChunkData_t> layout = m_impl->layout;
    AttachChunks(pBaseAddress, layout.data(), static_cast<int64_t>(layout.size()), nullptr);
}

void CChunkAdapter::ClearCaches() {
    if (!m_impl->map) return;
    detail::CNodeMap::CScope scope(m_impl->map);
    for (detail::CPortNode* p : m_impl->ports) m_impl->map->Changed(p);
}

CChunkAdapterGeneric::CChunkAdapterGeneric(INodeMap* pNodeMap, int64_t MaxChunkCacheSize) : CChunkAdapter(pNodeMap, MaxChunkCacheSize) {}

bool CChunkAdapterGeneric::CheckBufferLayout(const uint8_t* pBuffer, int64_t BufferLength) {
    std::vector<SingleChunkData_t> chunks;
    return ParseTrailers(pBuffer, BufferLength, true, chunks) || ParseTrailers(pBuffer, BufferLength, false, chunks);
}

void CChunkAdapterGeneric::AttachBuffer(const uint8_t* pBuffer, int64_t BufferLength, AttachStatistics_t* pStatistics) {
    std::vector<SingleChunkData_t> chunks;
    if (!ParseTrailers(pBuffer, BufferLength, true, chunks) && !ParseTrailers(pBuffer, BufferLength, false, chunks))
        GENAPI_THROW(InvalidArgumentException, "the buffer has no valid chunk layout");
    AttachChunks(pBuffer, chunks.data(), static_cast<int64_t>(chunks.size()), pStatistics);
}

void CChunkAdapterGeneric::AttachBuffer(const uint8_t* pBuffer, const SingleChunkData_t* pChunks, int64_t NumChunks,
                                        AttachStatistics_t* pStatistics) {
    AttachChunks(pBuffer, pChunks, NumChunks, pStatistics);
}

CChunkAdapterGEV::CChunkAdapterGEV(INodeMap* pNodeMap, int64_t MaxChunkCacheSize) : CChunkAdapter(pNodeMap, MaxChunkCacheSize) {}

bool CChunkAdapterGEV::CheckBufferLayout(const uint8_t* pBuffer, int64_t BufferLength) {
    std::vector<SingleChunkData_t> chunks;
    return ParseTrailers(pBuffer, BufferLength, true, chunks);
}

void CChunkAdapterGEV::AttachBuffer(const uint8_t* pBuffer, int64_t BufferLength, AttachStatistics_t* pStatistics) {
    std::vector<SingleChunkData_t> chunks;
    if (!ParseTrailers(pBuffer, BufferLength, true, chunks)) GENAPI_THROW(InvalidArgumentException, "the buffer has no valid GigE Vision chunk layout");
    AttachChunks(pBuffer, chunks.data(), static_cast<int64_t>(chunks.size()), pStatistics);
}

CChunkAdapterU3V::CChunkAdapterU3V(INodeMap* pNodeMap, int64_t MaxChunkCacheSize) : CChunkAdapter(pNodeMap, MaxChunkCacheSize) {}

bool CChunkAdapterU3V::CheckBufferLayout(const uint8_t* pBuffer, int64_t BufferLength) {
    std::vector<SingleChunkData_t> chunks;
    return ParseTrailers(pBuffer, BufferLength, false, chunks);
}

void CChunkAdapterU3V::AttachBuffer(const uint8_t* pBuffer, int64_t BufferLength, AttachStatistics_t* pStatistics) {
    std::vector<SingleChunkData_t> chunks;
    if (!ParseTrailers(pBuffer, BufferLength, false, chunks)) GENAPI_THROW(InvalidArgumentException, "the buffer has no valid USB3 Vision chunk layout");
    AttachChunks(pBuffer, chunks.data(), static_cast<int64_t>(chunks.size()), pStatistics);
}

} // namespace GenApi
