// The device and interface records on their own.
#include <gtest/gtest.h>

#include <thread>

#include "NimbraException.h"
#include "QNDeviceInfo.h"
#include "QNDeviceInfoImpl.h"
#include "QNFactory.h"
#include "QNInterfaceInfoImpl.h"
#include "QnException.h"

namespace {

TEST(FactoryRecords, TransportTextsMapByExactComparison) {
  // One text drives both mappings, the device class and the interface type. The last five rows pin
  // the exact comparison: other case, a trailing space, a longer text, a shorter one and an empty
  // one all give UNKNOWN.
  const struct {
    const char* szText;
    QN_DEVICE_CLASS_LIST nClass;
    QN_TL_TYPE_LIST nType;
  } cases[] = {
      {"GEV", QN_DEVICE_CLASS_GEV, QN_TL_TYPE_GEV},
      {"Custom", QN_DEVICE_CLASS_CUSTOM, QN_TL_TYPE_CUSTOM},
      {"U3V", QN_DEVICE_CLASS_U3V, QN_TL_TYPE_U3V},
      {"CXP", QN_DEVICE_CLASS_CXP, QN_TL_TYPE_CXP},
      {"gev", QN_DEVICE_CLASS_UNKNOWN, QN_TL_TYPE_UNKNOWN},
      {"GEV ", QN_DEVICE_CLASS_UNKNOWN, QN_TL_TYPE_UNKNOWN},
      {"GEV2", QN_DEVICE_CLASS_UNKNOWN, QN_TL_TYPE_UNKNOWN},
      {"GE", QN_DEVICE_CLASS_UNKNOWN, QN_TL_TYPE_UNKNOWN},
      {"", QN_DEVICE_CLASS_UNKNOWN, QN_TL_TYPE_UNKNOWN},
  };
  for (const auto& c : cases) {
    // Each row uses new records, so a value set by an earlier row cannot hide a mapping that sets
    // nothing.
    CQNDeviceInfoImpl device;
    device.SetDeviceClass(c.szText);
    EXPECT_EQ(device.GetDeviceClass(), c.nClass) << '"' << c.szText << '"';
    CQNInterfaceInfoImpl iface;
    iface.SetType(c.szText);
    EXPECT_EQ(iface.GetType(), c.nType) << '"' << c.szText << '"';
  }
}

TEST(FactoryRecords, ANewRecordIsEmptyAndRefusesAnEmptyDevice) {
  // The smart pointer takes over the new object, and the public record made from it refers to the
  // same one. That is why the test can act on ptrRecord and read through info.
  QNSmartPtr<IQNDeviceInfoImpl> ptrRecord(new CQNDeviceInfoImpl());
  const CQNDeviceInfo info(ptrRecord);
  EXPECT_STREQ(info.GetSN().c_str(), "");
  EXPECT_EQ(info.GetAccessStatus(), QN_ACCESS_STATUS_UNKNOWN);
  EXPECT_TRUE(ptrRecord->GetParentInterface().IsNull());
  try {
    ptrRecord->SetCDevicePointer(nullptr);
    // Reached only if the call did not throw; without this line a missing exception would let the
    // test pass.
    ADD_FAILURE() << "accepted";
  } catch (const CUnexpectedError& e) {
    EXPECT_EQ(e.GetDescription(), "NULL Pointer dereferenced");
    EXPECT_EQ(e.GetErrorCode(), -1);
  }
}

TEST(FactoryRecords, NullArgumentsAreRefusedWithTheCallersPlace) {
  int nValue = 0;
  EXPECT_NO_THROW(CheckNullPointer(&nValue, "File.cpp", 1, "C::F"));
  try {
    CheckNullPointer(nullptr, "File.cpp", 12, "CQNDevice::RegisterDeviceOfflineCallback");
    ADD_FAILURE() << "accepted";
  } catch (const CInvalidParameterError& e) {
    EXPECT_EQ(e.GetDescription(), "NULL Pointer");
    // The line and function are those handed in by the caller, here 12 and the callback's name, so
    // the error points at the public entry and not at the shared check.
    EXPECT_EQ(e.GetLine(), 12);
    EXPECT_EQ(e.GetFunction(), "CQNDevice::RegisterDeviceOfflineCallback");
  }
}

// Two copies of a listed record show a text written into it later.
TEST(FactoryRecords, CopiesShareTheRecord) {
  QNSmartPtr<IQNDeviceInfoImpl> ptrRecord(new CQNDeviceInfoImpl());
  const CQNDeviceInfo a(ptrRecord);
  const CQNDeviceInfo b(a);
  ptrRecord->SetUserID("renamed");
  EXPECT_STREQ(a.GetUserID().c_str(), "renamed");
  EXPECT_STREQ(b.GetUserID().c_str(), "renamed");
}

// The open device rewrites the user ID while list holders read it.
TEST(FactoryRecords, TextsMayBeRewrittenWhileOthersRead) {
  QNSmartPtr<IQNDeviceInfoImpl> ptrRecord(new CQNDeviceInfoImpl());
  const CQNDeviceInfo info(ptrRecord);
  std::thread writer([&] {
    // The two texts have 23 characters and 1, so the stored length changes with each write. A read
    // that caught a write halfway would show up as a text that is neither of them.
    for (int i = 0; i < 2000; ++i) ptrRecord->SetUserID(i % 2 ? "a fairly long user name" : "x");
  });
  for (int i = 0; i < 2000; ++i) {
    // The text is copied once so that the three comparisons below judge the same read; calling
    // GetUserID for each could see a different text each time.
    const std::string strUser = info.GetUserID().c_str();
    // Empty is allowed because the reader may run before the writer's first write.
    EXPECT_TRUE(strUser.empty() || strUser == "x" || strUser == "a fairly long user name");
  }
  writer.join();
}

}  // namespace
