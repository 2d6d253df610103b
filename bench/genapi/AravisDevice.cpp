#include "AravisDevice.h"

#include "RegisterSpace.h"

#include <arv.h>

namespace {

struct MemoryDevice {
    ArvDevice parent;
};
struct MemoryDeviceClass {
    ArvDeviceClass parent_class;
};

G_DEFINE_TYPE(MemoryDevice, memory_device, ARV_TYPE_DEVICE)

gboolean ReadMemory(ArvDevice*, guint64 address, guint32 size, void* buffer, GError**) {
    RegisterSpace::Instance().Read(buffer, address, size);
    return TRUE;
}

gboolean WriteMemory(ArvDevice*, guint64 address, guint32 size, void* buffer, GError**) {
    RegisterSpace::Instance().Write(buffer, address, size);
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

ArvDevice* NewAravisMemoryDevice() {
    return ARV_DEVICE(g_object_new(memory_device_get_type(), nullptr));
}
