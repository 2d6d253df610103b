// Configuration export and import of the device, and feature save and load of its controls:
// round trips, the default user set, passes, refused files and writes that fail.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>

#include "DeviceFixture.h"

namespace {

std::string ReadAll(const std::string& strPath) {
  std::ifstream is(strPath, std::ios::binary);
  std::stringstream ss;
  ss << is.rdbuf();
  return ss.str();
}

std::wstring Wide(const std::string& strPath) { return std::wstring(strPath.begin(), strPath.end()); }

void WriteAll(const std::string& strPath, const std::string& strText) {
  std::ofstream(strPath, std::ios::binary | std::ios::trunc) << strText;
}

class DeviceFileTest : public DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    m_strDir = (boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("vexa-cfg-%%%%%%")).string();
    boost::filesystem::create_directories(m_strDir);
  }
  void TearDown() override {
    boost::filesystem::remove_all(m_strDir);
    DeviceFixture::TearDown();
  }
  std::string Path(const char* szName) const { return m_strDir + "/" + szName; }
  // An open device with every stream open.
  QNSmartPtr<IQNDevice> Ready(const char* szSerial) {
    auto ptrDevice = Open(szSerial);
    for (std::uint32_t i = 0; i < ptrDevice->GetStreamCount(); ++i) m_vecStreams.push_back(ptrDevice->OpenStream(i));
    return ptrDevice;
  }
  static std::int64_t Loads(IQNDevice& device) {
    return device.GetRemoteFeatureControl()->GetIntFeature("UserSetLoadCount")->GetValue();
  }
  std::size_t FilesInDir() const {
    return static_cast<std::size_t>(std::distance(boost::filesystem::directory_iterator(m_strDir), {}));
  }

  std::string m_strDir;
  std::vector<QNSmartPtr<IQNStream>> m_vecStreams;
};

TEST_F(DeviceFileTest, ExportImportRoundTripOfAllThreeSections) {
  auto ptrDevice = Ready("S1");
  auto ptrRemote = ptrDevice->GetRemoteFeatureControl();
  auto ptrLocal = ptrDevice->GetFeatureControl();
  auto ptrStream = m_vecStreams[0]->GetFeatureControl();
  ptrRemote->GetIntFeature("Width")->SetValue(320);
  ptrRemote->GetStringFeature("DeviceUserID")->SetValue("a</b> & c");
  ptrLocal->GetIntFeature("SimLocalSetting")->SetValue(7);
  ptrStream->GetIntFeature("SimStreamSetting")->SetValue(9);
  ptrDevice->ExportConfigFile(Path("cam.cfg").c_str());
  ptrRemote->GetIntFeature("Width")->SetValue(64);
  ptrRemote->GetStringFeature("DeviceUserID")->SetValue("other");
  ptrLocal->GetIntFeature("SimLocalSetting")->SetValue(1);
  ptrStream->GetIntFeature("SimStreamSetting")->SetValue(2);
  const std::int64_t nLoads = Loads(*ptrDevice);
  ptrDevice->ImportConfigFileW(Wide(Path("cam.cfg")).c_str());
  EXPECT_EQ(ptrRemote->GetIntFeature("Width")->GetValue(), 320);
  EXPECT_STREQ(ptrRemote->GetStringFeature("DeviceUserID")->GetValue().c_str(), "a</b> & c");
  EXPECT_EQ(ptrLocal->GetIntFeature("SimLocalSetting")->GetValue(), 7);
  EXPECT_EQ(ptrStream->GetIntFeature("SimStreamSetting")->GetValue(), 9);
  EXPECT_EQ(Loads(*ptrDevice), nLoads + 1);
}

// Without register streaming the file is applied twice, with it once.
TEST_F(DeviceFileTest, RegisterStreamingCamerasGetOnePass) {
  std::uint64_t nWrites[2] = {};
  const char* serials[2] = {"S1", "SRS"};
  for (int i = 0; i < 2; ++i) {
    auto ptrDevice = Ready(serials[i]);
    ptrDevice->ExportConfigFile(Path("pass.cfg").c_str());
    const std::uint64_t nBefore = Sim().GetCallCount("GCWritePort");
    ptrDevice->ImportConfigFile(Path("pass.cfg").c_str());
    nWrites[i] = Sim().GetCallCount("GCWritePort") - nBefore;
    m_vecStreams.clear();
    ptrDevice->Close();
  }
  // Each import also selects "Default" and executes UserSetLoad: two writes outside the passes.
  ASSERT_GT(nWrites[1], 2u);
  EXPECT_EQ(nWrites[0] - 2, 2 * (nWrites[1] - 2));
}

