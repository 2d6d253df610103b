// Register reads and writes through the ports, addressed by the names of the description.
#include "DescriptionReader.h"

namespace simtest {
namespace {

class Registers : public OpenedProducer {
 protected:
  void SetUp() override {
    OpenedProducer::SetUp();
    iface = openInterface("GEV-IF0");
    dev = openDevice(iface, "GEV-DEV0");
    ASSERT_EQ(p.DevGetPort(dev, &remote), GC_ERR_SUCCESS);
    camera = std::make_unique<NodeView>(fetchDescription(p, remote));
    nic = std::make_unique<NodeView>(fetchDescription(p, iface));
  }
  uint32_t get(PORT_HANDLE port, const NodeView& v, const char* f) { return readU32(port, v.reg(f).address); }
  GC_ERROR set(PORT_HANDLE port, const NodeView& v, const char* f, uint32_t x) { return writeU32(port, v.reg(f).address, x); }
  std::string text(PORT_HANDLE port, const NodeView& v, const char* f) {
    const Register r = v.reg(f);
    std::vector<char> buf(r.length + 1);
    size_t size = r.length;
    EXPECT_EQ(p.GCReadPort(port, r.address, buf.data(), &size), GC_ERR_SUCCESS);
    return buf.data();
  }
  IF_HANDLE iface = nullptr;
  DEV_HANDLE dev = nullptr;
  PORT_HANDLE remote = nullptr;
  std::unique_ptr<NodeView> camera, nic;
};

TEST_F(Registers, GeometryDrivesThePayloadSize) {
  EXPECT_EQ(get(remote, *camera, "Width"), 640u);
  EXPECT_EQ(get(remote, *camera, "Height"), 480u);
  EXPECT_EQ(get(remote, *camera, "PayloadSize"), 640u * 480u);
  ASSERT_EQ(set(remote, *camera, "Width", 320), GC_ERR_SUCCESS);
  ASSERT_EQ(set(remote, *camera, "PixelFormat", 0x01100007), GC_ERR_SUCCESS);  // Mono16
  EXPECT_EQ(get(remote, *camera, "PayloadSize"), 320u * 480u * 2u);
}

TEST_F(Registers, RefusedWritesAnswerTheStandardStatus) {
  struct Row {
    const char* feature;
    uint32_t value;
    GC_ERROR status;
  };
  const Row rows[] = {{"Width", 321, GC_ERR_INVALID_PARAMETER},          // not a multiple of the increment
                      {"Width", 4096, GC_ERR_INVALID_PARAMETER},         // beyond the sensor
                      {"PixelFormat", 0x12345678, GC_ERR_INVALID_PARAMETER},  // no such entry
                      {"PayloadSize", 1, GC_ERR_ACCESS_DENIED},          // read-only
                      {"SensorWidth", 1, GC_ERR_ACCESS_DENIED}};
  for (const Row& r : rows) EXPECT_EQ(set(remote, *camera, r.feature, r.value), r.status) << r.feature;
  uint32_t v = 0;
  size_t size = sizeof v;
  EXPECT_EQ(p.GCReadPort(remote, 0x7FFF0000, &v, &size), GC_ERR_INVALID_ADDRESS);
}

TEST_F(Registers, TransportLockRefusesGeometryChanges) {
  ASSERT_EQ(set(remote, *camera, "TLParamsLocked", 1), GC_ERR_SUCCESS);
  EXPECT_EQ(set(remote, *camera, "Width", 320), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(set(remote, *camera, "Gain", 0), GC_ERR_SUCCESS);  // not locked
  ASSERT_EQ(set(remote, *camera, "TLParamsLocked", 0), GC_ERR_SUCCESS);
  EXPECT_EQ(set(remote, *camera, "Width", 320), GC_ERR_SUCCESS);
}

TEST_F(Registers, FloatAndStringRegisters) {
  const Register exposure = camera->reg("ExposureTime");
  ASSERT_EQ(exposure.length, 8u);
  double d = 2500.0;
  size_t size = sizeof d;
  ASSERT_EQ(p.GCWritePort(remote, exposure.address, &d, &size), GC_ERR_SUCCESS);
  d = 0;
  ASSERT_EQ(p.GCReadPort(remote, exposure.address, &d, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(d, 2500.0);
  // The user ID written to the camera shows in the interface's list and the device info.
  const Register user = camera->reg("DeviceUserID");
  char name[64] = "Renamed";
  size = sizeof name;
  ASSERT_EQ(p.GCWritePort(remote, user.address, name, &size), GC_ERR_SUCCESS);
  ASSERT_EQ(set(iface, *nic, "DeviceSelector", 0), GC_ERR_SUCCESS);
  EXPECT_EQ(text(iface, *nic, "DeviceUserID"), "Renamed");
  const Info info = query([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.DevGetInfo(dev, DEVICE_INFO_USER_DEFINED_NAME, t, b, s); });
  EXPECT_EQ(info.text(), "Renamed");
}

TEST_F(Registers, DeviceSelectorWalksTheInterfaceList) {
  EXPECT_EQ(get(iface, *nic, "SimDeviceSelectorMax"), 1u);
  const char* ids[] = {"GEV-DEV0", "GEV-DEV1"};
  const uint32_t ips[] = {0xC0A80A0B, 0xC0A80A0C};  // 192.168.10.11 and .12
  for (uint32_t i = 0; i < 2; ++i) {
    ASSERT_EQ(set(iface, *nic, "DeviceSelector", i), GC_ERR_SUCCESS);
    EXPECT_EQ(text(iface, *nic, "DeviceID"), ids[i]);
    EXPECT_EQ(get(iface, *nic, "GevDeviceIPAddress"), ips[i]);
  }
  uint64_t mac = 0;
  size_t size = sizeof mac;
  ASSERT_EQ(p.GCReadPort(iface, nic->reg("GevDeviceMACAddress").address, &mac, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(mac, 0x001A2B000002u);
  EXPECT_EQ(set(iface, *nic, "DeviceSelector", 2), GC_ERR_SUCCESS);
  EXPECT_EQ(text(iface, *nic, "DeviceID"), "");  // beyond the list: nothing selected
}

TEST_F(Registers, UserSetsSaveAndLoad) {
  ASSERT_EQ(set(remote, *camera, "UserSetSelector", 1), GC_ERR_SUCCESS);
  ASSERT_EQ(set(remote, *camera, "Width", 256), GC_ERR_SUCCESS);
  ASSERT_EQ(set(remote, *camera, "UserSetSave", 1), GC_ERR_SUCCESS);
  ASSERT_EQ(set(remote, *camera, "UserSetSelector", 0), GC_ERR_SUCCESS);
  ASSERT_EQ(set(remote, *camera, "UserSetLoad", 1), GC_ERR_SUCCESS);
  EXPECT_EQ(get(remote, *camera, "Width"), 640u);
  ASSERT_EQ(set(remote, *camera, "UserSetSelector", 1), GC_ERR_SUCCESS);
  ASSERT_EQ(set(remote, *camera, "UserSetLoad", 1), GC_ERR_SUCCESS);
  EXPECT_EQ(get(remote, *camera, "Width"), 256u);
}

TEST_F(Registers, StackedAccessStopsAtTheFirstFailure) {
  uint32_t w = 0, h = 0, bad = 0;
  PORT_REGISTER_STACK_ENTRY reads[] = {{camera->reg("Width").address, &w, 4},
                                       {camera->reg("Height").address, &h, 4},
                                       {0x7FFF0000, &bad, 4}};
  size_t n = 3;
  EXPECT_EQ(p.GCReadPortStacked(remote, reads, &n), GC_ERR_INVALID_ADDRESS);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  uint32_t nw = 128, nh = 96;
  PORT_REGISTER_STACK_ENTRY writes[] = {{camera->reg("Width").address, &nw, 4}, {camera->reg("Height").address, &nh, 4}};
  n = 2;
  ASSERT_EQ(p.GCWritePortStacked(remote, writes, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(get(remote, *camera, "PayloadSize"), 128u * 96u);
}

TEST_F(Registers, ReadOnlyOpenRefusesWrites) {
  ASSERT_EQ(p.DevClose(dev), GC_ERR_SUCCESS);
  dev = openDevice(iface, "GEV-DEV0", DEVICE_ACCESS_READONLY);
  ASSERT_EQ(p.DevGetPort(dev, &remote), GC_ERR_SUCCESS);
  EXPECT_EQ(get(remote, *camera, "Width"), 640u);
  EXPECT_EQ(set(remote, *camera, "Width", 320), GC_ERR_ACCESS_DENIED);
  const Info write = query([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.GCGetPortInfo(remote, PORT_INFO_ACCESS_WRITE, t, b, s); });
  EXPECT_EQ(write.type, INFO_DATATYPE_BOOL8);
  EXPECT_EQ(write.as<uint8_t>(), 0);
}

TEST_F(Registers, PortInformationHasTheStandardDataTypes) {
  struct Row {
    PORT_INFO_CMD cmd;
    INFO_DATATYPE type;
  };
  const Row rows[] = {{PORT_INFO_ID, INFO_DATATYPE_STRING},          {PORT_INFO_VENDOR, INFO_DATATYPE_STRING},
                      {PORT_INFO_MODEL, INFO_DATATYPE_STRING},       {PORT_INFO_TLTYPE, INFO_DATATYPE_STRING},
                      {PORT_INFO_MODULE, INFO_DATATYPE_STRING},      {PORT_INFO_LITTLE_ENDIAN, INFO_DATATYPE_BOOL8},
                      {PORT_INFO_BIG_ENDIAN, INFO_DATATYPE_BOOL8},   {PORT_INFO_ACCESS_READ, INFO_DATATYPE_BOOL8},
                      {PORT_INFO_ACCESS_WRITE, INFO_DATATYPE_BOOL8}, {PORT_INFO_ACCESS_NA, INFO_DATATYPE_BOOL8},
                      {PORT_INFO_ACCESS_NI, INFO_DATATYPE_BOOL8},    {PORT_INFO_VERSION, INFO_DATATYPE_STRING},
                      {PORT_INFO_PORTNAME, INFO_DATATYPE_STRING}};
  for (const Row& r : rows) {
    const Info i = query([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.GCGetPortInfo(remote, r.cmd, t, b, s); });
    EXPECT_EQ(i.status, GC_ERR_SUCCESS) << r.cmd;
    EXPECT_EQ(i.type, r.type) << r.cmd;
  }
  EXPECT_EQ(query([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.GCGetPortInfo(remote, PORT_INFO_PORTNAME, t, b, s); }).text(),
            "Device");
}

}  // namespace
}  // namespace simtest
