#pragma once
// Chunk adapters feed the chunk data of an acquired buffer to the chunk ports of a node map
// (Port nodes with a ChunkID), so that chunk features read from the buffer.
// Attach a node map first, then a buffer; the buffer is not copied and must stay valid
// until DetachBuffer or the next AttachBuffer. Not thread-safe against concurrent attaches;
// feature reads lock the node map as usual.
#include <GenApi/INodeMap.h>
#include <cstddef>
#include <memory>

namespace GenApi {

// One chunk as a transport layer describes it.
struct SingleChunkData_t {
    uint64_t ChunkID;
    ptrdiff_t ChunkOffset; // from the start of the buffer
    size_t ChunkLength;
};

struct AttachStatistics_t {
    int NumChunkPorts = 0;
    int NumChunks = 0;
    int NumAttachedChunks = 0;
};

class CChunkAdapter {
public:
    virtual ~CChunkAdapter();
    // Throws when another map is attached; replaces nothing silently.
    virtual void AttachNodeMap(INodeMap* pNodeMap);
    virtual void DetachNodeMap();
    virtual bool CheckBufferLayout(const uint8_t* pBuffer, int64_t BufferLength) = 0;
    virtual void AttachBuffer(const uint8_t* pBuffer, int64_t BufferLength, AttachStatistics_t* pStatistics = nullptr) = 0;
    virtual void DetachBuffer();
    // Re-reads the chunks of a new buffer with the same layout.
    virtual void UpdateBuffer(const uint8_t* pBaseAddress);
    // Invalidates the chunk features so they are read again from the buffer.
    virtual void ClearCaches();

protected:
    explicit CChunkAdapter(INodeMap* pNodeMap, int64_t MaxChunkCacheSize);
    // Hands the chunks to the matching chunk ports; returns the number attached.
    int AttachChunks(const uint8_t* pBuffer, const SingleChunkData_t* pChunks, int64_t NumChunks, AttachStatistics_t* pStatistics);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Chunk layout given by the transport layer (GenTL DSGetBufferChunkData).
class CChunkAdapterGeneric : public CChunkAdapter {
public:
    explicit CChunkAdapterGeneric(INodeMap* pNodeMap = nullptr, int64_t MaxChunkCacheSize = -1);
    bool CheckBufferLayout(const uint8_t* pBuffer, int64_t BufferLength) override;
    // Parses the buffer as GigE Vision, and if that fails as USB3 Vision, chunk layout.
    void AttachBuffer(const uint8_t* pBuffer, int64_t BufferLength, AttachStatistics_t* pStatistics = nullptr) override;
    void AttachBuffer(const uint8_t* pBuffer, const SingleChunkData_t* pChunks, int64_t NumChunks,
                      AttachStatistics_t* pStatistics = nullptr);
};

// GigE Vision layout: from the end of the buffer, each chunk is followed by a big-endian
// 32-bit ChunkID and a big-endian 32-bit length.
class CChunkAdapterGEV : public CChunkAdapter {
public:
    explicit CChunkAdapterGEV(INodeMap* pNodeMap = nullptr, int64_t MaxChunkCacheSize = -1);
    bool CheckBufferLayout(const uint8_t* pBuffer, int64_t BufferLength) override;
    void AttachBuffer(const uint8_t* pBuffer, int64_t BufferLength, AttachStatistics_t* pStatistics = nullptr) override;
};

// USB3 Vision layout: as GigE Vision, with little-endian ChunkID and length.
class CChunkAdapterU3V : public CChunkAdapter {
public:
    explicit CChunkAdapterU3V(INodeMap* pNodeMap = nullptr, int64_t MaxChunkCacheSize = -1);
    bool CheckBufferLayout(const uint8_t* pBuffer, int64_t BufferLength) override;
    void AttachBuffer(const uint8_t* pBuffer, int64_t BufferLength, AttachStatistics_t* pStatistics = nullptr) override;
};

} // namespace GenApi