// A refused file leaves the camera untouched: no user-set load and no feature written.
TEST_F(DeviceFileTest, RefusedFilesLeaveTheCameraUntouched) {
  {
    auto ptrOther = Ready("SX");
    ptrOther->ExportConfigFile(Path("other-model.cfg").c_str());
    m_vecStreams.clear();
    ptrOther->Close();
  }
  auto ptrDevice = Ready("S1");
  ptrDevice->ExportConfigFile(Path("good.cfg").c_str());
  const std::string strGood = ReadAll(Path("good.cfg"));
  std::string strVersion = strGood;
  const std::size_t nVersion = strVersion.find("FileVersion");
  ASSERT_NE(nVersion, std::string::npos);
  strVersion.replace(strVersion.find_first_of("0123456789", nVersion), 1, "9");
  WriteAll(Path("version.cfg"), strVersion);
  WriteAll(Path("truncated.cfg"), strGood.substr(0, strGood.size() / 3));
  WriteAll(Path("garbage.cfg"), "\x01\x02 not a feature file\n\xff\xfe");
  WriteAll(Path("empty.cfg"), "");
  const char* files[] = {"other-model.cfg", "version.cfg", "truncated.cfg", "garbage.cfg", "empty.cfg", "missing.cfg"};
  const std::int64_t nLoads = Loads(*ptrDevice);
  for (const char* szFile : files) {
    const std::uint64_t nWrites = Sim().GetCallCount("GCWritePort");
    std::string strText;
    EXPECT_EQ(CodeOf([&] { ptrDevice->ImportConfigFile(Path(szFile).c_str()); }, &strText), -1) << szFile;
    EXPECT_EQ(Sim().GetCallCount("GCWritePort"), nWrites) << szFile << ": " << strText;
    EXPECT_EQ(Loads(*ptrDevice), nLoads) << szFile;
  }
}

TEST_F(DeviceFileTest, UserSetStepFollowsTheCamera) {
  struct SCase {
    const char* szSerial;
    bool bLoads;
  };
  for (const SCase& c : {SCase{"SND", false}, SCase{"SRL", false}, SCase{"S1", true}}) {
    auto ptrDevice = Ready(c.szSerial);
    ptrDevice->ExportConfigFile(Path("sets.cfg").c_str());
    const std::int64_t nLoads = Loads(*ptrDevice);
    EXPECT_EQ(CodeOf([&] { ptrDevice->ImportConfigFile(Path("sets.cfg").c_str()); }), 0) << c.szSerial;
    EXPECT_EQ(Loads(*ptrDevice), nLoads + (c.bLoads ? 1 : 0)) << c.szSerial;
    m_vecStreams.clear();
    ptrDevice->Close();
  }
  auto ptrNoSets = Ready("SUN");
  EXPECT_FALSE(ptrNoSets->GetRemoteFeatureControl()->IsImplemented("UserSetLoad"));
  ptrNoSets->ExportConfigFile(Path("nosets.cfg").c_str());
  EXPECT_EQ(CodeOf([&] { ptrNoSets->ImportConfigFile(Path("nosets.cfg").c_str()); }), 0);
}

