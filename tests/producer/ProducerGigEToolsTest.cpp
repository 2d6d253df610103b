// The GigE Vision camera's network configuration (current and persistent address, the
// configuration bits, reset) and its action commands (keys as features, the scheduled queue on
// the time-stamp clock), through the raw GenTL C interface.
#include <dlfcn.h>

#include <chrono>
#include <thread>

#include "DescriptionReader.h"

namespace simtest {
namespace {

constexpr uint32_t ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return (a << 24) | (b << 16) | (c << 8) | d; }

// The remote features of one opened camera, by name.
class Camera {
 public:
  Camera(Producer& p, DEV_HANDLE device) : p_(p) {
    EXPECT_EQ(p.DevGetPort(device, &port_), GC_ERR_SUCCESS);
    view_ = std::make_unique<NodeView>(fetchDescription(p, port_));
  }
  GC_ERROR read(const char* feature, uint64_t& value) const {
    const Register r = view_->reg(feature);
    EXPECT_NE(r.length, 0u) << feature;
    value = 0;
    size_t size = r.length;
    return p_.GCReadPort(port_, r.address, &value, &size);
  }
  uint64_t get(const char* feature) const {
    uint64_t v = 0;
    EXPECT_EQ(read(feature, v), GC_ERR_SUCCESS) << feature;
    return v;
  }
  GC_ERROR set(const char* feature, uint64_t value) const {
    const Register r = view_->reg(feature);
    size_t size = r.length;
    return p_.GCWritePort(port_, r.address, &value, &size);
  }
  PORT_HANDLE port() const { return port_; }

