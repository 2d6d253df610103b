// The module tree of the default producer, walked through the raw GenTL functions, with the
// data types of every information command checked against the GenTL standard's tables.
#include <atomic>
#include <cstdlib>
#include <thread>
#include <fstream>

#include "DescriptionReader.h"

namespace simtest {
namespace {

class Tree : public OpenedProducer {};

std::vector<std::string> interfaceIds(Producer& p, TL_HANDLE tl) {
  uint32_t n = 0;
  EXPECT_EQ(p.TLGetNumInterfaces(tl, &n), GC_ERR_SUCCESS);
  std::vector<std::string> ids;
  for (uint32_t i = 0; i < n; ++i) {
    ids.push_back(queryText([&](char* b, size_t* s) { return p.TLGetInterfaceID(tl, i, b, s); }));
  }
  return ids;
}

std::vector<std::string> deviceIds(Producer& p, IF_HANDLE iface) {
  uint32_t n = 0;
  EXPECT_EQ(p.IFGetNumDevices(iface, &n), GC_ERR_SUCCESS);
  std::vector<std::string> ids;
  for (uint32_t i = 0; i < n; ++i) {
    ids.push_back(queryText([&](char* b, size_t* s) { return p.IFGetDeviceID(iface, i, b, s); }));
  }
  return ids;
}

TEST_F(Tree, SystemInformationHasTheStandardDataTypes) {
  struct Row {
    TL_INFO_CMD cmd;
    INFO_DATATYPE type;
  };
  const Row rows[] = {{TL_INFO_ID, INFO_DATATYPE_STRING},          {TL_INFO_VENDOR, INFO_DATATYPE_STRING},
                      {TL_INFO_MODEL, INFO_DATATYPE_STRING},       {TL_INFO_VERSION, INFO_DATATYPE_STRING},
                      {TL_INFO_TLTYPE, INFO_DATATYPE_STRING},      {TL_INFO_NAME, INFO_DATATYPE_STRING},
                      {TL_INFO_PATHNAME, INFO_DATATYPE_STRING},    {TL_INFO_DISPLAYNAME, INFO_DATATYPE_STRING},
                      {TL_INFO_CHAR_ENCODING, INFO_DATATYPE_INT32}, {TL_INFO_GENTL_VER_MAJOR, INFO_DATATYPE_UINT32},
                      {TL_INFO_GENTL_VER_MINOR, INFO_DATATYPE_UINT32}};
  for (const Row& r : rows) {
    const Info lib = query([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.GCGetInfo(r.cmd, t, b, s); });
    const Info sys = query([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.TLGetInfo(tl, r.cmd, t, b, s); });
    EXPECT_EQ(lib.status, GC_ERR_SUCCESS) << r.cmd;
    EXPECT_EQ(lib.type, r.type) << r.cmd;
    EXPECT_EQ(sys.bytes, lib.bytes) << r.cmd;
  }
  auto text = [&](TL_INFO_CMD c) {
    return query([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.GCGetInfo(c, t, b, s); }).text();
  };
  EXPECT_EQ(text(TL_INFO_TLTYPE), "GEV");
  EXPECT_EQ(text(TL_INFO_NAME), "VexaSimCam.cti");
  EXPECT_EQ(text(TL_INFO_PATHNAME), std::string(VEXA_CTI_DIR) + "/VexaSimCam.cti");
}

TEST_F(Tree, InterfaceListReportsAChangeOnlyOnce) {
  bool8_t changed = 1;
  ASSERT_EQ(p.TLUpdateInterfaceList(tl, &changed, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(changed, 0);  // the fixture's update took the change
  EXPECT_EQ(interfaceIds(p, tl), (std::vector<std::string>{"GEV-IF0", "GEV-IF1"}));
  const Info type = query([&](INFO_DATATYPE* t, void* b, size_t* s) {
    return p.TLGetInterfaceInfo(tl, "GEV-IF1", INTERFACE_INFO_TLTYPE, t, b, s);
  });
  EXPECT_EQ(type.type, INFO_DATATYPE_STRING);
  EXPECT_EQ(type.text(), "GEV");
}

TEST_F(Tree, DeviceListsFollowTheDefaultTree) {
  IF_HANDLE if0 = openInterface("GEV-IF0");
  IF_HANDLE if1 = openInterface("GEV-IF1");
  EXPECT_EQ(deviceIds(p, if0), (std::vector<std::string>{"GEV-DEV0", "GEV-DEV1"}));
  EXPECT_EQ(deviceIds(p, if1), (std::vector<std::string>{"GEV-DEV1", "GEV-DEV2"}));
  bool8_t changed = 1;
  ASSERT_EQ(p.IFUpdateDeviceList(if0, &changed, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(changed, 0);
}

TEST_F(Tree, DeviceInformationHasTheStandardDataTypes) {
  IF_HANDLE iface = openInterface("GEV-IF0");
  struct Row {
    DEVICE_INFO_CMD cmd;
    INFO_DATATYPE type;
  };
  const Row rows[] = {{DEVICE_INFO_ID, INFO_DATATYPE_STRING},          {DEVICE_INFO_VENDOR, INFO_DATATYPE_STRING},
                      {DEVICE_INFO_MODEL, INFO_DATATYPE_STRING},       {DEVICE_INFO_TLTYPE, INFO_DATATYPE_STRING},
                      {DEVICE_INFO_DISPLAYNAME, INFO_DATATYPE_STRING}, {DEVICE_INFO_ACCESS_STATUS, INFO_DATATYPE_INT32},
                      {DEVICE_INFO_USER_DEFINED_NAME, INFO_DATATYPE_STRING},
                      {DEVICE_INFO_SERIAL_NUMBER, INFO_DATATYPE_STRING}, {DEVICE_INFO_VERSION, INFO_DATATYPE_STRING},
                      {DEVICE_INFO_TIMESTAMP_FREQUENCY, INFO_DATATYPE_UINT64}};
  for (const Row& r : rows) {
    const Info i = query([&](INFO_DATATYPE* t, void* b, size_t* s) {
      return p.IFGetDeviceInfo(iface, "GEV-DEV0", r.cmd, t, b, s);
    });
    EXPECT_EQ(i.status, GC_ERR_SUCCESS) << r.cmd;
    EXPECT_EQ(i.type, r.type) << r.cmd;
  }
  auto info = [&](DEVICE_INFO_CMD c) {
    return query([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.IFGetDeviceInfo(iface, "GEV-DEV0", c, t, b, s); });
  };
  EXPECT_EQ(info(DEVICE_INFO_SERIAL_NUMBER).text(), "VX0001");
  EXPECT_EQ(info(DEVICE_INFO_USER_DEFINED_NAME).text(), "Left");
  EXPECT_EQ(info(DEVICE_INFO_ACCESS_STATUS).as<int32_t>(), DEVICE_ACCESS_STATUS_READWRITE);
  EXPECT_EQ(info(DEVICE_INFO_TIMESTAMP_FREQUENCY).as<uint64_t>(), 1000000000u);
}

// The same GigE device is listed by two interfaces; once opened through one, the other sees
// it open and cannot open it again.
TEST_F(Tree, DeviceSeenOnTwoInterfacesOpensOnce) {
  IF_HANDLE if0 = openInterface("GEV-IF0");
  IF_HANDLE if1 = openInterface("GEV-IF1");
  DEV_HANDLE dev = openDevice(if0, "GEV-DEV1");
  ASSERT_NE(dev, nullptr);
  DEV_HANDLE again = nullptr;
  EXPECT_EQ(p.IFOpenDevice(if1, "GEV-DEV1", DEVICE_ACCESS_READONLY, &again), GC_ERR_RESOURCE_IN_USE);
  const Info status = query([&](INFO_DATATYPE* t, void* b, size_t* s) {
    return p.IFGetDeviceInfo(if1, "GEV-DEV1", DEVICE_INFO_ACCESS_STATUS, t, b, s);
  });
  EXPECT_EQ(status.as<int32_t>(), DEVICE_ACCESS_STATUS_OPEN_READWRITE);
  EXPECT_EQ(p.DevClose(dev), GC_ERR_SUCCESS);
  EXPECT_EQ(p.IFOpenDevice(if1, "GEV-DEV1", DEVICE_ACCESS_READONLY, &again), GC_ERR_SUCCESS);
}

TEST_F(Tree, HiddenDeviceOpensByAddressOnly) {
  IF_HANDLE iface = openInterface("GEV-IF0");
  for (const std::string& id : deviceIds(p, iface)) EXPECT_NE(id, "GEV-DEV3");
  DEV_HANDLE dev = openDevice(iface, "IP::192.168.10.50");
  ASSERT_NE(dev, nullptr);
  const Info serial = query([&](INFO_DATATYPE* t, void* b, size_t* s) {
    return p.DevGetInfo(dev, DEVICE_INFO_SERIAL_NUMBER, t, b, s);
  });
  EXPECT_EQ(serial.text(), "VX0004");
  DEV_HANDLE none = nullptr;
  EXPECT_EQ(p.IFOpenDevice(iface, "IP::192.168.10.99", DEVICE_ACCESS_CONTROL, &none), GC_ERR_INVALID_ID);
}

TEST_F(Tree, DeviceHasOneDataStream) {
  IF_HANDLE iface = openInterface("GEV-IF0");
  DEV_HANDLE dev = openDevice(iface, "GEV-DEV0");
  uint32_t n = 0;
  ASSERT_EQ(p.DevGetNumDataStreams(dev, &n), GC_ERR_SUCCESS);
  ASSERT_EQ(n, 1u);
  const std::string id = queryText([&](char* b, size_t* s) { return p.DevGetDataStreamID(dev, 0, b, s); });
  EXPECT_EQ(id, "Stream0");
  DS_HANDLE ds = nullptr, twice = nullptr;
  EXPECT_EQ(p.DevOpenDataStream(dev, id.c_str(), &ds), GC_ERR_SUCCESS);
  EXPECT_EQ(p.DevOpenDataStream(dev, id.c_str(), &twice), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(p.DevClose(dev), GC_ERR_SUCCESS);
  // Closing the device closed its stream and remote port.
  uint32_t urls = 0;
  EXPECT_EQ(p.GCGetNumPortURLs(ds, &urls), GC_ERR_INVALID_HANDLE);
}

// Several producer files at once, each its own instance with its own transport type.
TEST(Producers, EachFileIsAnInstanceOfItsOwnType) {
  const std::pair<const char*, const char*> files[] = {
      {"VexaSimCam.cti", "GEV"}, {"VexaSimCam2.cti", "U3V"}, {"VexaSimCam3.cti", "CXP"}, {"VexaSimCam4.cti", "Custom"}};
  std::vector<std::unique_ptr<Producer>> loaded;
  for (const auto& f : files) {
    loaded.push_back(std::make_unique<Producer>(f.first));
    Producer& p = *loaded.back();
    ASSERT_NE(p.lib, nullptr) << f.first;
    ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS) << f.first;
    const Info type = query([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.GCGetInfo(TL_INFO_TLTYPE, t, b, s); });
    EXPECT_EQ(type.text(), f.second);
    TL_HANDLE tl = nullptr;
    ASSERT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
    uint32_t n = 0;
    EXPECT_EQ(p.TLGetNumInterfaces(tl, &n), GC_ERR_SUCCESS);
    EXPECT_GE(n, 1u);
  }
  for (auto& p : loaded) EXPECT_EQ(p->GCCloseLib(), GC_ERR_SUCCESS);
}

// Loaded globally one after the other, each file still knows itself and its own tree.
TEST(Producers, GlobalLoadingKeepsThemApart) {
  Producer first("VexaSimCam2.cti", RTLD_GLOBAL);
  Producer second("VexaSimCam3.cti", RTLD_GLOBAL);
  ASSERT_NE(first.lib, nullptr);
  ASSERT_NE(second.lib, nullptr);
  const Info name = query([&](INFO_DATATYPE* t, void* b, size_t* s) { return second.GCGetInfo(TL_INFO_NAME, t, b, s); });
  EXPECT_EQ(name.text(), "VexaSimCam3.cti");
  ASSERT_EQ(second.GCInitLib(), GC_ERR_SUCCESS);
  EXPECT_EQ(first.TLOpen(nullptr), GC_ERR_NOT_INITIALIZED);  // the first one was not initialised
  EXPECT_EQ(second.GCCloseLib(), GC_ERR_SUCCESS);
}

TEST(Producers, ConfigurationFileDescribesTheTree) {
  const std::string path = ::testing::TempDir() + "simcam-tree.cfg";
  {
    std::ofstream cfg(path);
    cfg << "# two sections; only the one of this file counts\n"
        << "[VexaSimCam.cti]\nsystem tltype=GEV\n"
        << "[VexaSimCam4.cti]\n"
        << "system tltype=U3V id=Cfg.System vendor=\"Acme Vision\"\n"
        << "interface id=USB-A display=\"Front port\"\n"
        << "interface id=USB-B\n"
        << "device id=CAM-1 interfaces=USB-B serial=S-1 user=Alpha width=320 height=240 pixelformat=RGB8"
        << " output_features=1 stream_defines_payload=1 local_tlparamslocked=0\n";
  }
  ASSERT_EQ(setenv("VEXA_SIMCAM_CONFIG", path.c_str(), 1), 0);
  Producer p("VexaSimCam4.cti");
  ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
  unsetenv("VEXA_SIMCAM_CONFIG");
  EXPECT_EQ(query([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.GCGetInfo(TL_INFO_VENDOR, t, b, s); }).text(),
            "Acme Vision");
  TL_HANDLE tl = nullptr;
  ASSERT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
  EXPECT_EQ(interfaceIds(p, tl), (std::vector<std::string>{"USB-A", "USB-B"}));
  IF_HANDLE a = nullptr, b = nullptr;
  bool8_t changed = 0;
  ASSERT_EQ(p.TLOpenInterface(tl, "USB-A", &a), GC_ERR_SUCCESS);
  ASSERT_EQ(p.TLOpenInterface(tl, "USB-B", &b), GC_ERR_SUCCESS);
  ASSERT_EQ(p.IFUpdateDeviceList(a, &changed, 0), GC_ERR_SUCCESS);
  ASSERT_EQ(p.IFUpdateDeviceList(b, &changed, 0), GC_ERR_SUCCESS);
  EXPECT_TRUE(deviceIds(p, a).empty());
  EXPECT_EQ(deviceIds(p, b), std::vector<std::string>{"CAM-1"});
  DEV_HANDLE dev = nullptr;
  ASSERT_EQ(p.IFOpenDevice(b, "CAM-1", DEVICE_ACCESS_EXCLUSIVE, &dev), GC_ERR_SUCCESS);
  const NodeView local(fetchDescription(p, dev));
  EXPECT_FALSE(local.node("TLParamsLocked"));
  uint32_t value = 0;
  size_t size = sizeof value;
  ASSERT_EQ(p.GCReadPort(dev, local.reg("OutputPayloadSize").address, &value, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 320u * 240u * 3u);
  ASSERT_EQ(p.GCReadPort(dev, local.reg("OutputWidth").address, &value, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 320u);
  DS_HANDLE ds = nullptr;
  ASSERT_EQ(p.DevOpenDataStream(dev, "Stream0", &ds), GC_ERR_SUCCESS);
  const Info defines = query([&](INFO_DATATYPE* t, void* v, size_t* s) { return p.DSGetInfo(ds, STREAM_INFO_DEFINES_PAYLOADSIZE, t, v, s); });
  EXPECT_EQ(defines.as<uint8_t>(), 1);
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
}

// A slow device search ends when the interface's "DeviceStopUpdateList" command is sent.
TEST(Producers, StopCommandEndsADeviceSearch) {
  const std::string path = ::testing::TempDir() + "simcam-search.cfg";
  {
    std::ofstream cfg(path);
    cfg << "[VexaSimCam4.cti]\nsystem tltype=GEV\ninterface id=SLOW discovery_ms=600000\ndevice id=D0 ip=10.0.0.2\n";
  }
  ASSERT_EQ(setenv("VEXA_SIMCAM_CONFIG", path.c_str(), 1), 0);
  Producer p("VexaSimCam4.cti");
  ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
  unsetenv("VEXA_SIMCAM_CONFIG");
  TL_HANDLE tl = nullptr;
  IF_HANDLE iface = nullptr;
  ASSERT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
  ASSERT_EQ(p.TLOpenInterface(tl, "SLOW", &iface), GC_ERR_SUCCESS);
  const NodeView nic(fetchDescription(p, iface));
  std::atomic<bool> searching{true};
  std::thread stopper([&] {
    const uint32_t one = 1;
    while (searching) {  // the command only ends a search that runs
      size_t size = sizeof one;
      EXPECT_EQ(p.GCWritePort(iface, nic.reg("DeviceStopUpdateList").address, &one, &size), GC_ERR_SUCCESS);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  bool8_t changed = 0;
  EXPECT_EQ(p.IFUpdateDeviceList(iface, &changed, GENTL_INFINITE), GC_ERR_SUCCESS);
  searching = false;
  stopper.join();
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
}

}  // namespace
}  // namespace simtest
