// Uninit closes the open devices: refusals, failures, devices closed under the factory and
// devices only the list still holds.
#include <memory>
#include <regex>

#include "Device.h"
#include "FactoryFixture.h"
#include "QNDevice.h"
#include "TraceCapture.h"

namespace {

using FactoryShutdown = FactoryFixture;

// A listed device whose Close does what the test says and writes down the order of closes.
class FakeDevice : public IQNDevice {
 public:
  // Leaves takes itself off the factory's open list as a proper close does. Refuses throws -7,
  // which stops the shutdown. Fails throws another code, and StaysListed returns without leaving
  // the list; the shutdown goes on past both.
  enum class EClose { Leaves, Refuses, Fails, StaysListed };
  // The log and the flag belong to the test and are held as plain pointers, so they must outlive
  // the device, including the time it spends on the factory's open list.
  FakeDevice(EClose eClose, std::vector<std::string>* pLog, const char* szName, bool* pDeleted = nullptr)
      : m_eClose(eClose), m_pLog(pLog), m_strName(szName), m_pDeleted(pDeleted) {}
  ~FakeDevice() override {
    if (m_pDeleted != nullptr) *m_pDeleted = true;
  }
  void Close() override {
    // The name is written down before the outcome is decided, so the log shows each attempt to
    // close, failed and refused ones included.
    m_pLog->push_back(m_strName);
    switch (m_eClose) {
      case EClose::Leaves:
        // This can drop the last reference the list holds. Whoever calls Close must therefore hold
        // one of its own until it returns, or the write to m_strName on the next line would touch
        // a deleted object.
        CQNFactory::GetInstance().__RemoveOpenDevice(this);
        m_strName += " closed";  // this object must still live here
        return;
      case EClose::Refuses:
        throw CNimbraException(-7, "Can't close device in event callback");
      case EClose::Fails:
        throw CNimbraException(-12, "broken");
      case EClose::StaysListed:
        return;
    }
  }
  // Lets a test turn a refusing device into one that closes, so that a later Uninit can finish.
  void SetClose(EClose eClose) { m_eClose = eClose; }

  // This and the overrides after it only complete the interface, with empty results; the tests use
  // these devices just for Close and for their place on the list.
  CQNDeviceInfo& GetDeviceInfo() override { return m_info; }
  std::uint32_t GetStreamCount() override { return 0; }
  QNSmartPtr<IQNStream> OpenStream(std::uint32_t) override { return {}; }
  QNSmartPtr<IQNFeatureControl> GetFeatureControl() override { return {}; }
  QNSmartPtr<IQNFeatureControl> GetRemoteFeatureControl() override { return {}; }
  void FlushEvent() override {}
  std::uint32_t GetEventNumInQueue() override { return 0; }
  void* RegisterDeviceOfflineCallback(IDeviceOfflineCallbackHandler*, void*) override {
    return nullptr;
  }
  void UnregisterDeviceOfflineCallback(void*) override {}
  void ExportConfigFile(const VexaCPP::qnstring&) override {}
  void ImportConfigFile(const VexaCPP::qnstring&) override {}
  QNSmartPtr<IImageProcessConfig> CreateImageProcessConfig() override { return {}; }
  void ExportConfigFileW(const wchar_t*) override {}
  void ImportConfigFileW(const wchar_t*) override {}
  QNSmartPtr<IQNInterface> GetParentInterface() override { return {}; }

