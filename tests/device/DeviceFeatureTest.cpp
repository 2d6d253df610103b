// The feature classes on the simulated camera: every type read and written, the verifying
// engine's refusals, and an offline camera's port failure.
#include <cstring>

#include "DeviceFixture.h"

namespace {

// A value is set and read back through the same feature object, so it crosses the control in both
// directions. The last check alone leaves the remote control for the device's own.
TEST_F(DeviceFixture, EveryFeatureTypeWorksOnTheCamera) {
  auto ptrDevice = Open("S1");
  auto ptrRemote = ptrDevice->GetRemoteFeatureControl();
  auto ptrWidth = ptrRemote->GetIntFeature("Width");
  // 320 is a multiple of the increment of 8 checked below (40 * 8).
  ptrWidth->SetValue(320);
  EXPECT_EQ(ptrWidth->GetValue(), 320);
  EXPECT_EQ(ptrWidth->GetInc(), 8);
  auto ptrExposure = ptrRemote->GetFloatFeature("ExposureTime");
  ptrExposure->SetValue(2000.0);
  EXPECT_DOUBLE_EQ(ptrExposure->GetValue(), 2000.0);
  auto ptrFormat = ptrRemote->GetEnumFeature("PixelFormat");
  // Written in lower case but read back as "Mono16": the comparison is case-sensitive, so an echo
  // of the written text would fail.
  ptrFormat->SetValue("mono16");
  EXPECT_STREQ(ptrFormat->GetValue().c_str(), "Mono16");
  auto ptrChunks = ptrRemote->GetBoolFeature("ChunkModeActive");
  ptrChunks->SetValue(true);
  EXPECT_TRUE(ptrChunks->GetValue());
  ptrRemote->GetStringFeature("DeviceUserID")->SetValue("Cam");
  EXPECT_STREQ(ptrRemote->GetStringFeature("DeviceUserID")->GetValue().c_str(), "Cam");
  ptrRemote->GetCommandFeature("AcquisitionStart")->Execute();
  auto ptrRegister = ptrRemote->GetRegisterFeature("SimTestRegister");
  std::uint8_t in[16], out[16] = {};
  // Sixteen different bytes, 0xA0 to 0xAF, against a zeroed out buffer: a short, shifted or
  // reordered transfer cannot compare equal.
  for (int i = 0; i < 16; ++i) in[i] = static_cast<std::uint8_t>(0xA0 + i);
  ptrRegister->SetBuffer(in, 16);
  ptrRegister->GetBuffer(out, 16);
  EXPECT_EQ(std::memcmp(in, out, 16), 0);
  EXPECT_STREQ(ptrDevice->GetFeatureControl()->GetStringFeature("DeviceID")->GetValue().c_str(), "CAM1");
}

TEST_F(DeviceFixture, VerifyingEngineRefusalsReachTheHost) {
  auto ptrDevice = Open("S1");
  auto ptrRemote = ptrDevice->GetRemoteFeatureControl();
  EXPECT_EQ(CodeOf([&] { ptrRemote->GetIntFeature("PayloadSize")->SetValue(1); }), -8);
  // 1 << 20 is 1048576, refused for its range (-11) and not for access (-8), as Width itself is
  // writable.
  EXPECT_EQ(CodeOf([&] { ptrRemote->GetIntFeature("Width")->SetValue(1 << 20); }), -11);
  EXPECT_EQ(CodeOf([&] { ptrRemote->GetEnumFeature("PixelFormat")->SetValue("NoSuchFormat"); }), -5);
  // The host reads the engine's description, not its source place.
  std::string strText;
  EXPECT_EQ(CodeOf([&] { ptrRemote->GetFloatFeature("DeviceTemperature")->SetValue(1.0); }, &strText), -8);
  EXPECT_EQ(strText, "{Node 'DeviceTemperature': node is not writable}");
}

TEST_F(DeviceFixture, OfflineCameraFailsFeatureAccessWithItsPortError) {
  auto ptrDevice = Open("S1");
  auto ptrCount = ptrDevice->GetRemoteFeatureControl()->GetIntFeature("SimAcquisitionStartCount");
  ptrCount->GetValue();
  Sim().SetDeviceOffline("S1", true);
  // The length is still answered with the camera offline; reading the register's content is what
  // fails with -4.
  EXPECT_EQ(CodeOf([&] { ptrDevice->GetRemoteFeatureControl()->GetRegisterFeature("SimTestRegister")->GetLength(); }),
            0);
  std::uint8_t buffer[16];
  EXPECT_EQ(CodeOf([&] {
              ptrDevice->GetRemoteFeatureControl()->GetRegisterFeature("SimTestRegister")->GetBuffer(buffer, 16);
            }),
            -4);
  Sim().SetDeviceOffline("S1", false);
}

}  // namespace

namespace {

// The simulated camera comes back online with the user set UserSetDefault names.
TEST_F(DeviceFixture, CameraComesBackWithItsDefaultUserSet) {
  {
    auto ptrDevice = Open("S1");
    auto ptrRemote = ptrDevice->GetRemoteFeatureControl();
    ptrRemote->GetIntFeature("Width")->SetValue(320);
    // The selector goes first, because UserSetSave stores into the set it names.
    ptrRemote->GetEnumFeature("UserSetSelector")->SetValue("UserSet1");
    ptrRemote->GetCommandFeature("UserSetSave")->Execute();
    ptrRemote->GetEnumFeature("UserSetDefault")->SetValue("UserSet1");
    // Moves the live width away from the saved 320, so that a camera which kept its last state
    // would show 64 at the end.
    ptrRemote->GetIntFeature("Width")->SetValue(64);
    ptrDevice->Close();
  }
  // Going offline and back stands for the restart that makes the camera load its default set.
  Sim().SetDeviceOffline("S1", true);
  Sim().SetDeviceOffline("S1", false);
  EXPECT_EQ(Open("S1")->GetRemoteFeatureControl()->GetIntFeature("Width")->GetValue(), 320);
}

}  // namespace