 private:
  Producer& p_;
  PORT_HANDLE port_ = nullptr;
  std::unique_ptr<NodeView> view_;
};

class GigETools : public OpenedProducer {
 protected:
  void SetUp() override {
    OpenedProducer::SetUp();
    iface = openInterface("GEV-IF0");
    counts = reinterpret_cast<PSimCam_GetActionCounts>(dlsym(p.lib, "SimCam_GetActionCounts"));
    ASSERT_NE(counts, nullptr);
  }
  // The current address as discovery and the device selector report it.
  uint32_t listedIp(const char* id) {
    bool8_t changed = 0;
    EXPECT_EQ(p.IFUpdateDeviceList(iface, &changed, 0), GC_ERR_SUCCESS);
    const NodeView nic(fetchDescription(p, iface));
    uint32_t n = 0;
    EXPECT_EQ(p.IFGetNumDevices(iface, &n), GC_ERR_SUCCESS);
    for (uint32_t i = 0; i < n; ++i) {
      EXPECT_EQ(writeU32(iface, nic.reg("DeviceSelector").address, i), GC_ERR_SUCCESS);
      const std::string listed = queryText([&](char* b, size_t* s) { return p.IFGetDeviceID(iface, i, b, s); });
      if (listed == id) return readU32(iface, nic.reg("GevDeviceIPAddress").address);
    }
    ADD_FAILURE() << id << " not listed";
    return 0;
  }
  std::pair<uint64_t, uint64_t> actionCounts(const char* serial) {
    uint64_t executed = 0, pending = 0;
    EXPECT_EQ(counts(serial, &executed, &pending), GC_ERR_SUCCESS);
    return {executed, pending};
  }
  IF_HANDLE iface = nullptr;
  PSimCam_GetActionCounts counts = nullptr;
};

TEST_F(GigETools, IpConfigurationTakesEffectAtTheNextReset) {
  struct Case {
    uint32_t mode;
    const char *address, *mask, *gateway;
    GC_ERROR status;
  };
  const Case refused[] = {
      {3, "192.168.10.70", "255.255.255.0", "192.168.10.254", GC_ERR_INVALID_PARAMETER},
      {8, "192.168.10.70", "255.255.255.0", "192.168.10.254", GC_ERR_INVALID_PARAMETER},
      {0, "192.168.10.70", "255.255.255.0", "192.168.10.254", GC_ERR_INVALID_PARAMETER},
      {5, "", "255.255.255.0", "192.168.10.254", GC_ERR_INVALID_PARAMETER},  // PersistentIP needs addresses
      {7, "192.168.10.70", "255.255.255.0", "300.1.1.1", GC_ERR_INVALID_PARAMETER},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(p.IFIpConfiguration(iface, "GEV-DEV1", c.mode, c.address, c.mask, c.gateway, ""), c.status) << c.mode;
  }
  const Camera cam(p, openDevice(iface, "GEV-DEV1"));
  EXPECT_EQ(cam.get("GevCurrentIPConfigurationPersistentIP"), 1u);  // the default: persistent + LLA
  ASSERT_EQ(p.IFIpConfiguration(iface, "GEV-DEV1", 5, "192.168.10.70", "255.255.0.0", "192.168.10.1", ""),
            GC_ERR_SUCCESS);
  EXPECT_EQ(cam.get("GevPersistentIPAddress"), ip(192, 168, 10, 70));
  EXPECT_EQ(cam.get("GevPersistentSubnetMask"), ip(255, 255, 0, 0));
  EXPECT_EQ(cam.get("GevPersistentDefaultGateway"), ip(192, 168, 10, 1));
  EXPECT_EQ(cam.get("GevCurrentIPAddress"), ip(192, 168, 10, 12));  // nothing changes before the reset
  EXPECT_EQ(listedIp("GEV-DEV1"), ip(192, 168, 10, 12));
  ASSERT_EQ(p.IFResetDevice(iface, "GEV-DEV1", 1), GC_ERR_SUCCESS);
  EXPECT_EQ(listedIp("GEV-DEV1"), ip(192, 168, 10, 70));

  // DHCP + LLA without addresses: no DHCP server answers, so link-local from the MAC.
  ASSERT_EQ(p.IFIpConfiguration(iface, "GEV-DEV1", 6, "", "", "", ""), GC_ERR_SUCCESS);
  ASSERT_EQ(p.IFResetDevice(iface, "GEV-DEV1", 1), GC_ERR_SUCCESS);
  const Camera again(p, openDevice(iface, "GEV-DEV1"));
  EXPECT_EQ(again.get("GevCurrentIPAddress"), ip(169, 254, 0, 2));
  EXPECT_EQ(again.get("GevCurrentSubnetMask"), ip(255, 255, 0, 0));
  EXPECT_EQ(again.get("GevCurrentIPConfigurationLLA"), 1u);
  EXPECT_EQ(again.get("GevCurrentIPConfigurationDHCP"), 1u);
  EXPECT_EQ(again.get("GevCurrentIPConfigurationPersistentIP"), 0u);
  EXPECT_EQ(again.get("GevPersistentIPAddress"), ip(192, 168, 10, 70));  // kept for a later PersistentIP
  // Mode 2 restores the configuration line's settings first.
  ASSERT_EQ(p.IFResetDevice(iface, "GEV-DEV1", 2), GC_ERR_SUCCESS);
  EXPECT_EQ(listedIp("GEV-DEV1"), ip(192, 168, 10, 12));
  for (uint32_t mode : {0u, 3u}) EXPECT_EQ(p.IFResetDevice(iface, "GEV-DEV1", mode), GC_ERR_INVALID_PARAMETER) << mode;
}

TEST_F(GigETools, ForcedAddressHoldsUntilTheReset) {
  ASSERT_EQ(p.IFForceIp(iface, "GEV-DEV0", "192.168.10.99", "255.255.255.0", "192.168.10.254"), GC_ERR_SUCCESS);
  EXPECT_EQ(listedIp("GEV-DEV0"), ip(192, 168, 10, 99));
  {
    // Opens by its new address; the persistent one is kept.
    DEV_HANDLE h = nullptr;
    ASSERT_EQ(p.IFOpenDevice(iface, "IP::192.168.10.99", DEVICE_ACCESS_CONTROL, &h), GC_ERR_SUCCESS);
    const Camera cam(p, h);
    EXPECT_EQ(cam.get("GevCurrentIPAddress"), ip(192, 168, 10, 99));
    EXPECT_EQ(cam.get("GevPersistentIPAddress"), ip(192, 168, 10, 11));
    ASSERT_EQ(p.DevClose(h), GC_ERR_SUCCESS);
  }
  ASSERT_EQ(p.IFResetDevice(iface, "GEV-DEV0", 1), GC_ERR_SUCCESS);
  EXPECT_EQ(listedIp("GEV-DEV0"), ip(192, 168, 10, 11));
}

TEST_F(GigETools, ResetDisconnectsTheOpenDevice) {
  const DEV_HANDLE old = openDevice(iface, "GEV-DEV0");
  const Camera cam(p, old);
  EVENT_HANDLE offline = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(cam.port(), EVENT_VEXA_DEVICE_OFFLINE, &offline), GC_ERR_SUCCESS);
  ASSERT_EQ(p.IFResetDevice(iface, "GEV-DEV0", 1), GC_ERR_SUCCESS);
  size_t size = 0;
  EXPECT_EQ(p.EventGetData(offline, nullptr, &size, 1000), GC_ERR_SUCCESS);
  uint64_t v = 0;
  EXPECT_EQ(cam.read("Width", v), GC_ERR_VEXA_DEVICE_OFFLINE);
  // The camera lists again and opens anew; closing the dead handle leaves the new one alone.
  EXPECT_EQ(listedIp("GEV-DEV0"), ip(192, 168, 10, 11));
  const DEV_HANDLE fresh = openDevice(iface, "GEV-DEV0");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(p.DevClose(old), GC_ERR_SUCCESS);
  const Camera now(p, fresh);
  EXPECT_EQ(now.get("Width"), 640u);
  DEV_HANDLE third = nullptr;
  EXPECT_EQ(p.IFOpenDevice(iface, "GEV-DEV0", DEVICE_ACCESS_CONTROL, &third), GC_ERR_RESOURCE_IN_USE);
}

