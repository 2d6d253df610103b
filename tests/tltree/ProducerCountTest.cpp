// Counts a producer hands out are input: lists follow the indexes the producer really has, and
// a device list is rebuilt also when the node map's DeviceSelector range says otherwise.
#include <gtest/gtest.h>

#include <cstdint>

#include "DataStream.h"
#include "TreeFixture.h"

namespace {

class ProducerCountTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    Registry().DoInit({"VexaSimCam.cti"});
  }
  static void UpdateInterfaces() {
    bool bChanged = false;
    for (const auto& pTL : Registry().GetTLList()) pTL->DoUpdateInterfaceList(0, &bChanged);
  }
  static void UpdateDevices(const std::shared_ptr<CInterface>& pInterface) {
    bool bChanged = false;
    pInterface->DoUpdateDeviceList(100, &bChanged);
  }
};

// A count of 0xFFFFFFFF ends at the first index the producer calls invalid.
TEST_F(ProducerCountTest, HugeCountsEndAtTheFirstInvalidIndex) {
  Sim("VexaSimCam.cti").SetReportedSizeDelta("TLGetNumInterfaces", INT64_MAX);
  Sim("VexaSimCam.cti").SetReportedSizeDelta("IFGetNumDevices", INT64_MAX);
  Sim("VexaSimCam.cti").SetReportedSizeDelta("DevGetNumDataStreams", INT64_MAX);
  UpdateInterfaces();
  ASSERT_EQ(Registry().GetTLList().at(0)->GetInterfaceList().size(), 2u);
  const auto pInterface = InterfaceByID("GEV-IF0");
  ASSERT_NE(pInterface, nullptr);
  // The node map's DeviceSelector does not count 0xFFFFFFFF devices: records from the device
  // information alone.
  UpdateDevices(pInterface);
  ASSERT_EQ(pInterface->GetDeviceList().size(), 2u);
  const auto pDevice = DeviceByID(pInterface, "GEV-DEV0");
  ASSERT_NE(pDevice, nullptr);
  pDevice->DoOpenDevice(DEVICE_ACCESS_CONTROL);
  ASSERT_EQ(pDevice->GetDataStreamList().size(), 1u);
  pDevice->DoCloseDevice();
}

// The common case Min = Max = 0 of a selector over no device, or a camera just unplugged: the
// device count and the DeviceSelector range differ, and the list is still rebuilt.
TEST_F(ProducerCountTest, DeviceCountOtherThanTheSelectorRangeStillRebuildsTheList) {
  UpdateInterfaces();
  const auto pInterface = InterfaceByID("GEV-IF0");
  ASSERT_NE(pInterface, nullptr);
  Sim("VexaSimCam.cti").SetReportedSizeDelta("IFGetNumDevices", -1);
  UpdateDevices(pInterface);
  const auto vecDevices = pInterface->GetDeviceList();
  ASSERT_EQ(vecDevices.size(), 1u);
  EXPECT_EQ(vecDevices[0]->GetDeviceInfo().strDeviceID, "GEV-DEV0");
  EXPECT_NE(std::dynamic_pointer_cast<CGevDevice>(vecDevices[0]), nullptr);
  vecDevices[0]->DoOpenDevice(DEVICE_ACCESS_CONTROL);
  EXPECT_TRUE(vecDevices[0]->IsOpen());
  vecDevices[0]->DoCloseDevice();
}

}  // namespace
