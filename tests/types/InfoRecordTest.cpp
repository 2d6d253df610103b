#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>

#include "FakeRecords.h"
#include "NimbraException.h"
#include "QNDeviceInfo.h"
#include "QNInterfaceInfo.h"
#include "TList_Interface_vector.h"
#include "TList_vector.h"
#include "ThrownText.h"

using VexaCPP::TList_Interface_vector;
using VexaCPP::TList_vector;

namespace {

CQNDeviceInfo MakeDevice(const char* szSN, std::atomic<int>* pDeleted = nullptr) {
  auto* pRecord = new FakeDeviceRecord(pDeleted);
  pRecord->SetSN(szSN);
  QNSmartPtr<IQNDeviceInfoImpl> ptrRecord(pRecord);
  return CQNDeviceInfo(ptrRecord);
}

std::string Serials(const TList_vector& list) {
  std::string strText;
  for (auto it = list.begin(); it != list.end(); ++it) strText += (*it).GetSN().c_str();
  return strText;
}

// Every getter of a record-less handle fails with the public null-pointer error.
void ExpectEveryGetterRefused(const IQNDeviceInfo& info) {
  const std::function<void()> getters[] = {
      [&] { info.GetVendorName(); },    [&] { info.GetModelName(); },
      [&] { info.GetSN(); },            [&] { info.GetDisplayName(); },
      [&] { info.GetDeviceID(); },      [&] { info.GetUserID(); },
      [&] { info.GetAccessStatus(); },  [&] { info.GetDeviceClass(); },
      [&] { info.GetMAC(); },           [&] { info.GetIP(); },
      [&] { info.GetSubnetMask(); },    [&] { info.GetGateway(); },
      [&] { info.GetNICMAC(); },        [&] { info.GetNICIP(); },
      [&] { info.GetNICSubnetMask(); }, [&] { info.GetNICGateway(); },
      [&] { info.GetNICDescription(); },
  };
  for (const auto& getter : getters) ExpectNullAccess(getter);
}

TEST(DeviceInfo, RecordLessHandleRefusesEveryGetter) {
  ExpectEveryGetterRefused(CQNDeviceInfo());
  const TList_vector list(3);
  ASSERT_EQ(list.size(), 3u);
  for (std::size_t i = 0; i < list.size(); ++i) ExpectEveryGetterRefused(list[i]);
}

TEST(DeviceInfo, GettersReadTheSharedRecord) {
  auto* pRecord = new FakeDeviceRecord();
  QNSmartPtr<IQNDeviceInfoImpl> ptrRecord(pRecord);
  const struct {
    void (FakeDeviceRecord::*set)(std::string);
    VexaCPP::qnstring (CQNDeviceInfo::*get)() const;
  } fields[] = {
      {&FakeDeviceRecord::SetVendorName, &CQNDeviceInfo::GetVendorName},
      {&FakeDeviceRecord::SetModelName, &CQNDeviceInfo::GetModelName},
      {&FakeDeviceRecord::SetSN, &CQNDeviceInfo::GetSN},
      {&FakeDeviceRecord::SetDisplayName, &CQNDeviceInfo::GetDisplayName},
      {&FakeDeviceRecord::SetDeviceID, &CQNDeviceInfo::GetDeviceID},
      {&FakeDeviceRecord::SetUserID, &CQNDeviceInfo::GetUserID},
      {&FakeDeviceRecord::SetMAC, &CQNDeviceInfo::GetMAC},
      {&FakeDeviceRecord::SetIP, &CQNDeviceInfo::GetIP},
      {&FakeDeviceRecord::SetSubnetMask, &CQNDeviceInfo::GetSubnetMask},
      {&FakeDeviceRecord::SetGateway, &CQNDeviceInfo::GetGateway},
      {&FakeDeviceRecord::SetNICMAC, &CQNDeviceInfo::GetNICMAC},
      {&FakeDeviceRecord::SetNICIP, &CQNDeviceInfo::GetNICIP},
      {&FakeDeviceRecord::SetNICSubnetMask, &CQNDeviceInfo::GetNICSubnetMask},
      {&FakeDeviceRecord::SetNICGateway, &CQNDeviceInfo::GetNICGateway},
      {&FakeDeviceRecord::SetNICDescription, &CQNDeviceInfo::GetNICDescription},
  };
  const CQNDeviceInfo info(ptrRecord);
  int n = 0;
  for (const auto& field : fields) {
    const std::string strValue = "value" + std::to_string(n++);
    std::string strWithNul = strValue;
    strWithNul += '\0';
    strWithNul += "tail";
    (pRecord->*field.set)(strWithNul);
    EXPECT_TRUE((info.*field.get)() == strValue.c_str());  // texts end at the first NUL
  }
  pRecord->SetAccessStatus(QN_ACCESS_STATUS_READONLY);
  pRecord->SetDeviceClass("GEV");
  EXPECT_EQ(info.GetAccessStatus(), QN_ACCESS_STATUS_READONLY);
  EXPECT_EQ(info.GetDeviceClass(), QN_DEVICE_CLASS_GEV);
}

TEST(DeviceInfo, CopiesShareTheRecordUntilTheLastIsGone) {
  std::atomic<int> nDeleted{0};
  auto* pRecord = new FakeDeviceRecord(&nDeleted);
  QNSmartPtr<IQNDeviceInfoImpl> ptrRecord(pRecord);
  auto* pFirst = new CQNDeviceInfo(ptrRecord);
  ptrRecord = QNSmartPtr<IQNDeviceInfoImpl>();
  auto* pSecond = new CQNDeviceInfo(*pFirst);
  pRecord->SetUserID("renamed");  // written later, seen by both copies
  EXPECT_TRUE(pFirst->GetUserID() == "renamed");
  EXPECT_TRUE(pSecond->GetUserID() == "renamed");
  delete pFirst;
  EXPECT_EQ(nDeleted, 0);
  EXPECT_TRUE(pSecond->GetUserID() == "renamed");
  delete pSecond;
  EXPECT_EQ(nDeleted, 1);
}

TEST(DeviceInfo, AssignmentSharesTheOthersRecord) {
  std::atomic<int> nDeleted{0};
  CQNDeviceInfo a = MakeDevice("A", &nDeleted);
  CQNDeviceInfo b = MakeDevice("B", &nDeleted);
  a = a;
  EXPECT_TRUE(a.GetSN() == "A");
  a = b;
  EXPECT_EQ(nDeleted, 1);  // a's record had no other holder
  EXPECT_TRUE(a.GetSN() == "B");
  a = CQNDeviceInfo();
  EXPECT_TRUE(b.GetSN() == "B");
  EXPECT_EQ(nDeleted, 1);
}

TEST(DeviceInfoList, BehavesAsAVectorOfSharedRecords) {
  TList_vector list;
  EXPECT_TRUE(list.begin() == list.end());
  EXPECT_TRUE(list.empty());
  list.pop_back();
  EXPECT_TRUE(list.empty());
  for (const char* sz : {"1", "2", "3"}) list.push_back(MakeDevice(sz));
  EXPECT_EQ(Serials(list), "123");
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { list.at(list.size()); }),
            "invalid vector<T> subscript");
  EXPECT_EQ(list.max_size(), 576460752303423487u);
  EXPECT_EQ(ThrownText<std::length_error>([&] { list.reserve(list.max_size() + 1); }),
            "vector<T> too long");

  auto it = list.erase(list.begin());
  EXPECT_TRUE((*it).GetSN() == "2");
  const auto afterLast = list.erase(list.end() - 1);
  EXPECT_TRUE(afterLast == list.end());
  auto inserted = list.insert(list.begin(), MakeDevice("0"));
  EXPECT_TRUE((*inserted).GetSN() == "0");
  list.insert(std::size_t{2}, MakeDevice("9"));
  EXPECT_EQ(Serials(list), "029");
  list.push_back(list.front());  // an element of the list itself, while the array grows
  EXPECT_EQ(Serials(list), "0290");

  TList_vector copy(list);
  copy = copy;
  list.clear();
  EXPECT_EQ(Serials(copy), "0290");
  list = copy;
  list.resize(2);
  list.assign(2, copy.back());
  EXPECT_EQ(Serials(list), "00");
  TList_vector* pHeap = new TList_vector(copy);
  EXPECT_EQ(pHeap->size(), 4u);
  delete pHeap;
}

