// Device-offline and remote-device events, with the event data layout of the standard.
#include <thread>

#include "DescriptionReader.h"

namespace simtest {
namespace {

class Events : public OpenedProducer {
 protected:
  void SetUp() override {
    OpenedProducer::SetUp();
    iface = openInterface("GEV-IF0");
    dev = openDevice(iface, "GEV-DEV0");
    ASSERT_EQ(p.DevGetPort(dev, &remote), GC_ERR_SUCCESS);
  }
  IF_HANDLE iface = nullptr;
  DEV_HANDLE dev = nullptr;
  PORT_HANDLE remote = nullptr;
};

TEST_F(Events, OfflineFiresTheCustomEventOnTheRemotePort) {
  EVENT_HANDLE offline = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(remote, EVENT_VEXA_DEVICE_OFFLINE, &offline), GC_ERR_SUCCESS);
  size_t size = 0;
  EXPECT_EQ(p.EventGetData(offline, nullptr, &size, 10), GC_ERR_TIMEOUT);
  std::thread waiter([&] {
    size_t n = 0;
    EXPECT_EQ(p.EventGetData(offline, nullptr, &n, GENTL_INFINITE), GC_ERR_SUCCESS);
    EXPECT_EQ(n, 0u);
  });
  ASSERT_EQ(p.SimCam_SetDeviceOffline("VX0001", 1), GC_ERR_SUCCESS);
  waiter.join();
  uint32_t v = 0;
  size = sizeof v;
  EXPECT_EQ(p.GCReadPort(remote, 0x210, &v, &size), GC_ERR_CUSTOM_ID);
  bool8_t changed = 0;
  ASSERT_EQ(p.IFUpdateDeviceList(iface, &changed, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(changed, 1);
  uint32_t n = 0;
  ASSERT_EQ(p.IFGetNumDevices(iface, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(n, 1u);  // GEV-DEV1 only
  ASSERT_EQ(p.SimCam_SetDeviceOffline("VX0001", 0), GC_ERR_SUCCESS);
  size = sizeof v;
  EXPECT_EQ(p.GCReadPort(remote, 0x210, &v, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(p.SimCam_SetDeviceOffline("NOPE", 1), GC_ERR_INVALID_ID);
}

TEST_F(Events, RemoteEventDataCarriesIdAndPayload) {
  EVENT_HANDLE e = nullptr;
  EXPECT_EQ(p.SimCam_FireRemoteEvent("VX0001", 1, nullptr, 0), GC_ERR_NOT_AVAILABLE);  // not registered yet
  ASSERT_EQ(p.GCRegisterEvent(dev, EVENT_REMOTE_DEVICE, &e), GC_ERR_SUCCESS);
  auto sizeInfo = [&](EVENT_INFO_CMD c) {
    return query([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.EventGetInfo(e, c, t, b, s); });
  };
  const Info dataMax = sizeInfo(EVENT_SIZE_MAX), payloadMax = sizeInfo(EVENT_INFO_DATA_SIZE_MAX);
  EXPECT_EQ(dataMax.type, INFO_DATATYPE_SIZET);
  EXPECT_EQ(payloadMax.type, INFO_DATATYPE_SIZET);
  const uint8_t payload[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(p.SimCam_FireRemoteEvent("VX0001", 0xBEEF, payload, sizeof payload), GC_ERR_SUCCESS);
  EXPECT_EQ(sizeInfo(EVENT_NUM_IN_QUEUE).as<size_t>(), 1u);
  EXPECT_EQ(sizeInfo(EVENT_EVENT_TYPE).as<int32_t>(), EVENT_REMOTE_DEVICE);
  std::vector<uint8_t> data(dataMax.as<size_t>());
  size_t size = data.size();
  ASSERT_EQ(p.EventGetData(e, data.data(), &size, 1000), GC_ERR_SUCCESS);
  auto dataInfo = [&](EVENT_DATA_INFO_CMD c) {
    return query([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.EventGetDataInfo(e, data.data(), size, c, t, b, s); });
  };
  const Info numId = dataInfo(EVENT_DATA_NUMID), id = dataInfo(EVENT_DATA_ID), value = dataInfo(EVENT_DATA_VALUE);
  EXPECT_EQ(numId.type, INFO_DATATYPE_UINT64);
  EXPECT_EQ(numId.as<uint64_t>(), 0xBEEFu);
  EXPECT_EQ(id.type, INFO_DATATYPE_STRING);
  EXPECT_EQ(id.text(), "BEEF");
  EXPECT_EQ(value.type, INFO_DATATYPE_BUFFER);
  EXPECT_EQ(value.bytes, std::vector<uint8_t>(payload, payload + 6));
  ASSERT_EQ(p.SimCam_FireRemoteEvent("VX0001", 1, nullptr, 0), GC_ERR_SUCCESS);
  ASSERT_EQ(p.EventFlush(e), GC_ERR_SUCCESS);
  EXPECT_EQ(sizeInfo(EVENT_NUM_IN_QUEUE).as<size_t>(), 0u);
  EXPECT_EQ(sizeInfo(EVENT_NUM_FIRED).as<uint64_t>(), 2u);
}

// With EventNotification on, every frame raises ExposureEnd with the data that the event
// port of the description lays out: time stamp at 0 and frame ID at 8.
TEST_F(Events, ExposureEndFollowsEveryFrame) {
  const NodeView camera(fetchDescription(p, remote));
  ASSERT_EQ(writeU32(remote, camera.reg("EventNotification").address, 1), GC_ERR_SUCCESS);
  const uint64_t eventId = std::stoull(camera.node("EventExposureEndPort").child_value("EventID"), nullptr, 16);
  EXPECT_EQ(readU32(remote, camera.reg("EventExposureEnd").address), eventId);
  const Register frameReg = camera.reg("EventExposureEndFrameID");
  EXPECT_EQ(frameReg.port, "EventExposureEndPort");
  EVENT_HANDLE e = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(dev, EVENT_REMOTE_DEVICE, &e), GC_ERR_SUCCESS);
  DS_HANDLE ds = nullptr;
  ASSERT_EQ(p.DevOpenDataStream(dev, "Stream0", &ds), GC_ERR_SUCCESS);
  BUFFER_HANDLE b = nullptr;
  ASSERT_EQ(p.DSAllocAndAnnounceBuffer(ds, 640 * 480, nullptr, &b), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_SUCCESS);
  startCamera(remote);
  uint8_t data[128];
  size_t size = sizeof data;
  ASSERT_EQ(p.EventGetData(e, data, &size, 5000), GC_ERR_SUCCESS);
  const Info numId = query([&](INFO_DATATYPE* t, void* v, size_t* s) { return p.EventGetDataInfo(e, data, size, EVENT_DATA_NUMID, t, v, s); });
  EXPECT_EQ(numId.as<uint64_t>(), eventId);
  const Info value = query([&](INFO_DATATYPE* t, void* v, size_t* s) { return p.EventGetDataInfo(e, data, size, EVENT_DATA_VALUE, t, v, s); });
  ASSERT_EQ(value.bytes.size(), 16u);
  uint64_t frame = 0;
  std::memcpy(&frame, value.bytes.data() + frameReg.address, 8);
  EXPECT_EQ(frame, 1u);
  EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

TEST_F(Events, ModulesWithoutEventsRefuseThem) {
  EVENT_HANDLE e = nullptr;
  EXPECT_EQ(p.GCRegisterEvent(tl, EVENT_NEW_BUFFER, &e), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(p.GCRegisterEvent(iface, EVENT_REMOTE_DEVICE, &e), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(p.GCRegisterEvent(remote, EVENT_NEW_BUFFER, &e), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(p.GCUnregisterEvent(dev, EVENT_REMOTE_DEVICE), GC_ERR_NOT_AVAILABLE);
}

}  // namespace
}  // namespace simtest