TEST_F(GigETools, ActionKeysAreCameraFeatures) {
  const Camera cam(p, openDevice(iface, "GEV-DEV0"));
  uint64_t v = 0;
  EXPECT_EQ(cam.read("ActionDeviceKey", v), GC_ERR_ACCESS_DENIED);  // write-only
  ASSERT_EQ(cam.set("ActionDeviceKey", 7), GC_ERR_SUCCESS);
  ASSERT_EQ(cam.set("ActionSelector", 1), GC_ERR_SUCCESS);
  EXPECT_EQ(cam.get("ActionGroupKey"), 0u);  // the second action starts unset
  ASSERT_EQ(cam.set("ActionGroupKey", 9), GC_ERR_SUCCESS);
  ASSERT_EQ(cam.set("ActionGroupMask", 0x10), GC_ERR_SUCCESS);
  ASSERT_EQ(cam.set("ActionSelector", 0), GC_ERR_SUCCESS);
  EXPECT_EQ(cam.get("ActionGroupKey"), 1u);
  EXPECT_EQ(cam.get("ActionGroupMask"), 0xFFFFFFFFu);

  struct Case {
    uint32_t deviceKey, groupKey, groupMask;
    std::vector<std::string> answering;
  };
  const Case cases[] = {
      {1, 1, 1, {"192.168.10.12"}},                   // DEV0's device key changed
      {7, 1, 1, {"192.168.10.11"}},                   // action 0 of DEV0
      {7, 9, 0x30, {"192.168.10.11"}},                // action 1 of DEV0
      {7, 9, 0x01, {}},                               // masks share no bit
  };
  for (const Case& c : cases) {
    GIGE_ACTION_COMMAND_RESULT results[4] = {};
    uint32_t n = 4;
    ASSERT_EQ(p.IFIssueActionCommand(iface, c.deviceKey, c.groupKey, c.groupMask, "255.255.255.255", "", 100, &n,
                                     results),
              GC_ERR_SUCCESS);
    std::vector<std::string> got;
    for (uint32_t i = 0; i < n; ++i) got.emplace_back(results[i].szDeviceAddress);
    EXPECT_EQ(got, c.answering) << c.deviceKey << "/" << c.groupKey << "/" << c.groupMask;
  }
  EXPECT_EQ(actionCounts("VX0001"), std::make_pair(uint64_t{2}, uint64_t{0}));
  EXPECT_EQ(actionCounts("VX0002"), std::make_pair(uint64_t{1}, uint64_t{0}));
  EXPECT_EQ(counts("NOPE", nullptr, nullptr), GC_ERR_INVALID_ID);
}

