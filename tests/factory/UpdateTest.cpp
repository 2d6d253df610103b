// Device-list updates and the device records they hand out.
#include "FactoryFixture.h"

namespace {

using FactoryUpdate = FactoryFixture;

const char* kFourProducers = "VexaSimCam.cti;VexaSimCam2.cti;VexaSimCam3.cti;VexaSimCam4.cti";

TEST_F(FactoryUpdate, DefaultTreeListsEachCameraOnceInMacOrder) {
  Start();
  const VexaCPP::TList_vector list = Update();
  // GEV-DEV1 sits on both cards; GEV-DEV3 answers only by address.
  EXPECT_EQ(Serials(list), (std::vector<std::string>{"VX0001", "VX0002", "VX0003"}));
  EXPECT_EQ(Factory().__GetKnownDeviceCount(), 3u);
  const CQNDeviceInfo& dev = list[0];
  const struct {
    const char* szField;
    std::string strGot, strWanted;
  } fields[] = {
      {"vendor", dev.GetVendorName().c_str(), "Vexa"},
      {"model", dev.GetModelName().c_str(), "VX-500G"},
      {"display", dev.GetDisplayName().c_str(), "VX-500G (VX0001)"},
      {"device ID", dev.GetDeviceID().c_str(), "GEV-DEV0"},
      {"user ID", dev.GetUserID().c_str(), "Left"},
      {"MAC", dev.GetMAC().c_str(), "00-1A-2B-00-00-01"},
      {"IP", dev.GetIP().c_str(), "192.168.10.11"},
      {"mask", dev.GetSubnetMask().c_str(), "255.255.255.0"},
      {"gateway", dev.GetGateway().c_str(), "192.168.10.254"},
      {"NIC MAC", dev.GetNICMAC().c_str(), "00-0C-29-A0-00-01"},
      {"NIC IP", dev.GetNICIP().c_str(), "192.168.10.1"},
      {"NIC mask", dev.GetNICSubnetMask().c_str(), "255.255.255.0"},
      {"NIC gateway", dev.GetNICGateway().c_str(), "192.168.10.254"},
  };
  for (const auto& f : fields) EXPECT_EQ(f.strGot, f.strWanted) << f.szField;
  EXPECT_FALSE(std::string(dev.GetNICDescription().c_str()).empty());
  EXPECT_EQ(dev.GetDeviceClass(), QN_DEVICE_CLASS_GEV);
  EXPECT_EQ(dev.GetAccessStatus(), QN_ACCESS_STATUS_READWRITE);
  // The camera on two cards keeps the data of the first one.
  EXPECT_EQ(std::string(list[1].GetNICIP().c_str()), "192.168.10.1");
}

TEST_F(FactoryUpdate, AFilledListIsRefusedAndNothingChanges) {
  Start();
  const VexaCPP::TList_vector first = Update();
  const std::function<void(VexaCPP::TList_vector&)> updates[] = {
      [](VexaCPP::TList_vector& l) { CQNFactory::GetInstance().UpdateDeviceList(100, l); },
      [](VexaCPP::TList_vector& l) { CQNFactory::GetInstance().UpdateAllDeviceList(100, l); },
      [](VexaCPP::TList_vector& l) { CQNFactory::GetInstance().UpdateAllDeviceListEx(0, 100, l); },
  };
  for (const auto& update : updates) {
    VexaCPP::TList_vector list(first);
    std::string strText;
    EXPECT_EQ(CodeOf([&] { update(list); }, &strText), -5);
    EXPECT_EQ(strText, "vectorDeviceInfo must be empty");
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(Factory().__GetKnownDeviceCount(), 3u);
  }
}

TEST_F(FactoryUpdate, ProducerConfigurationsGiveTheirLists) {
  const std::string strNic =
      "interface id=NIC0 mac=00-0C-29-00-00-01 ip=10.0.0.1 mask=255.255.255.0 gateway=10.0.0.254\n";
  const struct {
    const char* szCase;
    std::string strConfig;
    std::string strProducers;
    std::vector<std::string> vecSerials;
  } cases[] = {
      {"found 02 then 01: 01 first",
       "[VexaSimCam.cti]\nsystem tltype=GEV\n" + strNic +
           GevCamera("C2", "S2", "00-00-5E-00-53-0B", "10.0.0.12") +
           GevCamera("C1", "S1", "00-00-5E-00-53-0A", "10.0.0.11"),
       "VexaSimCam.cti", {"S1", "S2"}},
      {"one camera on two producers: the first keeps it",
       "[VexaSimCam.cti]\nsystem tltype=GEV\n" + strNic +
           GevCamera("C1", "FIRST", "00-00-5E-00-53-0A", "10.0.0.11") +
           "[VexaSimCamNoExt.cti]\nsystem tltype=GEV\n" + strNic +
           GevCamera("C1", "SECOND", "00-00-5E-00-53-0A", "10.0.0.11") +
           GevCamera("C9", "OTHER", "00-00-5E-00-53-09", "10.0.0.19"),
       "VexaSimCam.cti;VexaSimCamNoExt.cti", {"OTHER", "FIRST"}},
      {"MACs the card does not report are never taken for duplicates",
       "[VexaSimCam.cti]\nsystem tltype=GEV\n"
       "interface id=NIC0 omit=GevDeviceMACAddress ip=10.0.0.1 mask=255.255.255.0\n" +
           GevCamera("C1", "S1", "00-00-5E-00-53-0A", "10.0.0.11") +
           GevCamera("C2", "S2", "00-00-5E-00-53-0A", "10.0.0.12"),
       "VexaSimCam.cti", {"S1", "S2"}},
      {"GigE Vision last: the sort keeps the earlier MAC-less devices in their order", "",
       "VexaSimCam2.cti;VexaSimCam3.cti;VexaSimCam4.cti;VexaSimCam.cti",
       {"VU0001", "VC0001", "VexaSimCam4-0001", "VX0001", "VX0002", "VX0003"}},
      {"no device", "[VexaSimCam.cti]\nsystem tltype=GEV\n" + strNic, "VexaSimCam.cti", {}},
      {"no interface", "[VexaSimCam.cti]\nsystem tltype=GEV\n", "VexaSimCam.cti", {}},
      {"all four kinds, registry order, GigE Vision sorted", "", kFourProducers,
       {"VX0001", "VX0002", "VX0003", "VU0001", "VC0001", "VexaSimCam4-0001"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szCase);
    Start(c.strConfig, c.strProducers);
    EXPECT_EQ(Serials(Update()), c.vecSerials) << c.szCase;
    EXPECT_EQ(Factory().__GetKnownDeviceCount(), c.vecSerials.size()) << c.szCase;
    Factory().Uninit();
  }
}

TEST_F(FactoryUpdate, AccessStatusBeyondThreeIsStoredAsZero) {
  std::string strConfig = std::string("[VexaSimCam.cti]\n") + kOneNic;
  for (int i = 0; i <= 6; ++i) {
    const std::string strN = std::to_string(i);
    strConfig += GevCamera("C" + strN, "S" + strN, "00-00-5E-00-53-0" + strN, "10.0.0.1" + strN,
                           "access_status=" + strN);
  }
  Start(strConfig);
  const VexaCPP::TList_vector list = Update();
  ASSERT_EQ(list.size(), 7u);
  const QN_ACCESS_STATUS wanted[] = {QN_ACCESS_STATUS_UNKNOWN,  QN_ACCESS_STATUS_READWRITE,
                                     QN_ACCESS_STATUS_READONLY, QN_ACCESS_STATUS_NOACCESS,
                                     QN_ACCESS_STATUS_UNKNOWN,  QN_ACCESS_STATUS_UNKNOWN,
                                     QN_ACCESS_STATUS_UNKNOWN};
  for (int i = 0; i <= 6; ++i) EXPECT_EQ(list[i].GetAccessStatus(), wanted[i]) << i;
}

TEST_F(FactoryUpdate, TransportMaskSelectsTheKinds) {
  const struct {
    std::uint32_t nMask;
    std::vector<std::string> vecSerials;
  } cases[] = {
      {0, {}},
      {16, {}},
      {4, {"VU0001"}},
      {2, {"VX0001", "VX0002", "VX0003"}},
      {15, {"VX0001", "VX0002", "VX0003", "VU0001", "VexaSimCam4-0001", "VC0001"}},
  };
  Start("", kFourProducers);
  for (const auto& c : cases) {
    Update();
    VexaCPP::TList_vector list;
    Factory().UpdateAllDeviceListEx(c.nMask, 200, list);
    EXPECT_EQ(Serials(list), c.vecSerials) << c.nMask;
    EXPECT_EQ(Factory().__GetKnownDeviceCount(), c.vecSerials.size()) << c.nMask;
  }
  // The last update listed the GigE Vision cameras; one without them forgets them.
  VexaCPP::TList_vector list;
  Factory().UpdateAllDeviceListEx(QN_TL_TYPE_U3V, 200, list);
  EXPECT_EQ(CodeOf([] { CQNFactory::GetInstance().OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL); }),
            -3);
}

TEST_F(FactoryUpdate, ANewUpdateReplacesTheRecordsButHeldOnesKeepTheirValues) {
  Start();
  const VexaCPP::TList_vector first = Update();
  VexaCPP::TList_vector second;
  Factory().UpdateDeviceList(200, second);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(Factory().__GetKnownDeviceCount(), 3u);
  EXPECT_EQ(std::string(first[0].GetSN().c_str()), "VX0001");
  Factory().Uninit();
  EXPECT_EQ(std::string(first[2].GetSN().c_str()), "VX0003");
  EXPECT_EQ(std::string(second[1].GetUserID().c_str()), "Right");
}

TEST_F(FactoryUpdate, FailingProducersStillGiveAList) {
  Start();
  SimCamControlLib control(std::string(VEXA_CTI_DIR) + "/VexaSimCam.cti");
  control.InjectStatus("IFUpdateDeviceList", 1, GC_ERR_ERROR, 100);
  EXPECT_EQ(CodeOf([this] { Update(); }), 0);
  control.Reset();
  EXPECT_EQ(Update().size(), 3u);
}

TEST_F(FactoryUpdate, ProducerWithoutInfoFunctionsIsNoError) {
  Start("", "VexaSimCamNoInfo.cti");
  VexaCPP::TList_vector list;
  EXPECT_EQ(CodeOf([&] { Factory().UpdateAllDeviceList(200, list); }), 0);
  VexaCPP::TList_Interface_vector interfaces;
  Factory().GetAllInterfaceInfo(interfaces);
  // Interfaces it cannot describe are left out, and with them their devices.
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(interfaces.size(), 0u);
  EXPECT_EQ(CodeOf([] {
              CQNFactory::GetInstance().OpenDeviceBySN("VexaSimCamNoInfo-0001", QN_ACCESS_CONTROL);
            }),
            -3);
}

}  // namespace
