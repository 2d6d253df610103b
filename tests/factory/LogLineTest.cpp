// The log lines of the factory's entries, as a host's log shows them.
#include <algorithm>

#include "FactoryFixture.h"
#include "LogCapture.h"

namespace {

using FactoryLog = FactoryFixture;

// Only the end of a line is compared, so whatever the log writes before the expected text does not
// matter. The size test has to come first: the sizes are unsigned, and for a shorter line the
// subtraction would wrap to a huge position and compare would throw.
bool HasLine(const std::vector<std::string>& vecLines, const std::string& strEnd) {
  return std::any_of(vecLines.begin(), vecLines.end(), [&](const std::string& strLine) {
    return strLine.size() >= strEnd.size() &&
           strLine.compare(strLine.size() - strEnd.size(), strEnd.size(), strEnd) == 0;
  });
}

TEST_F(FactoryLog, EachEntryWritesItsLine) {
  Start("", "VexaSimCam.cti;VexaSimCam2.cti");
  // The capture begins after Start, so the first row's "Init success!" has to come from the
  // repeated Init and not from the start-up.
  LogCapture log;
  CQNFactory& f = Factory();
  // The value 5 lies outside the modes that the factory accepts and reaches the check for an
  // undefined access mode.
  const auto m5 = static_cast<QN_ACCESS_MODE>(5);
  const QN_ACCESS_MODE c = QN_ACCESS_CONTROL;
  QNSmartPtr<IQNDevice> ptrDevice;
  // The rows are a sequence and cannot be reordered freely. The update limited to type 4 reports
  // one device, so a full update follows before cameras are opened by name. The rows that expect
  // "already been opened" rely on the row before them having opened VX0001.
  const struct {
    std::function<void()> call;
    const char* szLine;
  } cases[] = {
      {[&] { f.Init(); }, ";[DevID:] [Init success!]"},
      {[&] { Update(); }, ";[DevID:] [UpdateAllDeviceList success! time out: 500]"},
      {[&] { VexaCPP::TList_vector l; f.UpdateAllDeviceListEx(4, 200, l); },
       ";[DevID:] UpdateAllDeviceListEx success! TLType: 4 Timeout: 200 DeviceNum: 1"},
      {[&] { Update(); }, ";[DevID:] [UpdateAllDeviceList success! time out: 500]"},
      {[&] { VexaCPP::TList_Interface_vector l; f.GetAllInterfaceInfo(l); },
       ";[DevID:] GetAllInterfaceInfo success!"},
      {[&] { f.OpenDeviceBySN("", c); }, ";[DevID:] strSN is empty"},
      {[&] { f.OpenDeviceByMAC("", c); }, ";[DevID:] strMAC is empty"},
      {[&] { f.OpenDeviceByUserID("", c); }, ";[DevID:] strUserID is empty"},
      {[&] { f.OpenDeviceByIP("", c); }, ";[DevID:] strIP is empty"},
      {[&] { f.OpenDeviceByIP("1.2.3.255", c); }, ";[DevID:] strIP is wrong"},
      {[&] { f.OpenDeviceBySN("VX0001", m5); }, ";[DevID:] AccessMode is undefined"},
      {[&] { f.OpenDeviceBySN("nobody", c); }, ";[DevID:] Not found device! SN:nobody"},
      {[&] { f.OpenDeviceByMAC("nobody", c); }, ";[DevID:] Not found device! MAC:nobody"},
      {[&] { f.OpenDeviceByUserID("nobody", c); }, ";[DevID:] Not found device! UserID: nobody"},
      {[&] { f.OpenDeviceByIP("10.1.2.3", c); }, ";[DevID:] [Can't open device by IP: 10.1.2.3]"},
      {[&] { ptrDevice = f.OpenDeviceBySN("VX0001", c); },
       ";[DevID:] [OpenDeviceBySN success! SN:VX0001 AccessMode: 3]"},
      {[&] { f.OpenDeviceByMAC("00-1A-2B-00-00-01", c); },
       ";[DevID:VX-500G (VX0001)] The device has already been opened"},
      {[&] { f.OpenDeviceByIP("192.168.10.11", c); },
       ";[DevID:] The device has already been opened"},
      {[&] { f.OpenDeviceByMAC("00-1A-2B-00-00-02", QN_ACCESS_READONLY); },
       ";[DevID:] [OpenDeviceByMAC success! MAC:00-1A-2B-00-00-02 AccessMode: 2"},
      {[&] { f.OpenDeviceByUserID("Top", QN_ACCESS_EXCLUSIVE); },
       ";[DevID:] OpenDeviceByUserID success! UserID:Top AccessMode: 4"},
  };
  for (const auto& t : cases) {
    // CodeOf catches the factory's exceptions, so rows that are refused and rows that succeed run
    // through the same loop. Its result is dropped because only the log line is judged here.
    CodeOf(t.call);
    EXPECT_TRUE(HasLine(log.Lines(), t.szLine)) << t.szLine;
  }
  // Three cameras opened by the table are still open at this point; Uninit has to cope with them,
  // and the -13 that follows shows that it went through.
  f.Uninit();
  EXPECT_EQ(CodeOf([&] { f.GetInterface(1); }), -13);
}

}  // namespace

namespace {

// No Start is made here. The refused call writes its text to the log as well as throwing it, and
// Uninit writes its success line even though there was nothing to shut down.
TEST_F(FactoryLog, UninitializedCallsWriteTheirLines) {
  LogCapture log;
  EXPECT_EQ(CodeOf([] { CQNFactory::GetInstance().GetInterface(1); }), -13);
  EXPECT_TRUE(HasLine(log.Lines(), ";[DevID:] Not init API"));
  CQNFactory::GetInstance().Uninit();
  EXPECT_TRUE(HasLine(log.Lines(), ";[DevID:] [Uninit success!]"));
}

}  // namespace
