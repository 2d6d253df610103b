#include "AravisDevice.h"

#include <arv.h>

namespace {

struct MemoryDevice {
    ArvDevice parent;
    IDeviceMemory* memory;
};
struct MemoryDeviceClass {
    ArvDeviceClass parent_class;
};

G_DEFINE_TYPE(MemoryDevice, memory_device, ARV_TYPE_DEVICE)

IDeviceMemory& MemoryOf(ArvDevice* device) { return *reinterpret_cast<MemoryDevice*>(device)->memory; }

gboolean ReadMemory(ArvDevice* device, guint64 address, guint32 size, void* buffer, GError**) {
    MemoryOf(device).Read(buffer, address, size);
    return TRUE;
}

gboolean WriteMemory(ArvDevice* device, guint64 address, guint32 size, void* buffer, GError**) {
    MemoryOf(device).Write(buffer, address, size);
    return TRUE;
}

gboolean ReadRegister(ArvDevice* device, guint64 address, guint32* value, GError** error) {
    return ReadMemory(device, address, 4, value, error);
}

gboolean WriteRegister(ArvDevice* device, guint64 address, guint32 value, GError** error) {
    return WriteMemory(device, address, 4, &value, error);
}

void memory_device_init(MemoryDevice*) {}

void memory_device_class_init(MemoryDeviceClass* klass) {
    ArvDeviceClass* device = ARV_DEVICE_CLASS(klass);
    device->read_memory = ReadMemory;
    device->write_memory = WriteMemory;
    device->read_register = ReadRegister;
    device->write_register = WriteRegister;
}

} // namespace

ArvDevice* NewAravisMemoryDevice(IDeviceMemory& memory) {
    auto* device = reinterpret_cast<MemoryDevice*>(g_object_new(memory_device_get_type(), nullptr));
    device->memory = &memory;
    return ARV_DEVICE(device);
}
