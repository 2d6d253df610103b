#pragma once
// The register space both engines read in the benchmark: one 1 MiB window repeated over the
// whole address range, so every address of a description file lands somewhere.
#include "AravisDevice.h"

#include <cstring>

class RegisterSpace : public IDeviceMemory {
public:
    static RegisterSpace& Instance() {
        static RegisterSpace space;
        return space;
    }
    void Read(void* out, uint64_t address, size_t length) override {
        auto* dst = static_cast<uint8_t*>(out);
        for (size_t done = 0; done < length;) {
            size_t at = (address + done) & kMask, n = Chunk(at, length - done);
            std::memcpy(dst + done, m_bytes + at, n);
            done += n;
        }
    }
    void Write(const void* in, uint64_t address, size_t length) override {
        auto* src = static_cast<const uint8_t*>(in);
        for (size_t done = 0; done < length;) {
            size_t at = (address + done) & kMask, n = Chunk(at, length - done);
            std::memcpy(m_bytes + at, src + done, n);
            done += n;
        }
    }
    // Stores a 32-bit big-endian value.
    void SetBig32(uint64_t address, uint32_t v) {
        uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        Write(b, address, 4);
    }

private:
    static constexpr size_t kSize = size_t(1) << 20;
    static constexpr size_t kMask = kSize - 1;
    static size_t Chunk(size_t at, size_t left) { return left < kSize - at ? left : kSize - at; }
    RegisterSpace() = default;
    uint8_t m_bytes[kSize] = {};
};