TEST(DeviceInfoList, ConstIteratorMovesGiveCopies) {
  TList_vector list;
  for (const char* sz : {"a", "b", "c"}) list.push_back(MakeDevice(sz));
  const TList_vector::iterator first = list.begin();
  const TList_vector::iterator moved = first += 2;  // const form: a moved copy
  EXPECT_TRUE(first == list.begin());
  EXPECT_TRUE((*moved).GetSN() == "c");
  EXPECT_TRUE((*(moved -= 1)).GetSN() == "b");
  TList_vector::iterator walker = list.begin();
  walker += 2;
  EXPECT_TRUE((*walker).GetSN() == "c");
  EXPECT_EQ(walker - list.begin(), 2);
  EXPECT_TRUE(walker[-1].GetSN() == "b");
  const TList_vector& constList = list;
  TList_vector::const_iterator cit = constList.begin();
  EXPECT_TRUE((*(1 + cit)).GetSN() == "b");
  EXPECT_TRUE(cit < constList.end() && constList.end() >= cit);
}

TEST(InterfaceInfo, SharesItsRecordAndRefusesWithoutOne) {
  std::atomic<int> nDeleted{0};
  auto* pRecord = new FakeInterfaceRecord(&nDeleted);
  pRecord->SetType("GEV");
  pRecord->SetVendorName("Vendor");
  pRecord->SetModelName("Model");
  pRecord->SetSerialNumber("SN1");
  pRecord->SetDisplayName("eth0");
  pRecord->SetInterfaceID("IF0");
  pRecord->SetInitFlag(3);
  {
    QNSmartPtr<IQNInterfaceInfoImpl> ptrRecord(pRecord);
    CQNInterfaceInfo info(ptrRecord);
    TList_Interface_vector list;
    list.push_back(info);
    ptrRecord = QNSmartPtr<IQNInterfaceInfoImpl>();
    info = CQNInterfaceInfo();
    EXPECT_EQ(nDeleted, 0);
    const CQNInterfaceInfo& stored = list.at(0);
    EXPECT_EQ(stored.GetType(), QN_TL_TYPE_GEV);
    EXPECT_TRUE(stored.GetVendorName() == "Vendor");
    EXPECT_TRUE(stored.GetModelName() == "Model");
    EXPECT_TRUE(stored.GetSerialNumber() == "SN1");
    EXPECT_TRUE(stored.GetDisplayName() == "eth0");
    EXPECT_TRUE(stored.GetInterfaceID() == "IF0");
    EXPECT_EQ(stored.GetInitFlag(), 3u);
    ExpectNullAccess([&] { info.GetType(); });
  }
  EXPECT_EQ(nDeleted, 1);
}

TEST(InterfaceInfoList, SameOperationsAsTheDeviceList) {
  TList_Interface_vector list(2);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(list.max_size(), 576460752303423487u);
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { list.at(2); }), "invalid vector<T> subscript");
  const auto afterLast = list.erase(list.begin() + 1);
  EXPECT_TRUE(afterLast == list.end());
  list.pop_back();
  list.pop_back();
  EXPECT_TRUE(list.begin() == list.end());
}

}  // namespace
