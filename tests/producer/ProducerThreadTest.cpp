// Several threads at once on one producer: discovery, register access, information queries
// and acquisition, as the library's updater, event and grab threads do. Meant for TSan.
#include <atomic>
#include <thread>

#include "DescriptionReader.h"

namespace simtest {
namespace {

class Threads : public OpenedProducer {};

TEST_F(Threads, DiscoveryRegistersAndAcquisitionRunTogether) {
  IF_HANDLE if0 = openInterface("GEV-IF0");
  IF_HANDLE if1 = openInterface("GEV-IF1");
  DEV_HANDLE dev = openDevice(if0, "GEV-DEV0");
  PORT_HANDLE remote = nullptr;
  ASSERT_EQ(p.DevGetPort(dev, &remote), GC_ERR_SUCCESS);
  DS_HANDLE ds = nullptr;
  ASSERT_EQ(p.DevOpenDataStream(dev, "Stream0", &ds), GC_ERR_SUCCESS);
  const NodeView camera(fetchDescription(p, remote));
  const NodeView nic(fetchDescription(p, if1));
  double fps = 0;
  size_t fsize = sizeof fps;
  ASSERT_EQ(p.GCWritePort(remote, camera.reg("AcquisitionFrameRate").address, &fps, &fsize), GC_ERR_SUCCESS);
  EVENT_HANDLE event = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
  for (int i = 0; i < 4; ++i) {
    BUFFER_HANDLE b = nullptr;
    ASSERT_EQ(p.DSAllocAndAnnounceBuffer(ds, 640 * 480, nullptr, &b), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
  }
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  startCamera(remote);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {  // discovery on the other interface
    while (!stop) {
      bool8_t changed = 0;
      EXPECT_EQ(p.IFUpdateDeviceList(if1, &changed, 0), GC_ERR_SUCCESS);
      EXPECT_EQ(writeU32(if1, nic.reg("DeviceSelector").address, 1), GC_ERR_SUCCESS);
      readU32(if1, nic.reg("GevDeviceIPAddress").address);
    }
  });
  threads.emplace_back([&] {  // feature access on the camera
    while (!stop) {
      readU32(remote, camera.reg("PayloadSize").address);
      double gain = 1.5;
      size_t size = sizeof gain;
      EXPECT_EQ(p.GCWritePort(remote, camera.reg("Gain").address, &gain, &size), GC_ERR_SUCCESS);
    }
  });
  threads.emplace_back([&] {  // statistics
    while (!stop) {
      query([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.DSGetInfo(ds, STREAM_INFO_NUM_DELIVERED, t, b, s); });
    }
  });
  for (int frame = 0; frame < 200; ++frame) {  // the grab loop
    EVENT_NEW_BUFFER_DATA d{};
    size_t size = sizeof d;
    ASSERT_EQ(p.EventGetData(event, &d, &size, 5000), GC_ERR_SUCCESS);
    query([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.DSGetBufferInfo(ds, d.BufferHandle, BUFFER_INFO_FRAMEID, t, b, s); });
    ASSERT_EQ(p.DSQueueBuffer(ds, d.BufferHandle), GC_ERR_SUCCESS);
  }
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

TEST_F(Threads, CloseWhileAnotherThreadWaits) {
  IF_HANDLE iface = openInterface("GEV-IF0");
  DEV_HANDLE dev = openDevice(iface, "GEV-DEV0");
  DS_HANDLE ds = nullptr;
  ASSERT_EQ(p.DevOpenDataStream(dev, "Stream0", &ds), GC_ERR_SUCCESS);
  EVENT_HANDLE event = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
  std::thread waiter([&] {
    EVENT_NEW_BUFFER_DATA d{};
    size_t size = sizeof d;
    const GC_ERROR st = p.EventGetData(event, &d, &size, GENTL_INFINITE);
    EXPECT_TRUE(st == GC_ERR_ABORT || st == GC_ERR_INVALID_HANDLE) << st;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(p.DevClose(dev), GC_ERR_SUCCESS);
  waiter.join();
}

}  // namespace
}  // namespace simtest
