// Chunk data of acquired buffers and event messages reach the features behind their ports.
#include "Fixture.h"

#include <gtest/gtest.h>

using namespace GenApi;

namespace {

const char* const kChunks = R"(
<Port Name="ChunkPort"><ChunkID>A1</ChunkID></Port>
<IntReg Name="ChunkCounter"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>ChunkPort</pPort><Cachable>NoCache</Cachable><Endianess>BigEndian</Endianess></IntReg>
<Port Name="EventPort"><EventID>9001</EventID></Port>
<IntReg Name="EventStamp"><Address>4</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>EventPort</pPort></IntReg>
)";

void PutBE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void PutLE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Image chunk (id 1, 8 bytes) then counter chunk (id 0xA1, 4 bytes), each with its trailer.
std::vector<uint8_t> Buffer(bool big, uint32_t counter) {
    std::vector<uint8_t> b(8 + 8 + 4 + 8, 0);
    auto put = big ? PutBE32 : PutLE32;
    put(b, 8, 1);
    put(b, 12, 8);
    PutBE32(b, 16, counter);  // the chunk's own data follows its register's byte order
    put(b, 20, 0xA1);
    put(b, 24, 4);
    return b;
}

TEST(ChunkAdapter, GevAndU3vLayoutsFeedTheChunkPort) {
    CFixture f(kChunks);
    IInteger* counter = f.Get<IInteger>("ChunkCounter");
    EXPECT_EQ(counter->GetAccessMode(), NA);
    for (bool big : {true, false}) {
        std::vector<uint8_t> buffer = Buffer(big, big ? 42 : 43);
        std::unique_ptr<CChunkAdapter> adapter;
        if (big) adapter = std::make_unique<CChunkAdapterGEV>(f.map._Ptr());
        else adapter = std::make_unique<CChunkAdapterU3V>(f.map._Ptr());
        EXPECT_TRUE(adapter->CheckBufferLayout(buffer.data(), static_cast<int64_t>(buffer.size())));
        AttachStatistics_t stats;
        adapter->AttachBuffer(buffer.data(), static_cast<int64_t>(buffer.size()), &stats);
        EXPECT_EQ(stats.NumChunks, 2);
        EXPECT_EQ(stats.NumAttachedChunks, 1);
        EXPECT_EQ(counter->GetValue(), big ? 42 : 43);
        adapter->DetachBuffer();
        EXPECT_THROW(counter->GetValue(), AccessException);
        adapter->DetachNodeMap();
    }
}

TEST(ChunkAdapter, GenericTakesTheLayoutFromTheTransportLayer) {
    CFixture f(kChunks);
    CChunkAdapterGeneric adapter;
    adapter.AttachNodeMap(f.map._Ptr());
    const uint8_t data[8] = {0, 0, 0, 0, 0, 0, 1, 0};
    SingleChunkData_t chunk{0xA1, 4, 4};
    adapter.AttachBuffer(data, &chunk, 1);
    EXPECT_EQ(f.Get<IInteger>("ChunkCounter")->GetValue(), 256);
    chunk.ChunkLength = 2;  // shorter than the register: refused, not read beyond
    adapter.AttachBuffer(data, &chunk, 1);
    EXPECT_THROW(f.Get<IInteger>("ChunkCounter")->GetValue(), OutOfRangeException);
    std::vector<uint8_t> junk(5, 0xFF);
    EXPECT_FALSE(adapter.CheckBufferLayout(junk.data(), 5));
    EXPECT_THROW(adapter.AttachBuffer(junk.data(), 5), InvalidArgumentException);
}

TEST(EventAdapter, DeliversToPortsOfTheMatchingEventId) {
    CFixture f(kChunks);
    int fired = 0;
    Register(f.Get<INode>("EventStamp"), [&](INode*) { ++fired; });
    CEventAdapterGeneric adapter(f.map._Ptr());
    const uint8_t payload[8] = {0, 0, 0, 0, 0x10, 0, 0, 0};
    adapter.DeliverMessage(payload, 8, 0x1234);  // another event: ignored
    EXPECT_EQ(fired, 0);
    adapter.DeliverMessage(payload, 8, 0x9001);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(f.Get<IInteger>("EventStamp")->GetValue(), 0x10);
    adapter.DeliverMessage(payload, 8, gcstring("0x9001"));
    EXPECT_EQ(fired, 2);
    adapter.DeliverMessage(payload, 2, 0x9001);
    EXPECT_THROW(f.Get<IInteger>("EventStamp")->GetValue(), OutOfRangeException);
}

} // namespace
