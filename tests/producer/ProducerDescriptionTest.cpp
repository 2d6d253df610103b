// Description files of every module port, through each URL form, and the proof that each
// description names registers the port really serves.
#include <cstring>

#include "DescriptionReader.h"

namespace simtest {
namespace {

class Descriptions : public OpenedProducer {
 protected:
  void SetUp() override {
    OpenedProducer::SetUp();
    iface = openInterface("GEV-IF0");
    dev = openDevice(iface, "GEV-DEV0");
    ASSERT_EQ(p.DevGetPort(dev, &remote), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DevOpenDataStream(dev, "Stream0", &ds), GC_ERR_SUCCESS);
  }
  std::vector<std::pair<const char*, PORT_HANDLE>> ports() {
    return {{"TLSystem", tl}, {"TLInterface", iface}, {"TLDevice", dev}, {"Device", remote}, {"TLDataStream", ds}};
  }
  IF_HANDLE iface = nullptr;
  DEV_HANDLE dev = nullptr;
  PORT_HANDLE remote = nullptr;
  DS_HANDLE ds = nullptr;
};

TEST_F(Descriptions, EveryPortServesTheSameTextThroughEachUrlForm) {
  for (const auto& [module, port] : ports()) {
    uint32_t count = 0;
    ASSERT_EQ(p.GCGetNumPortURLs(port, &count), GC_ERR_SUCCESS);
    ASSERT_EQ(count, 3u) << module;
    const std::string first = fetchDescription(p, port, 0);
    EXPECT_NE(first.find("<RegisterDescription"), std::string::npos) << module;
    std::vector<std::string> schemes;
    for (uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(fetchDescription(p, port, i), first) << module << " URL " << i;
      const Info scheme = query([&](INFO_DATATYPE* t, void* b, size_t* s) {
        return p.GCGetPortURLInfo(port, i, URL_INFO_SCHEME, t, b, s);
      });
      EXPECT_EQ(scheme.type, INFO_DATATYPE_INT32);
      schemes.push_back(std::to_string(scheme.as<int32_t>()));
    }
    EXPECT_EQ(std::count(schemes.begin(), schemes.end(), std::to_string(URL_SCHEME_LOCAL)), 2) << module;
    EXPECT_EQ(std::count(schemes.begin(), schemes.end(), std::to_string(URL_SCHEME_FILE)), 1) << module;
    const Info kind = query([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.GCGetPortInfo(port, PORT_INFO_MODULE, t, b, s); });
    EXPECT_EQ(kind.text(), module);
  }
}

TEST_F(Descriptions, RemoteDeviceComesZippedFirst) {
  const Info url = query([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.GCGetPortURLInfo(remote, 0, URL_INFO_URL, t, b, s); });
  EXPECT_EQ(url.type, INFO_DATATYPE_STRING);
  const ParsedUrl u = parseUrl(url.text());
  EXPECT_EQ(u.scheme, "local");
  ASSERT_GT(u.fileName.size(), 4u);
  EXPECT_EQ(u.fileName.substr(u.fileName.size() - 4), ".zip");
  std::vector<uint8_t> zip(u.length);
  size_t size = zip.size();
  ASSERT_EQ(p.GCReadPort(remote, u.address, zip.data(), &size), GC_ERR_SUCCESS);
  // A real container: local header, then a central directory and its end record.
  ASSERT_GE(zip.size(), 22u);
  EXPECT_EQ(std::memcmp(zip.data(), "PK\x03\x04", 4), 0);
  EXPECT_EQ(zip[8], 8);  // deflate
  EXPECT_EQ(std::memcmp(zip.data() + zip.size() - 22, "PK\x05\x06", 4), 0);
  const Info address = query([&](INFO_DATATYPE* t, void* b, size_t* s) {
    return p.GCGetPortURLInfo(remote, 0, URL_INFO_FILE_REGISTER_ADDRESS, t, b, s);
  });
  EXPECT_EQ(address.type, INFO_DATATYPE_UINT64);
  EXPECT_EQ(address.as<uint64_t>(), u.address);
}

// Every register node of a description lies in the port's register space with its length,
// every node reference resolves, and the port name is the one GCGetPortInfo reports.
TEST_F(Descriptions, DescriptionsAndRegisterMapsAgree) {
  for (const auto& [module, port] : ports()) {
    const NodeView view(fetchDescription(p, port));
    ASSERT_TRUE(view.ok()) << module;
    const std::string portName = query([&](INFO_DATATYPE* t, void* b, size_t* s) {
      return p.GCGetPortInfo(port, PORT_INFO_PORTNAME, t, b, s);
    }).text();
    EXPECT_EQ(std::string(view.node(portName).name()), "Port") << module;
    int registers = 0;
    for (pugi::xml_node n : view.root().children()) {
      for (const char* ref : {"pValue", "pMax", "pSelected", "pIsLocked", "pFeature", "pPort"}) {
        for (pugi::xml_node r : n.children(ref)) EXPECT_TRUE(view.node(r.child_value())) << module << ": " << r.child_value();
      }
      if (!n.child("Address") || std::string(n.child_value("pPort")) != portName) continue;
      const uint64_t address = std::stoull(n.child_value("Address"), nullptr, 0);
      std::vector<uint8_t> value(std::stoul(n.child_value("Length")));
      size_t size = value.size();
      const bool writeOnly = std::string(n.child_value("AccessMode")) == "WO";  // a key, for example
      EXPECT_EQ(p.GCReadPort(port, address, value.data(), &size), writeOnly ? GC_ERR_ACCESS_DENIED : GC_ERR_SUCCESS)
          << module << ": " << n.attribute("Name").value();
      ++registers;
    }
    EXPECT_GT(registers, 5) << module;
  }
}

TEST_F(Descriptions, RemoteDeviceOffersTheStandardFeatures) {
  const NodeView view(fetchDescription(p, remote));
  for (const char* f : {"DeviceVendorName", "DeviceModelName", "DeviceSerialNumber", "DeviceUserID", "Width",
                        "Height", "OffsetX", "OffsetY", "PixelFormat", "PayloadSize", "AcquisitionStart",
                        "AcquisitionStop", "TLParamsLocked", "ExposureTime", "Gain", "UserSetSelector",
                        "UserSetLoad", "ChunkModeActive", "ChunkSelector", "ChunkEnable", "ChunkTimestamp",
                        "EventControl", "EventSelector", "EventNotification", "EventExposureEndTimestamp"}) {
    EXPECT_TRUE(view.node(f)) << f;
  }
  EXPECT_EQ(std::string(view.node("Width").child_value("pIsLocked")), "TLParamsLocked");
  EXPECT_EQ(std::string(view.node("EventExposureEndPort").child_value("EventID")), "9001");
  const Register serial = view.reg("DeviceSerialNumber");
  std::vector<char> text(serial.length);
  size_t size = text.size();
  ASSERT_EQ(p.GCReadPort(remote, serial.address, text.data(), &size), GC_ERR_SUCCESS);
  EXPECT_STREQ(text.data(), "VX0001");
}

TEST_F(Descriptions, DiscoveryFeaturesOfTheGigEModules) {
  const NodeView sys(fetchDescription(p, tl));
  for (const char* f : {"InterfaceSelector", "GevInterfaceDefaultIPAddress", "GevInterfaceDefaultSubnetMask",
                        "GevInterfaceDefaultGateway", "GevInterfaceMACAddress", "GevVersionMajor", "GevVersionMinor"}) {
    EXPECT_TRUE(sys.node(f)) << f;
  }
  const NodeView itf(fetchDescription(p, iface));
  for (const char* f : {"InterfaceDescription", "DeviceSelector", "DeviceSerialNumber", "DeviceVersion",
                        "DeviceUserID", "GevDeviceIPAddress", "GevDeviceSubnetMask", "GevDeviceMACAddress",
                        "GevDeviceGateway", "GevInterfaceSubnetIPAddress", "DeviceUpdateListMode",
                        "DeviceStopUpdateList", "InitFlag", "ModelName", "VendorName", "SerialNumber"}) {
    EXPECT_TRUE(itf.node(f)) << f;
  }
  std::vector<std::string> modes;
  for (const auto& e : itf.entries("DeviceUpdateListMode")) modes.push_back(e.first);
  EXPECT_EQ(modes, (std::vector<std::string>{"DirectedSubnetBroadcast", "LimitedBroadcast"}));
  const NodeView local(fetchDescription(p, dev));
  for (const char* f : {"DeviceVendorName", "DeviceModelName", "DeviceSerialNumber", "DeviceDisplayName",
                        "DeviceID", "DeviceUserID", "GevDeviceMACAddress", "GevDeviceIPAddress",
                        "GevDeviceSubnetMask", "GevDeviceGateway", "TLParamsLocked"}) {
    EXPECT_TRUE(local.node(f)) << f;
  }
  const NodeView stream(fetchDescription(p, ds));
  EXPECT_TRUE(stream.node("StreamAnnouncedBufferCount"));
}

TEST_F(Descriptions, DescriptionIsReadOnly) {
  const ParsedUrl u = parseUrl(query([&](INFO_DATATYPE* t, void* b, size_t* s) {
    return p.GCGetPortURLInfo(iface, 0, URL_INFO_URL, t, b, s);
  }).text());
  uint8_t byte = 'X';
  size_t size = 1;
  EXPECT_EQ(p.GCWritePort(iface, u.address, &byte, &size), GC_ERR_ACCESS_DENIED);
  std::vector<uint8_t> beyond(16);
  size = beyond.size();
  EXPECT_EQ(p.GCReadPort(iface, u.address + u.length - 4, beyond.data(), &size), GC_ERR_INVALID_ADDRESS);
}

}  // namespace
}  // namespace simtest
