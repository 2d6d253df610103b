// The vendor extensions: IP configuration, forced IP, reset and action commands.
#include <dlfcn.h>

#include <fstream>

#include "DescriptionReader.h"

namespace simtest {
namespace {

class Vendor : public OpenedProducer {
 protected:
  void SetUp() override {
    OpenedProducer::SetUp();
    iface = openInterface("GEV-IF0");
  }
  std::string lastArgs(const char* fn) {
    return queryText([&](char* b, size_t* s) { return p.SimCam_GetLastArgs(fn, b, s); });
  }
  uint32_t deviceIp(uint32_t index) {
    const NodeView nic(fetchDescription(p, iface));
    EXPECT_EQ(writeU32(iface, nic.reg("DeviceSelector").address, index), GC_ERR_SUCCESS);
    return readU32(iface, nic.reg("GevDeviceIPAddress").address);
  }
  IF_HANDLE iface = nullptr;
};

TEST_F(Vendor, ForceIpChangesTheAddressAndRecordsTheCall) {
  ASSERT_EQ(p.IFForceIp(iface, "GEV-DEV0", "192.168.10.77", "255.255.0.0", "192.168.10.1"), GC_ERR_SUCCESS);
  EXPECT_NE(lastArgs("IFForceIp").find("sDeviceID=GEV-DEV0;sIpAddress=192.168.10.77;sSubnetMask=255.255.0.0;"
                                       "sDefaultGateway=192.168.10.1"),
            std::string::npos);
  EXPECT_EQ(deviceIp(0), 0xC0A80A4Du);
  EXPECT_EQ(p.IFForceIp(iface, "GEV-DEV0", "300.1.1.1", "255.255.0.0", "0.0.0.0"), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.IFForceIp(iface, "NOPE", "1.2.3.4", "255.0.0.0", "0.0.0.0"), GC_ERR_INVALID_ID);
}

TEST_F(Vendor, IpConfigurationAndResetPassTheirModes) {
  ASSERT_EQ(p.IFIpConfiguration(iface, "GEV-DEV1", 5, "192.168.10.60", "255.255.255.0", "192.168.10.254", "Renamed"),
            GC_ERR_SUCCESS);
  EXPECT_NE(lastArgs("IFIpConfiguration").find("iMode=5;"), std::string::npos);
  EXPECT_EQ(deviceIp(1), 0xC0A80A0Cu);  // the configuration waits for the next reset
  ASSERT_EQ(p.IFResetDevice(iface, "GEV-DEV1", 1), GC_ERR_SUCCESS);
  EXPECT_EQ(deviceIp(1), 0xC0A80A3Cu);
  const Info user = query([&](INFO_DATATYPE* t, void* b, size_t* s) {
    return p.IFGetDeviceInfo(iface, "GEV-DEV1", DEVICE_INFO_USER_DEFINED_NAME, t, b, s);
  });
  EXPECT_EQ(user.text(), "Renamed");
  ASSERT_EQ(p.IFResetDevice(iface, "GEV-DEV1", 2), GC_ERR_SUCCESS);
  EXPECT_EQ(lastArgs("IFResetDevice").substr(lastArgs("IFResetDevice").find("sDeviceID")), "sDeviceID=GEV-DEV1;iMode=2");
}

TEST_F(Vendor, ActionCommandsCollectAcknowledgements) {
  GIGE_ACTION_COMMAND_RESULT results[4] = {};
  uint32_t n = 4;
  ASSERT_EQ(p.IFIssueActionCommand(iface, 1, 1, 0xFFFFFFFF, "255.255.255.255", "", 100, &n, results), GC_ERR_SUCCESS);
  ASSERT_EQ(n, 2u);
  EXPECT_STREQ(results[0].szDeviceAddress, "192.168.10.11");
  EXPECT_STREQ(results[1].szDeviceAddress, "192.168.10.12");
  EXPECT_EQ(results[0].status, 0u);
  n = 1;
  ASSERT_EQ(p.IFIssueActionCommand(iface, 1, 1, 1, "255.255.255.255", "", 100, &n, results), GC_ERR_SUCCESS);
  EXPECT_EQ(n, 1u);  // the capacity bounds the answers
  n = 4;
  ASSERT_EQ(p.IFIssueActionCommand(iface, 2, 1, 1, "255.255.255.255", "", 100, &n, results), GC_ERR_SUCCESS);
  EXPECT_EQ(n, 0u);  // wrong device key: nobody answers
  n = 4;
  ASSERT_EQ(p.IFIssueScheduledActionCommand(iface, 1, 1, 1, 123456789, "192.168.10.255", "192.168.10.12", 100, &n, results),
            GC_ERR_SUCCESS);
  ASSERT_EQ(n, 1u);
  EXPECT_STREQ(results[0].szDeviceAddress, "192.168.10.12");
  EXPECT_NE(lastArgs("IFIssueScheduledActionCommand").find("iActionTime=123456789"), std::string::npos);
  n = 7;
  ASSERT_EQ(p.IFIssueActionCommand(iface, 1, 1, 1, "255.255.255.255", "", 0, &n, results), GC_ERR_SUCCESS);
  EXPECT_EQ(n, 7u);  // no acknowledgement wanted: the count is left alone
  EXPECT_EQ(p.IFIssueActionCommand(iface, 1, 1, 1, "not an address", "", 0, nullptr, nullptr), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.RBInitLogSystem(), GC_ERR_SUCCESS);
}

TEST(VendorExtensions, ConfiguredAcknowledgementStatus) {
  ConfiguredProducer c("VexaSimCam4.cti");
  ASSERT_NO_FATAL_FAILURE(c.start("[VexaSimCam4.cti]\nsystem tltype=GEV\ninterface id=N0\n"
                                  "device id=D0 ip=10.0.0.2 ack_status=3\ndevice id=D1 ip=10.0.0.3 ack=0\n"
                                  "device id=D2 ip=10.0.0.4 action_group_mask=0x2\n",
                                  "N0"));
  Producer& p = c.p;
  const IF_HANDLE iface = c.iface;
  GIGE_ACTION_COMMAND_RESULT results[4] = {};
  uint32_t n = 4;
  ASSERT_EQ(p.IFIssueActionCommand(iface, 1, 1, 1, "10.0.0.255", nullptr, 10, &n, results), GC_ERR_SUCCESS);
  ASSERT_EQ(n, 1u);
  EXPECT_STREQ(results[0].szDeviceAddress, "10.0.0.2");
  EXPECT_EQ(results[0].status, 3u);
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
}

}  // namespace
}  // namespace simtest
