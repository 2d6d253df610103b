#pragma once
// A register-backed port stand-in: a flat memory with a fill pattern, counting accesses.
#include <GenApi/IPort.h>
#include <GenICam/GCException.h>

#include <cstring>
#include <vector>

class CMemoryPort : public GenApi::IPort {
public:
    explicit CMemoryPort(size_t size = 0x10000, uint8_t fill = 0) : m_memory(size, fill) {}

    void Read(void* pBuffer, int64_t Address, int64_t Length) override {
        ++reads;
        Check(Address, Length);
        std::memcpy(pBuffer, m_memory.data() + Address, static_cast<size_t>(Length));
    }
    void Write(const void* pBuffer, int64_t Address, int64_t Length) override {
        ++writes;
        Check(Address, Length);
        std::memcpy(m_memory.data() + Address, pBuffer, static_cast<size_t>(Length));
    }
    GenApi::EAccessMode GetAccessMode() const override { return mode; }

    // Little-endian helpers for tests.
    void Put32(int64_t address, uint32_t v) { std::memcpy(&m_memory[address], &v, 4); }
    uint32_t Get32(int64_t address) const { uint32_t v; std::memcpy(&v, &m_memory[address], 4); return v; }
    void PutBE32(int64_t address, uint32_t v) {
        for (int i = 0; i < 4; ++i) m_memory[address + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    uint32_t GetBE32(int64_t address) const {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | m_memory[address + i];
        return v;
    }
    uint8_t* Data() { return m_memory.data(); }

    GenApi::EAccessMode mode = GenApi::RW;
    int reads = 0, writes = 0;

private:
    void Check(int64_t address, int64_t length) const {
        if (address < 0 || length < 0 || static_cast<uint64_t>(address) + static_cast<uint64_t>(length) > m_memory.size())
            throw GenICam::OutOfRangeException("memory port: access outside memory", __FILE__, __LINE__);
    }
    std::vector<uint8_t> m_memory;
};
