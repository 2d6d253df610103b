#pragma once
// Port: the register space behind register nodes. A port is connected to the transport
// layer's IPort, or it is a chunk port (ChunkID) reading an attached buffer, or an event
// port (EventID) reading the last delivered event payload.
#include <GenApi/IPort.h>
#include "Node.h"

namespace GenApi {
namespace detail {

class CPortNode : public CNodeImpl, public IPort {
public:
    void Configure(const pugi::xml_node& xml, CBuildContext& ctx) override;
    void Finish(CBuildContext& ctx) override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIPort; }

    // ---- IPort (locks) ----
    void Read(void* pBuffer, int64_t Address, int64_t Length) override;
    void Write(const void* pBuffer, int64_t Address, int64_t Length) override;

    // ---- internal, lock held ----
    void ReadPort(void* buffer, int64_t address, int64_t length);
    void WritePort(const void* buffer, int64_t address, int64_t length);
    void SetPort(IPort* port) { m_port = port; }
    bool IsChunkPort() const { return m_isChunk; }
    bool IsEventPort() const { return !m_eventId.empty(); }
    // The chunk ID (from ChunkID or pChunkID) or the event ID.
    uint64_t ChunkId();
    uint64_t EventId() const { return m_eventNumber; }
    // Chunk or event data; null detaches. The data is not copied for chunks.
    void AttachData(const uint8_t* data, size_t length);
    void SetEventData(const uint8_t* data, size_t length);

protected:
    EAccessMode KindAccess() override;

private:
    void CheckSpan(int64_t address, int64_t length, size_t size);

    IPort* m_port = nullptr;
    bool m_isChunk = false;
    uint64_t m_chunkId = 0;
    CNodeImpl* m_chunkIdNode = nullptr;
    uint64_t m_eventNumber = 0;
    const uint8_t* m_data = nullptr;
    size_t m_dataLength = 0;
    bool m_attached = false;
    std::vector<uint8_t> m_eventData;
};

} // namespace detail
} // namespace GenApi