 private:
  EClose m_eClose;
  std::vector<std::string>* m_pLog;
  std::string m_strName;
  bool* m_pDeleted;
  CQNDeviceInfo m_info;
};

// The returned pointer is a second reference beside the one on the open list. A test that ignores
// it leaves the list as the only owner; one that keeps it can still ask about the device after the
// list has let go.
QNSmartPtr<IQNDevice> AddFake(FakeDevice* pFake) {
  QNSmartPtr<IQNDevice> ptr(pFake);
  CQNFactory::GetInstance().__AddOpenDevice(ptr, QNSmartPtr<IQNDeviceInfoImpl>());
  return ptr;
}

TEST_F(FactoryShutdown, ClosesInOpeningOrderAndEmptiesBothLists) {
  Start();
  Update();
  std::vector<std::string> vecLog;
  bool bDeleted = false;
  AddFake(new FakeDevice(FakeDevice::EClose::Leaves, &vecLog, "A", &bDeleted));  // list holds the last reference
  QNSmartPtr<IQNDevice> b = AddFake(new FakeDevice(FakeDevice::EClose::Leaves, &vecLog, "B"));
  Factory().Uninit();
  EXPECT_EQ(vecLog, (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(bDeleted);
  EXPECT_EQ(Factory().__GetOpenDeviceCount(), 0u);
  // The update had filled the list of known devices, so this zero shows that Uninit empties it
  // along with the open list.
  EXPECT_EQ(Factory().__GetKnownDeviceCount(), 0u);
}

TEST_F(FactoryShutdown, ARefusalStopsTheShutdownWithEverythingBehindItOpen) {
  Start();
  Update();
  std::vector<std::string> vecLog;
  AddFake(new FakeDevice(FakeDevice::EClose::Leaves, &vecLog, "A"));
  QNSmartPtr<IQNDevice> b = AddFake(new FakeDevice(FakeDevice::EClose::Refuses, &vecLog, "B"));
  QNSmartPtr<IQNDevice> c = AddFake(new FakeDevice(FakeDevice::EClose::Leaves, &vecLog, "C"));
  std::string strText;
  EXPECT_EQ(CodeOf([] { CQNFactory::GetInstance().Uninit(); }, &strText), -7);
  EXPECT_EQ(strText, "Can't close device in event callback");
  // C is missing from the log: the refusal ends the loop at B, and devices behind it are not even
  // tried.
  EXPECT_EQ(vecLog, (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(Factory().__IsOpenDevice(b.getPtr()));
  EXPECT_TRUE(Factory().__IsOpenDevice(c.getPtr()));
  // All three known cameras are still there, so the device list is cleared only after the closes
  // have gone through.
  EXPECT_EQ(Factory().__GetKnownDeviceCount(), 3u);
  EXPECT_EQ(CodeOf([] { CQNFactory::GetInstance().GetInterface(1); }), 0);  // still initialised
  // B must be able to close now. TearDown calls Uninit again after vecLog is gone, and a fake
  // still listed then would write to a dead log.
  dynamic_cast<FakeDevice*>(b.getPtr())->SetClose(FakeDevice::EClose::Leaves);
  Factory().Uninit();
  // The second Uninit resumes with what is still listed: B is tried again and then C, while A,
  // which had left the first time, is not closed twice.
  EXPECT_EQ(vecLog, (std::vector<std::string>{"A", "B", "B", "C"}));
  EXPECT_EQ(Factory().__GetOpenDeviceCount(), 0u);
}

TEST_F(FactoryShutdown, FailedOrIneffectiveClosesAreTracedAndTheLoopGoesOn) {
  Start();
  TraceCapture trace;
  std::vector<std::string> vecLog;
  AddFake(new FakeDevice(FakeDevice::EClose::Fails, &vecLog, "A"));
  AddFake(new FakeDevice(FakeDevice::EClose::StaysListed, &vecLog, "B"));
  AddFake(new FakeDevice(FakeDevice::EClose::Leaves, &vecLog, "C"));
  EXPECT_EQ(CodeOf([] { CQNFactory::GetInstance().Uninit(); }), 0);
  EXPECT_EQ(vecLog, (std::vector<std::string>{"A", "B", "C"}));
  // A and B never took themselves off the list, so the shutdown loop must remove them itself;
  // otherwise it would meet them again or leave them behind.
  EXPECT_EQ(Factory().__GetOpenDeviceCount(), 0u);
  // The whole line: the function twice, the fixed text, not the failure's own ("broken").
  const std::regex kLine("CQNFactory::__CloseAllDevice\\([0-9]+\\):'CQNFactory::__CloseAllDevice':__CloseAllDevice "
                         "Exception\n?");
  std::size_t nTraced = 0;
  for (const std::string& strLine : trace.Lines()) {
    EXPECT_EQ(strLine.find("broken"), std::string::npos) << strLine;
    // The pattern has to match the whole line, and other trace lines are passed over. Two matches
    // are expected: one for A, which threw, and one for B, which returned but stayed listed; C
    // closes properly and adds none.
    if (std::regex_match(strLine, kLine)) ++nTraced;
  }
  EXPECT_EQ(nTraced, 2u);
}

TEST_F(FactoryShutdown, RealDevicesAreClosedAndEverythingHeldIsFreedAfterwards) {
  Start();
  // Weak pointers watch the two modules without keeping them alive. All the strong references are
  // made inside the block below, so by its end only a leftover owner elsewhere could keep them
  // from expiring.
  std::weak_ptr<CDevice> pWeakListed, pWeakCreated;
  {
    const VexaCPP::TList_vector list = Update();
    QNSmartPtr<IQNInterface> ptrInterface = Factory().GetInterface(1);
    QNSmartPtr<IQNDevice> ptrListed = Factory().OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL);
    QNSmartPtr<IQNDevice> ptrCreated = Factory().OpenDeviceByIP("192.168.10.50", QN_ACCESS_CONTROL);
    const std::shared_ptr<CDevice> pListed = dynamic_cast<CQNDevice*>(ptrListed.getPtr())->GetCDevice();
    pWeakListed = pListed;
    pWeakCreated = dynamic_cast<CQNDevice*>(ptrCreated.getPtr())->GetCDevice();
    // The list, the interface and the open devices now refer to objects that the factory has
    // replaced, which is the case where a forgotten link between them would show.
    Update();  // the first update's records and objects leave the factory's lists
    Factory().Uninit();
    // pListed is a strong reference, so the module can still be asked after Uninit. It was closed
    // by the shutdown and not merely by its destruction.
    EXPECT_FALSE(pListed->IsOpen());
    EXPECT_EQ(Factory().__GetOpenDeviceCount(), 0u);
    // The record's texts stay readable after Uninit, while the interface object held beside it
    // refuses its calls with -13.
    EXPECT_EQ(std::string(list[0].GetSN().c_str()), "VX0001");
    VexaCPP::TList_vector devices;
    EXPECT_EQ(CodeOf([&] { ptrInterface->GetAllDeviceInfo(devices); }), -13);
  }
  // No cycle of records and interface objects keeps a module alive.
  EXPECT_TRUE(pWeakListed.expired());
  EXPECT_TRUE(pWeakCreated.expired());
}

TEST_F(FactoryShutdown, ADeviceClosedUnderTheFactoryDoesNotStopTheShutdown) {
  Start();
  Update();
  // Only the inner device of a is closed below. Its public object stays on the factory's open
  // list, so Uninit meets a device that is already closed, must still succeed, and must go on to
  // close b.
  QNSmartPtr<IQNDevice> a = Factory().OpenDeviceBySN("VX0001", QN_ACCESS_CONTROL);
  QNSmartPtr<IQNDevice> b = Factory().OpenDeviceBySN("VX0002", QN_ACCESS_CONTROL);
  // As a log-type switch does when it closes the producers' modules.
  dynamic_cast<CQNDevice*>(a.getPtr())->GetCDevice()->DoCloseDevice();
  EXPECT_EQ(CodeOf([] { CQNFactory::GetInstance().Uninit(); }), 0);
  EXPECT_EQ(Factory().__GetOpenDeviceCount(), 0u);
  EXPECT_FALSE(dynamic_cast<CQNDevice*>(b.getPtr())->GetCDevice()->IsOpen());
}

TEST_F(FactoryShutdown, AClosedDeviceHeldAcrossUpdatesAndUninitKeepsItsParentThenGoes) {
  Start();
  std::weak_ptr<CDevice> pWeak;
  {
    Update();
    QNSmartPtr<IQNDevice> ptrDevice = Factory().OpenDeviceBySN("VX0002", QN_ACCESS_CONTROL);
    pWeak = dynamic_cast<CQNDevice*>(ptrDevice.getPtr())->GetCDevice();
    // The parent is taken before the close and kept. After the later update it is still the parent
    // of the reopened camera, although the factory's own lists hold new interface objects by then.
    const QNSmartPtr<IQNInterface> ptrParent = ptrDevice->GetParentInterface();
    ptrDevice->Close();
    EXPECT_EQ(Factory().__GetOpenDeviceCount(), 0u);
    // Closed, then opened again by the same name: a new public device.
    QNSmartPtr<IQNDevice> ptrAgain = Factory().OpenDeviceBySN("VX0002", QN_ACCESS_CONTROL);
    EXPECT_FALSE(ptrAgain == ptrDevice);
    Update();  // the records' parent links are dropped with the lists
    EXPECT_TRUE(ptrAgain->GetParentInterface() == ptrParent);
    EXPECT_STREQ(ptrParent->GetInterfaceInfo()->GetInterfaceID().c_str(), "GEV-IF0");
    Factory().Uninit();
  }
  // The block has released the closed device, the reopened one and their shared parent, so an
  // inner device still alive here would mean that they hold each other in a cycle.
  EXPECT_TRUE(pWeak.expired());
}

}  // namespace