TEST_F(DeviceFileTest, ArgumentsAndStreamStatesAreCheckedFirst) {
  std::string strText;
  auto ptrNone = Open("S0");
  EXPECT_EQ(CodeOf([&] { ptrNone->ExportConfigFile(Path("x.cfg").c_str()); }, &strText), -1);
  EXPECT_EQ(strText, "{Stream number should not be zero}");
  auto ptrTwo = Open("S2");
  EXPECT_EQ(CodeOf([&] { ptrTwo->ImportConfigFile(""); }, &strText), -5);
  EXPECT_EQ(strText, "{argument should not be NULL}");
  EXPECT_EQ(CodeOf([&] { ptrTwo->ExportConfigFileW(nullptr); }), -5);
  auto ptrStream = ptrTwo->OpenStream(0);
  EXPECT_EQ(CodeOf([&] { ptrTwo->ImportConfigFile(Path("missing.cfg").c_str()); }, &strText), -7);
  EXPECT_EQ(strText, "{Can't import configuration file before stream opened}");
  EXPECT_EQ(CodeOf([&] { ptrTwo->ExportConfigFile(Path("x.cfg").c_str()); }, &strText), -7);
  EXPECT_EQ(strText, "{Can't export configuration files before stream opened}");
  auto ptrSecond = ptrTwo->OpenStream(1);
  EXPECT_EQ(CodeOf([&] { ptrTwo->ImportConfigFileW(L""); }, &strText), -1);
  EXPECT_EQ(strText, "{Can't open config file}");
  EXPECT_EQ(CodeOf([&] { ptrTwo->ExportConfigFileW(L""); }, &strText), -1);
  EXPECT_EQ(strText, "{Can't open file path}");
  EXPECT_EQ(CodeOf([&] { ptrTwo->ExportConfigFile(Path("no/such/dir.cfg").c_str()); }, &strText), -1);
  EXPECT_EQ(strText, "{Can't open file path}");
  EXPECT_EQ(CodeOf([&] { ptrTwo->ExportConfigFile("\xff\xfe"); }, &strText), -1);
  EXPECT_EQ(strText, "{Failed to resolve file path}");
  ptrTwo->Close();
  EXPECT_EQ(CodeOf([&] { ptrTwo->ExportConfigFile(""); }), -6);
}

