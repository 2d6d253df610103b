// Register access through the port of each control kind.
#include <cstring>
#include <limits>

#include "DeviceFixture.h"

namespace {

std::string ReadText(IQNFeatureControl& control, std::uint64_t nAddress, std::uint64_t nSize) {
  std::string strText(nSize, '\0');
  control.ReadPort(nAddress, &strText[0], &nSize);
  return strText.substr(0, strText.find('\0'));
}

TEST_F(DeviceFixture, EachKindReadsThroughItsOwnPort) {
  auto ptrDevice = Open("S1");
  auto ptrStream = ptrDevice->OpenStream(0);
  EXPECT_EQ(ReadText(*ptrDevice->GetRemoteFeatureControl(), 0x060, 32), "S1");  // DeviceSerialNumber
  EXPECT_EQ(ReadText(*ptrDevice->GetFeatureControl(), 0x000, 64), "CAM1");       // DeviceID
  EXPECT_EQ(ReadText(*ptrStream->GetFeatureControl(), 0x000, 64),
            ptrStream->GetFeatureControl()->GetStringFeature("StreamID")->GetValue().c_str());
}

TEST_F(DeviceFixture, PortWritesAndStackedAccessReachTheCamera) {
  auto ptrDevice = Open("S1");
  auto ptrRemote = ptrDevice->GetRemoteFeatureControl();
  std::uint8_t in[16], out[16] = {};
  for (int i = 0; i < 16; ++i) in[i] = static_cast<std::uint8_t>(i * 7);
  std::uint64_t nSize = 16;
  ptrRemote->WritePort(0x900, in, &nSize);
  EXPECT_EQ(nSize, 16u);
  ptrRemote->GetRegisterFeature("SimTestRegister")->GetBuffer(out, 16);
  EXPECT_EQ(std::memcmp(in, out, 16), 0);

  std::uint8_t first[8] = {}, second[8] = {};
  QN_REGISTER_STACK_ENTRY entries[2] = {{0x900, first, 8}, {0x908, second, 8}};
  std::uint64_t nEntries = 2;
  ptrRemote->ReadPortStacked(entries, &nEntries);
  EXPECT_EQ(nEntries, 2u);
  EXPECT_EQ(std::memcmp(first, in, 8), 0);
  EXPECT_EQ(std::memcmp(second, in + 8, 8), 0);
  std::memset(first, 0x5A, 8);
  nEntries = 1;
  ptrRemote->WritePortStacked(entries, &nEntries);
  ptrRemote->GetRegisterFeature("SimTestRegister")->GetBuffer(out, 16);
  EXPECT_EQ(out[0], 0x5A);
  EXPECT_EQ(out[8], in[8]);
}

TEST_F(DeviceFixture, PortRefusalsArePublicExceptions) {
  auto ptrDevice = Open("S1");
  auto ptrRemote = ptrDevice->GetRemoteFeatureControl();
  std::uint8_t buffer[8] = {};
  std::uint64_t nSize = 8;
  std::string strText;
  EXPECT_EQ(CodeOf([&] { ptrRemote->ReadPortStacked(nullptr, &nSize); }, &strText), -5);
  EXPECT_EQ(strText, "{Invalid Param}");
  QN_REGISTER_STACK_ENTRY entry = {0x900, buffer, 8};
  EXPECT_EQ(CodeOf([&] { ptrRemote->WritePortStacked(&entry, nullptr); }), -5);
  std::uint64_t nHuge = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(CodeOf([&] { ptrRemote->ReadPortStacked(&entry, &nHuge); }), -1);
  // A read-only register refuses the write with the producer's access status.
  std::uint64_t nFour = 4;
  EXPECT_EQ(CodeOf([&] { ptrRemote->WritePort(0x500, buffer, &nFour); }), -8);
  EXPECT_NE(CodeOf([&] { ptrRemote->ReadPort(0x7FFFFF00, buffer, &nSize); }), 0);

  // A held control never reaches a closed handle or an unloaded producer.
  auto ptrLocal = ptrDevice->GetFeatureControl();
  ptrDevice->Close();
  nSize = 8;
  EXPECT_EQ(CodeOf([&] { ptrRemote->ReadPort(0x900, buffer, &nSize); }, &strText), -6);
  EXPECT_EQ(strText, "{Device object has been closed}");
  EXPECT_EQ(CodeOf([&] { ptrLocal->WritePortStacked(&entry, &nSize); }), -6);
  Factory().Uninit();
  EXPECT_EQ(CodeOf([&] { ptrRemote->ReadPort(0x900, buffer, &nSize); }), -13);
  Factory().Init();
}

}  // namespace
