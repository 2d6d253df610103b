#pragma once
// A port over the whole 64-bit address space: unwritten bytes read as a fixed pattern of
// their address, written bytes read back. Stands in for a camera of unknown register map.
#include <GenApi/IPort.h>

#include <unordered_map>

class CPatternPort : public GenApi::IPort {
public:
    explicit CPatternPort(uint8_t seed = 0) : m_seed(seed) {}
    void Read(void* pBuffer, int64_t Address, int64_t Length) override {
        auto* out = static_cast<uint8_t*>(pBuffer);
        for (int64_t i = 0; i < Length; ++i) {
            const uint64_t a = static_cast<uint64_t>(Address + i);
            auto it = m_written.find(a);
            out[i] = it != m_written.end() ? it->second : Pattern(a);
        }
    }
    void Write(const void* pBuffer, int64_t Address, int64_t Length) override {
        const auto* in = static_cast<const uint8_t*>(pBuffer);
        for (int64_t i = 0; i < Length; ++i) m_written[static_cast<uint64_t>(Address + i)] = in[i];
    }
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }

private:
    uint8_t Pattern(uint64_t a) const { return m_seed ? static_cast<uint8_t>((a * 131 + m_seed) >> 3) : 0; }
    uint8_t m_seed;
    std::unordered_map<uint64_t, uint8_t> m_written;
};
