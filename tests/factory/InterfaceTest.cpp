// The interface list, its records and the interface objects.
#include "FactoryFixture.h"
#include "IQNInterfaceInfo.h"

namespace {

using FactoryInterface = FactoryFixture;

// GetAllDeviceInfo refuses a list that already has entries, so each call here fills a new one.
std::vector<std::string> DeviceSerials(QNSmartPtr<IQNInterface> ptrInterface) {
  VexaCPP::TList_vector list;
  ptrInterface->GetAllDeviceInfo(list);
  return FactoryFixture::Serials(list);
}

// Init alone does not fill the interface list; an update does. The code is therefore -5 for an
// index out of range and not -13, which would mean that the factory is not initialised.
TEST_F(FactoryInterface, BeforeAnyUpdateThereIsNoInterface) {
  Start();
  VexaCPP::TList_Interface_vector list;
  Factory().GetAllInterfaceInfo(list);
  EXPECT_TRUE(list.empty());
  std::string strText;
  EXPECT_EQ(CodeOf([] { CQNFactory::GetInstance().GetInterface(1); }, &strText), -5);
  EXPECT_EQ(strText, "nIndex out of range");
}

TEST_F(FactoryInterface, IndicesAreOneBasedAndCheckedBothWays) {
  Start();
  Update();
  // With two cards the valid indices are 1 and 2. The extreme values catch range checks done after
  // arithmetic in 32 bits: 0 minus 1 wraps to 0xFFFFFFFF, and 0xFFFFFFFF plus 1 wraps to 0.
  const struct {
    std::uint32_t nIndex;
    int nCode;
  } cases[] = {{0, -5}, {1, 0}, {2, 0}, {3, -5}, {0xFFFFFFFFu, -5}};
  for (const auto& c : cases) {
    EXPECT_EQ(CodeOf([&c] { CQNFactory::GetInstance().GetInterface(c.nIndex); }), c.nCode)
        << c.nIndex;
  }
  // Between updates the same index gives the same object, not a new wrapper for each call.
  EXPECT_TRUE(Factory().GetInterface(2) == Factory().GetInterface(2));
}

TEST_F(FactoryInterface, RecordsAndObjectsDescribeTheCards) {
  Start();
  Update();
  VexaCPP::TList_Interface_vector list;
  Factory().GetAllInterfaceInfo(list);
  ASSERT_EQ(list.size(), 2u);
  const char* ids[] = {"GEV-IF0", "GEV-IF1"};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(std::string(list[i].GetInterfaceID().c_str()), ids[i]);
    EXPECT_EQ(list[i].GetType(), QN_TL_TYPE_GEV);
    // The list counts from 0 and GetInterface from 1, so list[0] belongs to GetInterface(1); hence
    // the i + 1.
    QNSmartPtr<IQNInterface> ptrInterface = Factory().GetInterface(static_cast<std::uint32_t>(i + 1));
    EXPECT_EQ(std::string(ptrInterface->GetInterfaceInfo()->GetInterfaceID().c_str()), ids[i]);
    // The interface object hands out one record each time, so the two pointers compare equal and
    // not just their contents.
    EXPECT_TRUE(ptrInterface->GetInterfaceInfo() == ptrInterface->GetInterfaceInfo());
  }
  // The feature control is also kept by the interface object: a second request returns the same
  // pointer. Reading InterfaceID through it shows that it is bound to the second card and not to
  // the first.
  QNSmartPtr<IQNFeatureControl> ptrControl = Factory().GetInterface(2)->GetFeatureControl();
  EXPECT_TRUE(ptrControl == Factory().GetInterface(2)->GetFeatureControl());
  EXPECT_STREQ(ptrControl->GetStringFeature("InterfaceID")->GetValue().c_str(), "GEV-IF1");
  // The camera on both cards belongs to the first only.
  EXPECT_EQ(DeviceSerials(Factory().GetInterface(1)), (std::vector<std::string>{"VX0001", "VX0002"}));
  EXPECT_EQ(DeviceSerials(Factory().GetInterface(2)), (std::vector<std::string>{"VX0003"}));
}

TEST_F(FactoryInterface, EachFullUpdateSetsItsSearchModeOnTheCards) {
  Start();
  // The lambda fetches the interface anew on each call, because an update replaces the interface
  // objects and one held from before would not be the current one.
  auto mode = [this](std::uint32_t nIndex) {
    return std::string(Factory().GetInterface(nIndex)->GetFeatureControl()
                           ->GetEnumFeature("DeviceUpdateListMode")->GetValue().c_str());
  };
  VexaCPP::TList_vector list;
  // The two update calls leave different values behind: UpdateDeviceList sets
  // DirectedSubnetBroadcast and UpdateAllDeviceList sets LimitedBroadcast. Running them one after
  // the other on both cards shows that the mode is set again on each update and is not left from
  // the previous one.
  Factory().UpdateDeviceList(200, list);
  EXPECT_EQ(mode(1), "DirectedSubnetBroadcast");
  EXPECT_EQ(mode(2), "DirectedSubnetBroadcast");
  Update();
  EXPECT_EQ(mode(1), "LimitedBroadcast");
  EXPECT_EQ(mode(2), "LimitedBroadcast");
}