TEST_F(GigETools, ScheduledActionsWaitForTheCameraClock) {
  const Camera cam(p, openDevice(iface, "GEV-DEV0"));
  ASSERT_EQ(cam.set("TimestampLatch", 1), GC_ERR_SUCCESS);
  const uint64_t t0 = cam.get("TimestampLatchValue");
  ASSERT_EQ(cam.set("TimestampLatch", 1), GC_ERR_SUCCESS);
  EXPECT_GT(cam.get("TimestampLatchValue"), t0);  // the clock runs (nanoseconds)

  auto issue = [&](uint64_t time, const char* special) {
    GIGE_ACTION_COMMAND_RESULT results[4] = {};
    uint32_t n = 4;
    EXPECT_EQ(p.IFIssueScheduledActionCommand(iface, 1, 1, 1, time, "192.168.10.255", special, 100, &n, results),
              GC_ERR_SUCCESS);
    EXPECT_EQ(n, 1u);
    return results[0].status;
  };
  // 0 and a past time run at once and are acknowledged late.
  EXPECT_EQ(issue(0, "192.168.10.11"), 0x8016u);
  EXPECT_EQ(issue(1, "192.168.10.11"), 0x8016u);
  EXPECT_EQ(actionCounts("VX0001"), std::make_pair(uint64_t{2}, uint64_t{0}));
  // A time 50 ms ahead waits in the queue, then runs.
  ASSERT_EQ(cam.set("TimestampLatch", 1), GC_ERR_SUCCESS);
  EXPECT_EQ(issue(cam.get("TimestampLatchValue") + 50'000'000, "192.168.10.11"), 0u);
  EXPECT_EQ(actionCounts("VX0001").second, 1u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (actionCounts("VX0001").second != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(actionCounts("VX0001"), std::make_pair(uint64_t{3}, uint64_t{0}));
  // A reset drops what waits and restarts the clock.
  EXPECT_EQ(issue(uint64_t{1} << 62, "192.168.10.11"), 0u);
  ASSERT_EQ(p.IFResetDevice(iface, "GEV-DEV0", 1), GC_ERR_SUCCESS);
  EXPECT_EQ(actionCounts("VX0001"), std::make_pair(uint64_t{3}, uint64_t{0}));
}

// The configuration keys of a device line.
TEST(GigEToolsConfig, NetworkKeysOfTheDeviceLine) {
  ConfiguredProducer c("VexaSimCam4.cti");
  ASSERT_NO_FATAL_FAILURE(c.start(
      "[VexaSimCam4.cti]\nsystem tltype=GEV\ninterface id=N0\n"
      "device id=D0 mac=00-1A-2B-00-12-34 ip=10.0.0.2 mask=255.255.255.0 gateway=10.0.0.254 ip_config=7 "
      "persistent_ip=10.0.0.99 persistent_mask=255.0.0.0 persistent_gateway=10.0.0.1\n"
      "device id=D1 mac=00-1A-2B-00-56-78 ip=10.0.0.3 ip_config=0\n",
      "N0"));
  Producer& p = c.p;
  const IF_HANDLE iface = c.iface;
  struct Expect {
    const char* id;
    uint64_t persistentBit, dhcpBit, lla, current, persistent, afterReset;
  };
  const Expect expected[] = {
      {"D0", 1, 1, 1, ip(10, 0, 0, 2), ip(10, 0, 0, 99), ip(10, 0, 0, 99)},
      {"D1", 0, 0, 1, ip(10, 0, 0, 3), ip(10, 0, 0, 3), ip(169, 254, 0x56, 0x78)},  // LLA stays set
  };
  for (const Expect& e : expected) {
    DEV_HANDLE h = nullptr;
    ASSERT_EQ(p.IFOpenDevice(iface, e.id, DEVICE_ACCESS_CONTROL, &h), GC_ERR_SUCCESS);
    {
      const Camera cam(p, h);
      EXPECT_EQ(cam.get("GevCurrentIPConfigurationPersistentIP"), e.persistentBit) << e.id;
      EXPECT_EQ(cam.get("GevCurrentIPConfigurationDHCP"), e.dhcpBit) << e.id;
      EXPECT_EQ(cam.get("GevCurrentIPConfigurationLLA"), e.lla) << e.id;
      EXPECT_EQ(cam.get("GevCurrentIPAddress"), e.current) << e.id;
      EXPECT_EQ(cam.get("GevPersistentIPAddress"), e.persistent) << e.id;
    }
    ASSERT_EQ(p.DevClose(h), GC_ERR_SUCCESS);
    ASSERT_EQ(p.IFResetDevice(iface, e.id, 1), GC_ERR_SUCCESS);
    ASSERT_EQ(p.IFOpenDevice(iface, e.id, DEVICE_ACCESS_CONTROL, &h), GC_ERR_SUCCESS);
    EXPECT_EQ(Camera(p, h).get("GevCurrentIPAddress"), e.afterReset) << e.id;
    ASSERT_EQ(p.DevClose(h), GC_ERR_SUCCESS);
  }
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
}

}  // namespace
}  // namespace simtest
