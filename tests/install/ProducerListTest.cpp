// A library built with a list of producer names loads every producer of the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "IQNFactory.h"
#include "NimbraException.h"
#include "platform/StringTable.h"

namespace {

TEST(ProducerList, EveryEntryKeepsItsTextAsBuilt) {
  EXPECT_EQ(vexa::platform::LoadStringResource(101),
            std::string("VexaSimCam.cti;VexaAbsent.cti;;VexaSimCam2.cti"));
  EXPECT_EQ(vexa::platform::LoadStringResource(104), std::string("VEXA \"CPP\" \\ logger"));
}

TEST(ProducerList, BothNamedProducersLoadAndTheirCamerasOpen) {
  IQNFactory& factory = IQNFactory::GetInstance();
  try {
    factory.Init();
    VexaCPP::TList_vector list;
    factory.UpdateAllDeviceList(500, list);
    std::vector<std::string> serials;
    for (std::size_t i = 0; i < list.size(); ++i) serials.push_back(list[i].GetSN().c_str());
    // VX0001 is a camera of VexaSimCam.cti, VU0001 the one of VexaSimCam2.cti.
    for (const char* serial : {"VX0001", "VU0001"}) {
      ASSERT_NE(std::find(serials.begin(), serials.end(), serial), serials.end()) << serial;
      QNSmartPtr<IQNDevice> device = factory.OpenDeviceBySN(serial, QN_ACCESS_CONTROL);
      EXPECT_EQ(std::string(device->GetDeviceInfo().GetSN().c_str()), serial);
      device->Close();
    }
  } catch (const CNimbraException& e) {
    ADD_FAILURE() << e.GetErrorCode() << " " << e.what();
  }
  factory.Uninit();
}

}  // namespace
