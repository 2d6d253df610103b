#pragma once
// A minimal aravis device whose registers are memory the caller gives, and the port of the
// node-map engine over the same memory, so that both engines read the same bytes.
#include <GenApi/IPort.h>

#include <cstddef>
#include <cstdint>

typedef struct _ArvDevice ArvDevice;

class IDeviceMemory {
public:
    virtual ~IDeviceMemory() = default;
    virtual void Read(void* out, uint64_t address, size_t length) = 0;
    virtual void Write(const void* in, uint64_t address, size_t length) = 0;
};

// A new reference; release it with g_object_unref. The memory must outlive it.
ArvDevice* NewAravisMemoryDevice(IDeviceMemory& memory);

class CDeviceMemoryPort : public GenApi::IPort {
public:
    explicit CDeviceMemoryPort(IDeviceMemory& memory) : m_memory(memory) {}
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override {
        m_memory.Read(buffer, static_cast<uint64_t>(address), static_cast<size_t>(length));
    }
    void Write(const void* buffer, int64_t address, int64_t length) override {
        m_memory.Write(buffer, static_cast<uint64_t>(address), static_cast<size_t>(length));
    }

private:
    IDeviceMemory& m_memory;
};