TEST_F(FactoryInterface, FilledListsAreRefused) {
  Start();
  Update();
  // The list starts with one default entry, enough to count as filled. After the refusal it must
  // still have exactly that one, so the check comes before anything is added or cleared.
  VexaCPP::TList_Interface_vector interfaces(1);
  std::string strText;
  EXPECT_EQ(CodeOf([&] { Factory().GetAllInterfaceInfo(interfaces); }, &strText), -5);
  EXPECT_EQ(strText, "vectorInterfaceInfo is not empty");
  EXPECT_EQ(interfaces.size(), 1u);
  QNSmartPtr<IQNInterface> ptrInterface = Factory().GetInterface(1);
  VexaCPP::TList_vector devices;
  ptrInterface->GetAllDeviceInfo(devices);
  // The list still holds the two cameras of the call before. The refusal leaves them there: the
  // size stays 2 and does not become 4 or 0.
  EXPECT_EQ(CodeOf([&] { ptrInterface->GetAllDeviceInfo(devices); }, &strText), -5);
  EXPECT_EQ(strText, "vectorDeviceInfo must be empty");
  EXPECT_EQ(devices.size(), 2u);
}

TEST_F(FactoryInterface, AnObjectHeldAcrossUpdatesAndUninitKeepsItsRecord) {
  Start();
  Update();
  // This object is from the first update. The second update puts a new object at index 1, but the
  // old one still answers with its two cameras as long as the factory stays initialised.
  QNSmartPtr<IQNInterface> ptrOld = Factory().GetInterface(1);
  Update();
  EXPECT_FALSE(ptrOld == Factory().GetInterface(1));
  EXPECT_EQ(DeviceSerials(ptrOld), (std::vector<std::string>{"VX0001", "VX0002"}));
  Factory().Uninit();
  std::string strText;
  // While the factory is down, its own check answers first with -13. Only after the next Init does
  // the call get far enough to report -6, that this object itself is closed, so the new Init does
  // not bring old objects back to life.
  EXPECT_EQ(CodeOf([&] { ptrOld->GetInterfaceInfo(); }, &strText), -13);
  Factory().Init();
  for (const std::function<void()>& call : std::vector<std::function<void()>>{
           [&] { ptrOld->GetInterfaceInfo(); }, [&] { ptrOld->GetFeatureControl(); },
           [&] { VexaCPP::TList_vector l; ptrOld->GetAllDeviceInfo(l); }}) {
    EXPECT_EQ(CodeOf(call, &strText), -6);
    EXPECT_EQ(strText, "Interface object has been closed");
  }
}

TEST_F(FactoryInterface, InterfaceTypesOtherThanTheirProducers) {
  // A GigE Vision card under a U3V producer, a U3V one in a GigE Vision system.
  const std::string strConfig =
      "[VexaSimCam.cti]\nsystem tltype=GEV\n"
      "interface id=USB0 tltype=U3V\n"
      "interface id=NIC0 mac=00-0C-29-00-00-01 ip=10.0.0.1 mask=255.255.255.0 gateway=10.0.0.254\n" +
      GevCamera("C1", "S1", "00-00-5E-00-53-0A", "10.0.0.11") +
      GevCamera("C2", "S2", "00-00-5E-00-53-0B", "10.0.0.12", "hidden=1") +

      "[VexaSimCam2.cti]\nsystem tltype=U3V\n"
      "interface id=GEVCARD tltype=GEV mac=00-0C-29-00-00-09 ip=10.9.0.1 mask=255.255.0.0 "
      "gateway=10.9.0.254\n"
      "device id=U1 interfaces=GEVCARD serial=U1 mac=00-00-5E-00-53-0B ip=10.9.0.11\n";
  Start(strConfig, "VexaSimCam.cti;VexaSimCam2.cti");
  const VexaCPP::TList_vector devices = Update();
  VexaCPP::TList_Interface_vector list;
  Factory().GetAllInterfaceInfo(list);
  // The cards follow the order of the producers named in Start: USB0 and NIC0 from the first, then
  // GEVCARD from the second. Each type is that of the card, so list[0] is U3V although its system
  // is GEV.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].GetType(), QN_TL_TYPE_U3V);
  EXPECT_EQ(list[2].GetType(), QN_TL_TYPE_GEV);
  // The U3V producer's device under the GigE card gets the common fields only.
  const std::vector<std::string> vecSerials = Serials(devices);
  // This is an ASSERT because the next check reads the last record. U1 has a mac in the
  // configuration, yet its record shows an empty one.
  ASSERT_EQ(vecSerials.back(), "U1");
  EXPECT_EQ(std::string(devices[devices.size() - 1].GetMAC().c_str()), "");
  // Opening by address passes over the card that cannot create devices by address.
  EXPECT_EQ(CodeOf([] { CQNFactory::GetInstance().OpenDeviceByIP("10.0.0.12", QN_ACCESS_CONTROL); }), 0);
}

}  // namespace
