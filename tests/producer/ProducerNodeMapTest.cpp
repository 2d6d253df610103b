// The producer's descriptions as the project's node-map engine builds them: every module's
// map loads, connects to its port and reads and writes typed features through it.
#include <GenApi/GenApi.h>

#include "DescriptionReader.h"

namespace simtest {
namespace {

// A GenApi port over GCReadPort and GCWritePort.
class GenTLPort : public GenApi::IPort {
 public:
  GenTLPort(Producer& p, PORT_HANDLE h) : p_(p), h_(h) {}
  void Read(void* buffer, int64_t address, int64_t length) override {
    size_t size = static_cast<size_t>(length);
    if (p_.GCReadPort(h_, static_cast<uint64_t>(address), buffer, &size) != GC_ERR_SUCCESS) throw std::runtime_error("read");
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    size_t size = static_cast<size_t>(length);
    if (p_.GCWritePort(h_, static_cast<uint64_t>(address), buffer, &size) != GC_ERR_SUCCESS) throw std::runtime_error("write");
  }
  GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }

 private:
  Producer& p_;
  PORT_HANDLE h_;
};

class NodeMaps : public OpenedProducer {
 protected:
  void SetUp() override {
    OpenedProducer::SetUp();
    iface = openInterface("GEV-IF0");
    dev = openDevice(iface, "GEV-DEV0");
    ASSERT_EQ(p.DevGetPort(dev, &remote), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DevOpenDataStream(dev, "Stream0", &ds), GC_ERR_SUCCESS);
  }
  // Builds and connects the map of a port; the port adapter lives as long as the fixture.
  GenApi::CNodeMapRef load(PORT_HANDLE h) {
    GenApi::CNodeMapRef map("Device");
    map._LoadXMLFromString(fetchDescription(p, h).c_str());
    const std::string name = query([&](INFO_DATATYPE* t, void* b, size_t* s) {
      return p.GCGetPortInfo(h, PORT_INFO_PORTNAME, t, b, s);
    }).text();
    ports.push_back(std::make_unique<GenTLPort>(p, h));
    EXPECT_TRUE(map._Connect(ports.back().get(), name.c_str()));
    return map;
  }
  IF_HANDLE iface = nullptr;
  DEV_HANDLE dev = nullptr;
  PORT_HANDLE remote = nullptr;
  DS_HANDLE ds = nullptr;
  std::vector<std::unique_ptr<GenTLPort>> ports;
};

TEST_F(NodeMaps, CameraFeaturesWorkThroughTheEngine) {
  GenApi::CNodeMapRef map = load(remote);
  GenApi::CPointer<GenApi::IInteger> width = map._GetNode("Width");
  GenApi::CPointer<GenApi::IInteger> payload = map._GetNode("PayloadSize");
  GenApi::CPointer<GenApi::IEnumeration> format = map._GetNode("PixelFormat");
  GenApi::CPointer<GenApi::IString> serial = map._GetNode("DeviceSerialNumber");
  GenApi::CPointer<GenApi::IFloat> exposure = map._GetNode("ExposureTime");
  GenApi::CPointer<GenApi::IBoolean> chunks = map._GetNode("ChunkModeActive");
  GenApi::CPointer<GenApi::ICommand> start = map._GetNode("AcquisitionStart");
  ASSERT_TRUE(width && payload && format && serial && exposure && chunks && start);
  EXPECT_EQ(width->GetValue(), 640);
  EXPECT_EQ(width->GetMax(), 2448);
  EXPECT_EQ(std::string(serial->GetValue().c_str()), "VX0001");
  width->SetValue(320);
  format->SetIntValue(format->GetEntryByName("Mono16")->GetValue());
  EXPECT_EQ(payload->GetValue(), 320 * 480 * 2);
  exposure->SetValue(1234.5);
  EXPECT_EQ(exposure->GetValue(), 1234.5);
  chunks->SetValue(true);
  EXPECT_TRUE(chunks->GetValue());
  start->Execute();
  EXPECT_TRUE(start->IsDone());
}

TEST_F(NodeMaps, EveryModuleMapBuildsAndReadsItsSelectors) {
  GenApi::CNodeMapRef system = load(tl);
  GenApi::CPointer<GenApi::IInteger> ifSelector = system._GetNode("InterfaceSelector");
  ASSERT_TRUE(ifSelector);
  EXPECT_EQ(ifSelector->GetMax(), 1);
  ifSelector->SetValue(1);
  GenApi::CPointer<GenApi::IString> ifId = system._GetNode("InterfaceID");
  EXPECT_EQ(std::string(ifId->GetValue().c_str()), "GEV-IF1");
  GenApi::CNodeMapRef nic = load(iface);
  GenApi::CPointer<GenApi::IInteger> devSelector = nic._GetNode("DeviceSelector");
  GenApi::CPointer<GenApi::IString> devSerial = nic._GetNode("DeviceSerialNumber");
  ASSERT_TRUE(devSelector && devSerial);
  EXPECT_EQ(devSelector->GetMax(), 1);
  devSelector->SetValue(1);
  EXPECT_EQ(std::string(devSerial->GetValue().c_str()), "VX0002");
  GenApi::CPointer<GenApi::IEnumeration> mode = nic._GetNode("DeviceUpdateListMode");
  ASSERT_TRUE(mode);
  mode->SetIntValue(mode->GetEntryByName("LimitedBroadcast")->GetValue());
  GenApi::CNodeMapRef local = load(dev);
  GenApi::CPointer<GenApi::IInteger> ip = local._GetNode("GevDeviceIPAddress");
  ASSERT_TRUE(ip);
  EXPECT_EQ(ip->GetValue(), 0xC0A80A0B);
  GenApi::CNodeMapRef stream = load(ds);
  GenApi::CPointer<GenApi::IInteger> announced = stream._GetNode("StreamAnnouncedBufferCount");
  ASSERT_TRUE(announced);
  EXPECT_EQ(announced->GetValue(), 0);
}

// A chunk-mode frame through the engine's GigE Vision chunk adapter: the chunk features read
// the frame's own ID and time stamp.
TEST_F(NodeMaps, ChunkAdapterReadsTheFramesChunks) {
  GenApi::CNodeMapRef map = load(remote);
  GenApi::CPointer<GenApi::IBoolean> chunks = map._GetNode("ChunkModeActive");
  GenApi::CPointer<GenApi::IInteger> payload = map._GetNode("PayloadSize");
  ASSERT_TRUE(chunks && payload);
  chunks->SetValue(true);
  std::vector<uint8_t> memory(static_cast<size_t>(payload->GetValue()));
  BUFFER_HANDLE b = nullptr;
  EVENT_HANDLE e = nullptr;
  ASSERT_EQ(p.DSAnnounceBuffer(ds, memory.data(), memory.size(), nullptr, &b), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
  ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &e), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_SUCCESS);
  startCamera(remote);
  EVENT_NEW_BUFFER_DATA d{};
  size_t size = sizeof d;
  ASSERT_EQ(p.EventGetData(e, &d, &size, 5000), GC_ERR_SUCCESS);
  GenApi::CChunkAdapterGEV adapter(map._Ptr());
  ASSERT_TRUE(adapter.CheckBufferLayout(memory.data(), static_cast<int64_t>(memory.size())));
  adapter.AttachBuffer(memory.data(), static_cast<int64_t>(memory.size()));
  GenApi::CPointer<GenApi::IInteger> frameId = map._GetNode("ChunkFrameID");
  ASSERT_TRUE(frameId);
  EXPECT_EQ(frameId->GetValue(), 1);
  adapter.DetachBuffer();
  EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

}  // namespace
}  // namespace simtest