// A write that fails keeps the old file whole and leaves no temporary file behind.
TEST_F(DeviceFileTest, FailedWriteKeepsTheOldFile) {
  auto ptrDevice = Ready("S1");
  auto ptrRemote = ptrDevice->GetRemoteFeatureControl();
  const std::string strOld = "the previous configuration\n";
  WriteAll(Path("kept.cfg"), strOld);
  ::chmod(Path("kept.cfg").c_str(), 0640);
  ptrDevice->ExportConfigFile(Path("kept.cfg").c_str());
  struct stat st {};
  ::stat(Path("kept.cfg").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the permissions stay";
  const std::string strFirst = ReadAll(Path("kept.cfg"));
  EXPECT_NE(strFirst, strOld);
  ptrRemote->GetIntFeature("Width")->SetValue(512);

  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  void (*pOldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string strText, strSaveText;
  const int nExport = CodeOf([&] { ptrDevice->ExportConfigFile(Path("kept.cfg").c_str()); }, &strText);
  const int nSave = CodeOf([&] { ptrRemote->FeatureSave(Path("kept.cfg").c_str()); }, &strSaveText);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, pOldHandler);
  EXPECT_EQ(nExport, -1);
  EXPECT_EQ(strText, "{Failed to write config file}");
  EXPECT_EQ(nSave, -1);
  EXPECT_EQ(strSaveText, "{Failed to write config file}");
  EXPECT_EQ(ReadAll(Path("kept.cfg")), strFirst);
  EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(DeviceFileTest, FeatureSaveAndLoadOfEachControl) {
  auto ptrDevice = Ready("S1");
  auto ptrRemote = ptrDevice->GetRemoteFeatureControl();
  auto ptrLocal = ptrDevice->GetFeatureControl();
  ptrRemote->GetFloatFeature("ExposureTime")->SetValue(1234.0);
  ptrLocal->GetIntFeature("SimLocalSetting")->SetValue(11);
  ptrRemote->FeatureSave(Path("remote.cfg").c_str());
  EXPECT_EQ(CodeOf([&] { ptrLocal->FeatureSaveW(L"/dev/null/unused"); }), -1);
  ptrLocal->FeatureSave(Path("local.cfg").c_str());
  ptrRemote->GetFloatFeature("ExposureTime")->SetValue(99.0);
  ptrLocal->GetIntFeature("SimLocalSetting")->SetValue(3);
  const std::int64_t nLoads = Loads(*ptrDevice);
  ptrRemote->FeatureLoad(Path("remote.cfg").c_str(), true);
  ptrLocal->FeatureLoadW(Wide(Path("local.cfg")).c_str(), false);
  EXPECT_DOUBLE_EQ(ptrRemote->GetFloatFeature("ExposureTime")->GetValue(), 1234.0);
  EXPECT_EQ(ptrLocal->GetIntFeature("SimLocalSetting")->GetValue(), 11);
  EXPECT_EQ(Loads(*ptrDevice), nLoads + 1);
  // A file of another control's kind is refused before anything changes.
  std::string strText;
  EXPECT_EQ(CodeOf([&] { ptrRemote->FeatureLoad(Path("local.cfg").c_str(), false); }, &strText), -1);
  EXPECT_EQ(Loads(*ptrDevice), nLoads + 1);
  EXPECT_EQ(CodeOf([&] { ptrRemote->FeatureLoad("", false); }, &strText), -1);
  EXPECT_EQ(strText, "{Failed to resolve file name}");
  EXPECT_EQ(CodeOf([&] { ptrRemote->FeatureLoadW(nullptr, false); }, &strText), -5);
  EXPECT_EQ(strText, "{NULL Pointer}");
  EXPECT_EQ(CodeOf([&] { ptrRemote->FeatureSaveW(L""); }, &strText), -1);
  EXPECT_EQ(strText, "{Can't open config file}");
  EXPECT_EQ(CodeOf([&] { ptrRemote->FeatureLoad(Path("missing.cfg").c_str(), false); }), -1);
  EXPECT_EQ(Loads(*ptrDevice), nLoads + 1) << "a missing file resets nothing";
  ptrDevice->Close();
  EXPECT_EQ(CodeOf([&] { ptrRemote->FeatureSave(Path("remote.cfg").c_str()); }), -6);
}

}  // namespace

namespace {

// Unknown features and line ends of another system are no reason to crash: an unknown
// feature is named in the failure, a CRLF file is read or refused as a whole.
TEST_F(DeviceFileTest, UnknownFeaturesAndForeignLineEnds) {
  auto ptrDevice = Ready("S1");
  ptrDevice->ExportConfigFile(Path("base.cfg").c_str());
  std::string strText = ReadAll(Path("base.cfg"));
  const std::size_t nWidth = strText.find("Width\t");
  ASSERT_NE(nWidth, std::string::npos) << strText.substr(0, 400);
  std::string strUnknown = strText;
  strUnknown.insert(nWidth, "NoSuchFeatureAtAll\t1\n");
  WriteAll(Path("unknown.cfg"), strUnknown);
  std::string strMessage;
  EXPECT_EQ(CodeOf([&] { ptrDevice->ImportConfigFile(Path("unknown.cfg").c_str()); }, &strMessage), -1);
  EXPECT_NE(strMessage.find("NoSuchFeatureAtAll"), std::string::npos) << strMessage;
  std::string strCrlf;
  for (char c : strText) {
    if (c == '\n') strCrlf += '\r';
    strCrlf += c;
  }
  WriteAll(Path("crlf.cfg"), strCrlf);
  const int nCode = CodeOf([&] { ptrDevice->ImportConfigFile(Path("crlf.cfg").c_str()); });
  EXPECT_TRUE(nCode == 0 || nCode == -1) << nCode;
}

}  // namespace

namespace {

TEST_F(DeviceFileTest, FilesAreRefusedWhileAStreamAcquires) {
  auto ptrDevice = Ready("S1");
  m_vecStreams[0]->StartGrab();
  std::string strText;
  EXPECT_EQ(CodeOf([&] { ptrDevice->ExportConfigFile(Path("x.cfg").c_str()); }, &strText), -7);
  EXPECT_EQ(strText, "{Can't export config file after capture started}");
  EXPECT_EQ(CodeOf([&] { ptrDevice->ImportConfigFile(Path("x.cfg").c_str()); }, &strText), -7);
  EXPECT_EQ(strText, "{Can't import config file after capture started}");
  EXPECT_EQ(CodeOf([&] { ptrDevice->GetRemoteFeatureControl()->FeatureSave(Path("x.cfg").c_str()); }, &strText), -7);
  EXPECT_EQ(strText, "{Can't import config file after start capture}");
  EXPECT_EQ(CodeOf([&] { m_vecStreams[0]->GetFeatureControl()->FeatureSave(Path("x.cfg").c_str()); }), -7);
  m_vecStreams[0]->StopGrab();
  EXPECT_EQ(CodeOf([&] { ptrDevice->ExportConfigFile(Path("x.cfg").c_str()); }), 0);
  EXPECT_EQ(CodeOf([&] { m_vecStreams[0]->GetFeatureControl()->FeatureSave(Path("s.cfg").c_str()); }), 0);
  EXPECT_EQ(CodeOf([&] { m_vecStreams[0]->GetFeatureControl()->FeatureLoad(Path("s.cfg").c_str(), true); }), 0);
  EXPECT_EQ(FilesInDir(), 2u);
}

}  // namespace

#include "LogCapture.h"
#include "TraceCapture.h"

namespace {

// The lines without their process tag and device ID.
std::vector<std::string> Texts(const std::vector<std::string>& vecLines) {
  std::vector<std::string> vecTexts;
  for (const std::string& strLine : vecLines) {
    const std::size_t nAt = strLine.find("] ");
    vecTexts.push_back(nAt == std::string::npos ? strLine : strLine.substr(nAt + 2));
  }
  return vecTexts;
}

// A camera that refuses its user-set load: the feature load passes over it with a trace line
// only, the configuration import also with an ERROR line.
TEST_F(DeviceFileTest, UserSetRefusalIsTracedByTheLoadAndLoggedByTheImport) {
  auto ptrDevice = Ready("SRL");
  auto ptrRemote = ptrDevice->GetRemoteFeatureControl();
  ptrRemote->FeatureSave(Path("remote.cfg").c_str());
  ptrDevice->ExportConfigFile(Path("device.cfg").c_str());
  std::vector<std::string> vecLoadTrace, vecImportTrace;
  {
    LogCapture log;
    TraceCapture trace;
    EXPECT_EQ(CodeOf([&] { ptrRemote->FeatureLoad(Path("remote.cfg").c_str(), false); }), 0);
    EXPECT_EQ(log.Lines(log4cplus::ERROR_LOG_LEVEL), std::vector<std::string>{});
    vecLoadTrace = trace.Lines();
  }
  const std::string kRefusal = "{Access denied:UserSetLoad refused}";
  EXPECT_EQ(vecLoadTrace, std::vector<std::string>{kRefusal + "\n"});
  {
    LogCapture log;
    TraceCapture trace;
    EXPECT_EQ(CodeOf([&] { ptrDevice->ImportConfigFile(Path("device.cfg").c_str()); }), 0);
    vecImportTrace = trace.Lines();
    EXPECT_EQ(Texts(log.Lines(log4cplus::ERROR_LOG_LEVEL)), std::vector<std::string>{"[" + kRefusal + "]"});
  }
  EXPECT_EQ(vecImportTrace, vecLoadTrace);
}

// The file check answers a closed owner with its own lines, before the call is counted in.
TEST_F(DeviceFileTest, ClosedOwnersRefuseFilesWithTheFileChecksLines) {
  auto ptrDevice = Ready("S1");
  auto ptrRemote = ptrDevice->GetRemoteFeatureControl();
  auto ptrLocal = ptrDevice->GetFeatureControl();
  auto ptrStreamControl = m_vecStreams[0]->GetFeatureControl();
  m_vecStreams[0]->Close();
  struct SCase {
    const char* szWhat;
    std::function<void()> fn;
    const char* szText;
    const char* szLine;
  };
  const std::string strPath = Path("x.cfg");
  const std::wstring strWide = Wide(strPath);
  const SCase streamCases[] = {
      {"stream save", [&] { ptrStreamControl->FeatureSave(strPath.c_str()); }, "{DataStream object has been closed}",
       "[DataStream object has been closed!]"},
      {"stream load", [&] { ptrStreamControl->FeatureLoadW(strWide.c_str(), false); },
       "{DataStream object has been closed}", "[DataStream object has been closed!]"},
  };
  const SCase deviceCases[] = {
      {"device save", [&] { ptrRemote->FeatureSave(strPath.c_str()); }, "{Device object has been closed}",
       "[Device object has been closed]"},
      {"device load", [&] { ptrRemote->FeatureLoad(strPath.c_str(), false); }, "{Device object has been closed}",
       "[Device object has been closed]"},
      {"local save", [&] { ptrLocal->FeatureSaveW(strWide.c_str()); },
       "{Device object has been closed}", "[Device object has been closed]"},
  };
  auto run = [](const SCase& c) {
    LogCapture log;
    std::string strText;
    EXPECT_EQ(CodeOf(c.fn, &strText), -6) << c.szWhat;
    EXPECT_EQ(strText, c.szText) << c.szWhat;
    EXPECT_EQ(Texts(log.Lines(log4cplus::ERROR_LOG_LEVEL)), std::vector<std::string>{c.szLine}) << c.szWhat;
  };
  for (const SCase& c : streamCases) run(c);
  ptrDevice->Close();
  for (const SCase& c : deviceCases) run(c);
}

}  // namespace
