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

// Reads in binary so that CR and LF arrive as stored. A file that cannot be opened gives an empty
// string, not an error, so callers compare the text or check that it is not empty.
std::string ReadAll(const std::string& strPath) {
  std::ifstream is(strPath, std::ios::binary);
  std::stringstream ss;
  ss << is.rdbuf();
  return ss.str();
}

// Widens byte by byte without decoding, which is right for ASCII paths only.
std::wstring Wide(const std::string& strPath) { return std::wstring(strPath.begin(), strPath.end()); }

// The stream is a temporary: it is flushed and closed at the end of the statement, so the file is
// complete when the next line uses it.
void WriteAll(const std::string& strPath, const std::string& strText) {
  std::ofstream(strPath, std::ios::binary | std::ios::trunc) << strText;
}

// Gives a test its own folder for files and keeps the opened streams alive beside the device,
// since export and import are refused unless the device's streams are open.
class DeviceFileTest : public DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    // unique_path puts a random hex digit in place of each percent sign, so test runs side by side
    // do not share a folder.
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
    // Streams are appended, never replaced. A test that calls Ready() again clears m_vecStreams
    // first, or index 0 would still be the earlier device's stream.
    for (std::uint32_t i = 0; i < ptrDevice->GetStreamCount(); ++i) m_vecStreams.push_back(ptrDevice->OpenStream(i));
    return ptrDevice;
  }
  // Tests compare this counter before and after a call to learn whether a user set was loaded.
  // Reading it does not disturb their counts of GCWritePort.
  static std::int64_t Loads(IQNDevice& device) {
    return device.GetRemoteFeatureControl()->GetIntFeature("UserSetLoadCount")->GetValue();
  }
  std::size_t FilesInDir() const {
    // Counts the folder's direct entries, subfolders and links included, without descending. The
    // empty braces become the end iterator.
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
  // Characters with a meaning in markup, a closing tag and an ampersand, must come back unchanged
  // and must not end the value early.
  ptrRemote->GetStringFeature("DeviceUserID")->SetValue("a</b> & c");
  ptrLocal->GetIntFeature("SimLocalSetting")->SetValue(7);
  ptrStream->GetIntFeature("SimStreamSetting")->SetValue(9);
  ptrDevice->ExportConfigFile(Path("cam.cfg").c_str());
  // From here each value differs from the exported one, so a section that the import skipped would
  // show as 64, "other", 1 or 2.
  ptrRemote->GetIntFeature("Width")->SetValue(64);
  ptrRemote->GetStringFeature("DeviceUserID")->SetValue("other");
  ptrLocal->GetIntFeature("SimLocalSetting")->SetValue(1);
  ptrStream->GetIntFeature("SimStreamSetting")->SetValue(2);
  const std::int64_t nLoads = Loads(*ptrDevice);
  // Exported through the narrow call and imported through the wide one: both must reach the same
  // file.
  ptrDevice->ImportConfigFileW(Wide(Path("cam.cfg")).c_str());
  EXPECT_EQ(ptrRemote->GetIntFeature("Width")->GetValue(), 320);
  EXPECT_STREQ(ptrRemote->GetStringFeature("DeviceUserID")->GetValue().c_str(), "a</b> & c");
  EXPECT_EQ(ptrLocal->GetIntFeature("SimLocalSetting")->GetValue(), 7);
  EXPECT_EQ(ptrStream->GetIntFeature("SimStreamSetting")->GetValue(), 9);
  // Exactly one load, although this camera gets the values in two passes: a load between the
  // passes would throw away the first.
  EXPECT_EQ(Loads(*ptrDevice), nLoads + 1);
}

// Without register streaming the file is applied twice, with it once.
TEST_F(DeviceFileTest, RegisterStreamingCamerasGetOnePass) {
  std::uint64_t nWrites[2] = {};
  const char* serials[2] = {"S1", "SRS"};
  for (int i = 0; i < 2; ++i) {
    auto ptrDevice = Ready(serials[i]);
    ptrDevice->ExportConfigFile(Path("pass.cfg").c_str());
    // Taken after the export, so that writes made by opening or exporting are not counted as the
    // import's.
    const std::uint64_t nBefore = Sim().GetCallCount("GCWritePort");
    ptrDevice->ImportConfigFile(Path("pass.cfg").c_str());
    nWrites[i] = Sim().GetCallCount("GCWritePort") - nBefore;
    // Empties the list before the next Ready() appends the other camera's streams.
    m_vecStreams.clear();
    ptrDevice->Close();
  }
  // Each import also selects "Default" and executes UserSetLoad: two writes outside the passes.
  ASSERT_GT(nWrites[1], 2u);
  // With 12 writes on the streaming camera, 10 belong to its single pass, so the other must show
  // 22: 22 - 2 = 2 * 10. The assertion above keeps the unsigned subtraction from wrapping and
  // rules out a pass that wrote nothing.
  EXPECT_EQ(nWrites[0] - 2, 2 * (nWrites[1] - 2));
}

// A refused file leaves the camera untouched: no user-set load and no feature written.
TEST_F(DeviceFileTest, RefusedFilesLeaveTheCameraUntouched) {
  {
    // A well-formed file, but exported from another camera. That device is closed and its streams
    // are dropped before S1 is opened.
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
  // Overwrites the first digit after the FileVersion label, so 1.0 would become 9.0. The rest of
  // the file stays as exported, which leaves the version as the reason for the refusal.
  strVersion.replace(strVersion.find_first_of("0123456789", nVersion), 1, "9");
  WriteAll(Path("version.cfg"), strVersion);
  // A third of a good file: it starts correctly and then breaks off.
  WriteAll(Path("truncated.cfg"), strGood.substr(0, strGood.size() / 3));
  WriteAll(Path("garbage.cfg"), "\x01\x02 not a feature file\n\xff\xfe");
  WriteAll(Path("empty.cfg"), "");
  // The last name is never written, so a file that does not exist must meet the same rule as the
  // bad ones.
  const char* files[] = {"other-model.cfg", "version.cfg", "truncated.cfg", "garbage.cfg", "empty.cfg", "missing.cfg"};
  const std::int64_t nLoads = Loads(*ptrDevice);
  for (const char* szFile : files) {
    // Taken anew for each file, so that a failure points at the file that caused the write.
    const std::uint64_t nWrites = Sim().GetCallCount("GCWritePort");
    std::string strText;
    EXPECT_EQ(CodeOf([&] { ptrDevice->ImportConfigFile(Path(szFile).c_str()); }, &strText), -1) << szFile;
    // The load counter alone would miss a feature written without a user-set load, so the port
    // writes are compared as well.
    EXPECT_EQ(Sim().GetCallCount("GCWritePort"), nWrites) << szFile << ": " << strText;
    EXPECT_EQ(Loads(*ptrDevice), nLoads) << szFile;
  }
}

TEST_F(DeviceFileTest, UserSetStepFollowsTheCamera) {
  struct SCase {
    const char* szSerial;
    bool bLoads;
  };
  // The import must succeed on all three cameras. What differs is the counter: it stays for SND
  // and SRL and rises by one for S1, so a user set that was not loaded does not fail the import.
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
  // Makes sure that the camera really lacks the command; otherwise the import below would prove
  // nothing about cameras without user sets.
  EXPECT_FALSE(ptrNoSets->GetRemoteFeatureControl()->IsImplemented("UserSetLoad"));
  ptrNoSets->ExportConfigFile(Path("nosets.cfg").c_str());
  EXPECT_EQ(CodeOf([&] { ptrNoSets->ImportConfigFile(Path("nosets.cfg").c_str()); }), 0);
}

// The cases are arranged so that several faults are present at once, and the code returned shows
// which check comes first: stream count, argument, stream states, then the file. A closed device
// comes before the argument.
TEST_F(DeviceFileTest, ArgumentsAndStreamStatesAreCheckedFirst) {
  std::string strText;
  // A camera without streams. Its path is good, so the stream count is the reason for the refusal.
  auto ptrNone = Open("S0");
  EXPECT_EQ(CodeOf([&] { ptrNone->ExportConfigFile(Path("x.cfg").c_str()); }, &strText), -1);
  EXPECT_EQ(strText, "{Stream number should not be zero}");
  auto ptrTwo = Open("S2");
  // No stream is open yet either, but the answer is -5 and not -7: the argument is checked before
  // the streams. The narrow call treats an empty path like a null one.
  EXPECT_EQ(CodeOf([&] { ptrTwo->ImportConfigFile(""); }, &strText), -5);
  EXPECT_EQ(strText, "{argument should not be NULL}");
  EXPECT_EQ(CodeOf([&] { ptrTwo->ExportConfigFileW(nullptr); }), -5);
  // One of two streams is open, which is still not enough for import or export.
  auto ptrStream = ptrTwo->OpenStream(0);
  // The file does not exist, yet the answer is about the streams: their state is checked before
  // the file is looked for.
  EXPECT_EQ(CodeOf([&] { ptrTwo->ImportConfigFile(Path("missing.cfg").c_str()); }, &strText), -7);
  EXPECT_EQ(strText, "{Can't import configuration file before stream opened}");
  EXPECT_EQ(CodeOf([&] { ptrTwo->ExportConfigFile(Path("x.cfg").c_str()); }, &strText), -7);
  EXPECT_EQ(strText, "{Can't export configuration files before stream opened}");
  // Held in a variable so that the second stream stays open; from here the stream check passes and
  // the path decides.
  auto ptrSecond = ptrTwo->OpenStream(1);
  // Unlike the narrow call, the wide one lets an empty path through the argument check, and it
  // fails later with -1 when the file is opened.
  EXPECT_EQ(CodeOf([&] { ptrTwo->ImportConfigFileW(L""); }, &strText), -1);
  EXPECT_EQ(strText, "{Can't open config file}");
  EXPECT_EQ(CodeOf([&] { ptrTwo->ExportConfigFileW(L""); }, &strText), -1);
  EXPECT_EQ(strText, "{Can't open file path}");
  EXPECT_EQ(CodeOf([&] { ptrTwo->ExportConfigFile(Path("no/such/dir.cfg").c_str()); }, &strText), -1);
  EXPECT_EQ(strText, "{Can't open file path}");
  // The bytes 0xFF and 0xFE never occur in UTF-8, so the path fails in its conversion and gets a
  // different text from a path that cannot be opened.
  EXPECT_EQ(CodeOf([&] { ptrTwo->ExportConfigFile("\xff\xfe"); }, &strText), -1);
  EXPECT_EQ(strText, "{Failed to resolve file path}");
  ptrTwo->Close();
  // The empty path would give -5 on an open device; -6 shows that the closed state is checked
  // earlier.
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
  // Mode 0640 differs from the 0644 a new file gets under the usual umask, so a replacement that
  // did not copy the mode would show here.
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the permissions stay";
  const std::string strFirst = ReadAll(Path("kept.cfg"));
  EXPECT_NE(strFirst, strOld);
  // Changes the settings, so that a later write that did get through would leave a text different
  // from strFirst.
  ptrRemote->GetIntFeature("Width")->SetValue(512);

  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // Passing the file size limit raises SIGXFSZ, which ends the process by default. Ignored, it
  // lets the write return an error that the library can report.
  void (*pOldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Lowers the soft limit alone; the hard limit stays, so the process may raise the soft one again
  // afterwards.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string strText, strSaveText;
  // The results are kept and checked after the limit is lifted: it holds for the whole process,
  // and a failure message written to a log file could hit it too.
  const int nExport = CodeOf([&] { ptrDevice->ExportConfigFile(Path("kept.cfg").c_str()); }, &strText);
  const int nSave = CodeOf([&] { ptrRemote->FeatureSave(Path("kept.cfg").c_str()); }, &strSaveText);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, pOldHandler);
  EXPECT_EQ(nExport, -1);
  EXPECT_EQ(strText, "{Failed to write config file}");
  EXPECT_EQ(nSave, -1);
  EXPECT_EQ(strSaveText, "{Failed to write config file}");
  EXPECT_EQ(ReadAll(Path("kept.cfg")), strFirst);
  // kept.cfg alone. A temporary file left by either failed write would make it two.
  EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(DeviceFileTest, FeatureSaveAndLoadOfEachControl) {
  auto ptrDevice = Ready("S1");
  auto ptrRemote = ptrDevice->GetRemoteFeatureControl();
  auto ptrLocal = ptrDevice->GetFeatureControl();
  ptrRemote->GetFloatFeature("ExposureTime")->SetValue(1234.0);
  ptrLocal->GetIntFeature("SimLocalSetting")->SetValue(11);
  ptrRemote->FeatureSave(Path("remote.cfg").c_str());
  // /dev/null is not a folder, so no file can be opened below it. The save fails, and the next one
  // with a good path must still work.
  EXPECT_EQ(CodeOf([&] { ptrLocal->FeatureSaveW(L"/dev/null/unused"); }), -1);
  ptrLocal->FeatureSave(Path("local.cfg").c_str());
  ptrRemote->GetFloatFeature("ExposureTime")->SetValue(99.0);
  ptrLocal->GetIntFeature("SimLocalSetting")->SetValue(3);
  const std::int64_t nLoads = Loads(*ptrDevice);
  ptrRemote->FeatureLoad(Path("remote.cfg").c_str(), true);
  ptrLocal->FeatureLoadW(Wide(Path("local.cfg")).c_str(), false);
  EXPECT_DOUBLE_EQ(ptrRemote->GetFloatFeature("ExposureTime")->GetValue(), 1234.0);
  EXPECT_EQ(ptrLocal->GetIntFeature("SimLocalSetting")->GetValue(), 11);
  // Two files were loaded but the counter rose by one: the remote control's load runs the camera's
  // user set, the local control's does not.
  EXPECT_EQ(Loads(*ptrDevice), nLoads + 1);
  // A file of another control's kind is refused before anything changes.
  std::string strText;
  // The file is sound, but it was saved by the device's own control. The unchanged counter shows
  // that the refusal comes before the user-set step.
  EXPECT_EQ(CodeOf([&] { ptrRemote->FeatureLoad(Path("local.cfg").c_str(), false); }, &strText), -1);
  EXPECT_EQ(Loads(*ptrDevice), nLoads + 1);
  // An empty narrow path fails in resolving the name with -1, while a null pointer below is an
  // argument error with -5.
  EXPECT_EQ(CodeOf([&] { ptrRemote->FeatureLoad("", false); }, &strText), -1);
  EXPECT_EQ(strText, "{Failed to resolve file name}");
  EXPECT_EQ(CodeOf([&] { ptrRemote->FeatureLoadW(nullptr, false); }, &strText), -5);
  EXPECT_EQ(strText, "{NULL Pointer}");
  EXPECT_EQ(CodeOf([&] { ptrRemote->FeatureSaveW(L""); }, &strText), -1);
  EXPECT_EQ(strText, "{Can't open config file}");
  EXPECT_EQ(CodeOf([&] { ptrRemote->FeatureLoad(Path("missing.cfg").c_str(), false); }), -1);
  EXPECT_EQ(Loads(*ptrDevice), nLoads + 1) << "a missing file resets nothing";
  ptrDevice->Close();
  // The control outlives the closed device: the pointer can still be called and answers -6.
  EXPECT_EQ(CodeOf([&] { ptrRemote->FeatureSave(Path("remote.cfg").c_str()); }), -6);
}

}  // namespace

namespace {

// An unknown feature is named in the failure. A file whose lines end in CR LF (as an export
// on Windows stores them, and its text-mode read turns back) imports like the LF file:
// every value applied, none carrying the CR.
TEST_F(DeviceFileTest, UnknownFeaturesAndForeignLineEnds) {
  auto ptrDevice = Ready("S1");
  auto ptrRemote = ptrDevice->GetRemoteFeatureControl();
  ptrRemote->GetIntFeature("Width")->SetValue(320);
  ptrRemote->GetStringFeature("DeviceUserID")->SetValue("crlf user");
  m_vecStreams[0]->GetFeatureControl()->GetIntFeature("SimStreamSetting")->SetValue(5);
  ptrDevice->ExportConfigFile(Path("base.cfg").c_str());
  std::string strText = ReadAll(Path("base.cfg"));
  // A line holds the name, a tab and the value. With the tab in the search, a longer name that
  // goes on after "Width" does not match.
  const std::size_t nWidth = strText.find("Width\t");
  ASSERT_NE(nWidth, std::string::npos) << strText.substr(0, 400);
  std::string strUnknown = strText;
  // Inserts a whole line ahead of the one for Width, so the rest of the file stays readable and
  // the unknown name is the one thing wrong.
  strUnknown.insert(nWidth, "NoSuchFeatureAtAll\t1\n");
  WriteAll(Path("unknown.cfg"), strUnknown);
  std::string strMessage;
  EXPECT_EQ(CodeOf([&] { ptrDevice->ImportConfigFile(Path("unknown.cfg").c_str()); }, &strMessage), -1);
  // Searched for and not compared whole, as the message has other text around the name.
  EXPECT_NE(strMessage.find("NoSuchFeatureAtAll"), std::string::npos) << strMessage;
  std::string strCrlf;
  for (char c : strText) {
    // Puts a CR before each LF, so "Width\t320\n" becomes "Width\t320\r\n".
    if (c == '\n') strCrlf += '\r';
    strCrlf += c;
  }
  WriteAll(Path("crlf.cfg"), strCrlf);
  ptrRemote->GetIntFeature("Width")->SetValue(64);
  ptrRemote->GetStringFeature("DeviceUserID")->SetValue("other");
  m_vecStreams[0]->GetFeatureControl()->GetIntFeature("SimStreamSetting")->SetValue(1);
  EXPECT_EQ(CodeOf([&] { ptrDevice->ImportConfigFile(Path("crlf.cfg").c_str()); }, &strMessage), 0) << strMessage;
  EXPECT_EQ(ptrRemote->GetIntFeature("Width")->GetValue(), 320);
  // The string shows a leftover CR best: it would read back as "crlf user\r", where a number might
  // still parse.
  EXPECT_STREQ(ptrRemote->GetStringFeature("DeviceUserID")->GetValue().c_str(), "crlf user");
  EXPECT_EQ(m_vecStreams[0]->GetFeatureControl()->GetIntFeature("SimStreamSetting")->GetValue(), 5);
}

}  // namespace

namespace {

TEST_F(DeviceFileTest, FilesAreRefusedWhileAStreamAcquires) {
  auto ptrDevice = Ready("S1");
  // One acquiring stream is enough to block the files of the device, of its remote control and of
  // the stream itself.
  m_vecStreams[0]->StartGrab();
  std::string strText;
  EXPECT_EQ(CodeOf([&] { ptrDevice->ExportConfigFile(Path("x.cfg").c_str()); }, &strText), -7);
  EXPECT_EQ(strText, "{Can't export config file after capture started}");
  // x.cfg has not been written yet, so -7 in place of a missing-file error shows that the
  // acquisition is checked before the file.
  EXPECT_EQ(CodeOf([&] { ptrDevice->ImportConfigFile(Path("x.cfg").c_str()); }, &strText), -7);
  EXPECT_EQ(strText, "{Can't import config file after capture started}");
  EXPECT_EQ(CodeOf([&] { ptrDevice->GetRemoteFeatureControl()->FeatureSave(Path("x.cfg").c_str()); }, &strText), -7);
  EXPECT_EQ(strText, "{Can't import config file after start capture}");
  EXPECT_EQ(CodeOf([&] { m_vecStreams[0]->GetFeatureControl()->FeatureSave(Path("x.cfg").c_str()); }), -7);
  m_vecStreams[0]->StopGrab();
  // The same call succeeds once the stream has stopped, so the refusals left no lasting state
  // behind.
  EXPECT_EQ(CodeOf([&] { ptrDevice->ExportConfigFile(Path("x.cfg").c_str()); }), 0);
  EXPECT_EQ(CodeOf([&] { m_vecStreams[0]->GetFeatureControl()->FeatureSave(Path("s.cfg").c_str()); }), 0);
  EXPECT_EQ(CodeOf([&] { m_vecStreams[0]->GetFeatureControl()->FeatureLoad(Path("s.cfg").c_str(), true); }), 0);
  // x.cfg and s.cfg. The refused calls left nothing else in the folder.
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
    // Cuts after the first "] ", so "[tag] [text]" becomes "[text]" and brackets in the message
    // itself stay. A line without that mark is kept whole.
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
    // The captures live in a block of their own, so the lines of this load cannot mix with those
    // of the import below.
    LogCapture log;
    TraceCapture trace;
    EXPECT_EQ(CodeOf([&] { ptrRemote->FeatureLoad(Path("remote.cfg").c_str(), false); }), 0);
    EXPECT_EQ(log.Lines(log4cplus::ERROR_LOG_LEVEL), std::vector<std::string>{});
    vecLoadTrace = trace.Lines();
  }
  const std::string kRefusal = "{Access denied:UserSetLoad refused}";
  // The trace line ends in a line feed; the log line compared further down does not and has square
  // brackets around it.
  EXPECT_EQ(vecLoadTrace, std::vector<std::string>{kRefusal + "\n"});
  {
    LogCapture log;
    TraceCapture trace;
    // The refused user set does not fail the import: it returns 0 and leaves its trace and ERROR
    // lines as the sign.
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
  // Closes the stream but leaves the device open, so the first group's answer must come from the
  // stream's own state.
  m_vecStreams[0]->Close();
  struct SCase {
    const char* szWhat;
    std::function<void()> fn;
    const char* szText;
    const char* szLine;
  };
  // The lambdas below capture these strings by reference, so they must live until the last case
  // has run.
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
  // Each case gets a fresh log capture and must produce exactly one ERROR line; a second one, say
  // from a later closed check, would fail the comparison.
  auto run = [](const SCase& c) {
    LogCapture log;
    std::string strText;
    EXPECT_EQ(CodeOf(c.fn, &strText), -6) << c.szWhat;
    EXPECT_EQ(strText, c.szText) << c.szWhat;
    EXPECT_EQ(Texts(log.Lines(log4cplus::ERROR_LOG_LEVEL)), std::vector<std::string>{c.szLine}) << c.szWhat;
  };
  for (const SCase& c : streamCases) run(c);
  // The device cases need a closed device and the stream cases an open one, hence the close
  // between the two loops.
  ptrDevice->Close();
  for (const SCase& c : deviceCases) run(c);
}

}  // namespace

#include <fcntl.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A character device of the test's own (a twin of /dev/null or /dev/full) where the test may
// make one, so that a fault cannot replace the system's; otherwise the system's own, which a
// user who may make none cannot replace either.
std::string DeviceNode(const std::string& strDir, const char* szName, unsigned nMinor) {
  const std::string strPath = strDir + "/" + szName;
  // On Linux, major number 1 covers the memory devices, where minor 3 is null and 7 is full.
  // Creating a node takes a privilege that ordinary users lack.
  if (::mknod(strPath.c_str(), S_IFCHR | 0666, makedev(1, nMinor)) == 0) {
    // Making the node is not enough: on a file system mounted with nodev it exists but cannot be
    // opened. It is then removed and the system's device is used.
    const int fd = ::open(strPath.c_str(), O_WRONLY);
    if (fd >= 0) {
      ::close(fd);
      return strPath;
    }
    ::unlink(strPath.c_str());
  }
  return std::string("/dev/") + szName;
}

// This thread, for as long as it lives, as a user who may write the file but not the folder:
// root keeps its file-system identity per thread (fsuid), and with another one loses its
// right to bypass permissions; others lose the folder's write permission.
class CWritableFileInLockedFolder {
 public:
  CWritableFileInLockedFolder(const std::string& strDir, const std::string& strFile) : m_strDir(strDir) {
    // Remembered for the destructor, which must undo the same branch. The effective user does not
    // change with fsuid.
    m_bRoot = ::geteuid() == 0;
    if (m_bRoot) {
      // Must happen before the thread gives up root's file-system identity, as changing a file's
      // owner needs that right. The folder keeps its owner.
      EXPECT_EQ(::chown(strFile.c_str(), kNobody, kNobody), 0);
      ::chmod(strDir.c_str(), 0755);
      ::setfsgid(kNobody);
      ::setfsuid(kNobody);
    } else {
      ::chmod(strDir.c_str(), 0555);
    }
    // Asked by trying, as access() would answer for the real user, not this thread's.
    const std::string strProbe = strDir + "/.probe";
    // O_EXCL makes this a real attempt to create a new entry, the very thing a locked folder must
    // refuse.
    const int fdProbe = ::open(strProbe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fdProbe >= 0) {
      ::close(fdProbe);
      ::unlink(strProbe.c_str());
    }
    const int fdFile = ::open(strFile.c_str(), O_WRONLY);
    if (fdFile >= 0) ::close(fdFile);
    // Both halves are needed: no new file in the folder, and the existing file open for writing.
    // If the folder were still writable, a replacement by rename would pass unnoticed.
    m_bLocked = fdProbe < 0 && fdFile >= 0;
  }
  // Must run on the thread that made the object, since fsuid and fsgid belong to the thread. The
  // folder's write permission returns so that its files can be removed.
  ~CWritableFileInLockedFolder() {
    if (m_bRoot) {
      ::setfsuid(0);
      ::setfsgid(0);
    } else {
      ::chmod(m_strDir.c_str(), 0755);
    }
  }
  bool IsLocked() const { return m_bLocked; }

 private:
  static constexpr uid_t kNobody = 65534;
  std::string m_strDir;
  bool m_bRoot = false;
  bool m_bLocked = false;
};

bool IsLink(const std::string& strPath) {
  struct stat st {};
  // lstat looks at the link itself where stat would follow it. A path that does not exist gives
  // false.
  return ::lstat(strPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Export and feature save write what the path names: a link's target (the link stays), the
// one file behind every hard link, a device left a device, a file whose folder the caller
// cannot write. Only a regular file with one name is replaced by a renamed new one.
TEST_F(DeviceFileTest, WritesReachWhatThePathNames) {
  auto ptrDevice = Ready("S1");
  auto ptrRemote = ptrDevice->GetRemoteFeatureControl();
  ptrDevice->ExportConfigFile(Path("ref.cfg").c_str());
  ptrRemote->FeatureSave(Path("ref-save.cfg").c_str());
  const std::string strExport = ReadAll(Path("ref.cfg"));
  const std::string strSave = ReadAll(Path("ref-save.cfg"));
  ASSERT_FALSE(strExport.empty());
  ptrDevice->ExportConfigFile(Path("ref2.cfg").c_str());
  // The comparisons below rest on this: if the text changed from one export to the next, strExport
  // could not serve as the expected content.
  ASSERT_EQ(ReadAll(Path("ref2.cfg")), strExport) << "two exports of one state give one text";

  boost::filesystem::create_directories(Path("sub"));
  struct SWriter {
    const char* szName;
    std::function<void(const std::string&)> fnWrite;
    const std::string* pText;
  };
  // Both ways of writing go through the same cases, each compared with its own reference text.
  const SWriter writers[] = {
      {"export", [&](const std::string& p) { ptrDevice->ExportConfigFile(p.c_str()); }, &strExport},
      {"save", [&](const std::string& p) { ptrRemote->FeatureSave(p.c_str()); }, &strSave},
  };
  for (const SWriter& w : writers) {
    SCOPED_TRACE(w.szName);
    const std::string strTarget = Path("sub/target.cfg");
    WriteAll(strTarget, "old\n");
    ASSERT_EQ(::symlink(strTarget.c_str(), Path("abs-link").c_str()), 0);
    w.fnWrite(Path("abs-link"));
    EXPECT_TRUE(IsLink(Path("abs-link")));
    EXPECT_EQ(ReadAll(strTarget), *w.pText);

    WriteAll(strTarget, "old\n");
    // A relative target is resolved from the folder of the link. The chain runs from link-to-link
    // over rel-link to sub/target.cfg, and both links must survive the write.
    ASSERT_EQ(::symlink("sub/target.cfg", Path("rel-link").c_str()), 0);
    ASSERT_EQ(::symlink("rel-link", Path("link-to-link").c_str()), 0);
    w.fnWrite(Path("link-to-link"));
    EXPECT_TRUE(IsLink(Path("link-to-link")) && IsLink(Path("rel-link")));
    EXPECT_EQ(ReadAll(strTarget), *w.pText);

    // The target does not exist yet and is named relative to sub/, so the write must create
    // sub/made.cfg, not made.cfg in the folder above.
    ASSERT_EQ(::symlink("made.cfg", Path("sub/dangling").c_str()), 0);
    w.fnWrite(Path("sub/dangling"));
    EXPECT_TRUE(IsLink(Path("sub/dangling")));
    EXPECT_EQ(ReadAll(Path("sub/made.cfg")), *w.pText);

    WriteAll(Path("first-name.cfg"), "old\n");
    ASSERT_EQ(::link(Path("first-name.cfg").c_str(), Path("second-name.cfg").c_str()), 0);
    w.fnWrite(Path("first-name.cfg"));
    // Read through the other name: a file replaced by rename would leave "old\n" here.
    EXPECT_EQ(ReadAll(Path("second-name.cfg")), *w.pText) << "the hard link is not split";

    const std::string strNull = DeviceNode(m_strDir, "null", 3);
    w.fnWrite(strNull);
    struct stat st {};
    EXPECT_EQ(::lstat(strNull.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << strNull << " is still a device";

    const std::string strFull = DeviceNode(m_strDir, "full", 7);
    std::string strText;
    // /dev/full can be opened but fails writes with "no space", so the error is about writing and
    // not about opening.
    EXPECT_EQ(CodeOf([&] { w.fnWrite(strFull); }, &strText), -1);
    EXPECT_EQ(strText, "{Failed to write config file}");
    EXPECT_EQ(::lstat(strFull.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << strFull << " is still a device";

    const std::string strLocked = Path("sub/locked.cfg");
    WriteAll(strLocked, "old\n");
    ::chmod(strLocked.c_str(), 0644);
    {
      // The block ends before the file is read back and removed, so the cleanup runs with the
      // thread's normal rights.
      CWritableFileInLockedFolder locked(Path("sub"), strLocked);
      ASSERT_TRUE(locked.IsLocked()) << "the folder could not be locked for this thread";
      // No temporary file can be created beside the target here, so success means that the file
      // was written in place.
      EXPECT_EQ(CodeOf([&] { w.fnWrite(strLocked); }, &strText), 0) << strText;
    }
    EXPECT_EQ(ReadAll(strLocked), *w.pText);

    // Clears the names for the second writer, whose symlink and link calls would fail on existing
    // ones. Where DeviceNode fell back to /dev, there is no null or full in this folder and unlink
    // just fails.
    for (const char* szName : {"abs-link", "rel-link", "link-to-link", "sub/dangling", "sub/made.cfg",
                               "first-name.cfg", "second-name.cfg", "null", "full", "sub/locked.cfg"})
      ::unlink(Path(szName).c_str());
  }
  EXPECT_EQ(FilesInDir(), 4u) << "no temporary file is left (three ref files and sub/)";
  EXPECT_EQ(std::distance(boost::filesystem::directory_iterator(Path("sub")), {}), 1) << "sub/target.cfg only";
}

// A FIFO is written where it is; one without a reader is refused at once instead of waited on.
TEST_F(DeviceFileTest, FifoIsWrittenToItsReaderAndRefusedWithoutOne) {
  auto ptrDevice = Ready("S1");
  ptrDevice->ExportConfigFile(Path("ref.cfg").c_str());
  const std::string strExport = ReadAll(Path("ref.cfg"));
  const std::string strFifo = Path("fifo");
  ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
  std::string strText;
  {
    // Watchdog: a write that waits for a reader gets one after a while, and fails the test.
    std::mutex mutex;
    std::condition_variable cv;
    bool bReturned = false;
    int fdRescue = -1;
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> lock(mutex);
      // The predicate covers a call that returns before the wait begins. After 20 seconds, opening
      // the read end gives a blocked writer its reader; O_NONBLOCK keeps the watchdog from waiting
      // itself.
      if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return bReturned; }))
        fdRescue = ::open(strFifo.c_str(), O_RDONLY | O_NONBLOCK);
    });
    const int nCode = CodeOf([&] { ptrDevice->ExportConfigFile(strFifo.c_str()); }, &strText);
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Set under the mutex, so the watchdog cannot miss it between testing the flag and going to
      // sleep.
      bReturned = true;
    }
    cv.notify_all();
    watchdog.join();
    // Read without the lock because the thread has been joined. It is still -1 when the export
    // returned by itself.
    if (fdRescue >= 0) ::close(fdRescue);
    EXPECT_EQ(fdRescue, -1) << "the write waited for a reader";
    EXPECT_EQ(nCode, -1);
    EXPECT_EQ(strText, "{Can't open file path}");
  }

  // With O_NONBLOCK the read end opens at once without a writer, so the export started below finds
  // a reader.
  const int fdRead = ::open(strFifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fdRead, 0);
  std::atomic<bool> bDone{false};
  // Starts at 1, so a writer that never stored its result cannot pass for a success. It is read
  // after the join.
  int nCode = 1;
  std::thread writer([&] {
    nCode = CodeOf([&] { ptrDevice->ExportConfigFile(strFifo.c_str()); }, &strText);
    bDone = true;
  });
  std::string strRead;
  // Bounded: a writer that never comes ends the wait after about a minute.
  for (int nPolls = 0; nPolls < 6000; ++nPolls) {
    pollfd pfd{fdRead, POLLIN, 0};
    ::poll(&pfd, 1, 10);
    char buf[4096];
    // Nothing read does not mean the end: before the writer has opened the FIFO this gives 0, and
    // with a writer but no data -1. Hence bDone is asked as well.
    const ssize_t n = ::read(fdRead, buf, sizeof buf);
    if (n > 0) {
      strRead.append(buf, static_cast<std::size_t>(n));
    } else if (bDone) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  writer.join();
  ::close(fdRead);
  EXPECT_EQ(nCode, 0) << strText;
  EXPECT_EQ(strRead, strExport);
  struct stat st {};
  EXPECT_EQ(::lstat(strFifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace

namespace {

// Inputs beyond any camera's settings are refused without being held whole: /dev/zero, a
// sparse file of 1 GiB behind a good header, a file without header.
TEST_F(DeviceFileTest, ImportRefusesEndlessAndOversizedInputs) {
  auto ptrDevice = Ready("S1");
  auto ptrRemote = ptrDevice->GetRemoteFeatureControl();
  ptrDevice->ExportConfigFile(Path("good.cfg").c_str());
  ptrRemote->FeatureSave(Path("good-save.cfg").c_str());
  for (const char* szGood : {"good.cfg", "good-save.cfg"}) {
    const std::string strGood = ReadAll(Path(szGood));
    const std::string strSparse = Path(szGood) + ".sparse";
    WriteAll(strSparse, strGood);
    // Grows the file to 1073741824 bytes. The added part reads as zeros and takes almost no disk
    // space, so a good beginning is followed by a huge tail.
    ASSERT_EQ(::truncate(strSparse.c_str(), off_t{1} << 30), 0);
  }
  // 200000 characters without a line end, so a reader that looks for the first line does not find
  // its end.
  WriteAll(Path("headerless.cfg"), std::string(200000, 'x'));
  struct SCase {
    std::string strPath;
    bool bDevice;
  };
  // Each input goes to the device's import and to the remote control's load, the sparse file in
  // the version that fits the call.
  const SCase cases[] = {{"/dev/zero", true},
                         {"/dev/zero", false},
                         {Path("good.cfg.sparse"), true},
                         {Path("good-save.cfg.sparse"), false},
                         {Path("headerless.cfg"), true},
                         {Path("headerless.cfg"), false}};
  const std::int64_t nLoads = Loads(*ptrDevice);
  for (const SCase& c : cases) {
    const std::uint64_t nWrites = Sim().GetCallCount("GCWritePort");
    std::string strText;
    const int nCode = CodeOf(
        [&] {
          if (c.bDevice) {
            ptrDevice->ImportConfigFile(c.strPath.c_str());
          } else {
            ptrRemote->FeatureLoad(c.strPath.c_str(), false);
          }
        },
        &strText);
    EXPECT_EQ(nCode, -1) << c.strPath;
    // One and the same format error for all six inputs, rather than a failure from running out of
    // memory.
    EXPECT_EQ(strText, "Invalid feature file format") << c.strPath;
    EXPECT_EQ(Sim().GetCallCount("GCWritePort"), nWrites) << c.strPath;
  }
  EXPECT_EQ(Loads(*ptrDevice), nLoads);
  // The unextended file still imports, so it was the tail that had the sparse copy refused.
  EXPECT_EQ(CodeOf([&] { ptrDevice->ImportConfigFile(Path("good.cfg").c_str()); }), 0);
}

}  // namespace

namespace {

// Watchdog over a call on a FIFO: while the call has not returned, every 10 s it opens the
// other end once, so that a call waiting for a partner returns (and the test fails).
class CFifoWatchdog {
 public:
  // nOtherEnd is the end that the watched call lacks: O_WRONLY when that call reads the FIFO.
  CFifoWatchdog(std::string strFifo, int nOtherEnd) : m_thread([this, strFifo, nOtherEnd] {
    std::unique_lock<std::mutex> lock(m_mutex);
    // wait_for gives the predicate's value: true ends the loop once Returned() was called, false
    // after 10 seconds leads to a rescue and another round.
    while (!m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_bReturned; })) {
      const int fd = ::open(strFifo.c_str(), nOtherEnd | O_NONBLOCK);
      m_bRescued = true;
      // Closing at once leaves the released reader at end of file, so the call can finish.
      if (fd >= 0) ::close(fd);
    }
  }) {}
  // Ends the thread even when a failed assertion leaves the scope early. The joinable() test in
  // Returned() allows the second call after an explicit one.
  ~CFifoWatchdog() { Returned(); }
  // Ends the watch; true when the call had to be rescued.
  bool Returned() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bReturned = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
    // Safe to read without the lock, as the thread that sets it has been joined.
    return m_bRescued;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_bReturned = false;
  bool m_bRescued = false;
  // Must stay the last member: members are built in the order of declaration, and the thread uses
  // the mutex, the condition variable and the flags as soon as it starts.
  std::thread m_thread;
};

// A FIFO is read without waiting for a writer: with none it reads as empty and is refused at
// once; what a writer left in it is imported as from a file.
TEST_F(DeviceFileTest, FifoInputIsReadWithoutWaitingForAWriter) {
  auto ptrDevice = Ready("S1");
  auto ptrRemote = ptrDevice->GetRemoteFeatureControl();
  ptrRemote->GetIntFeature("Width")->SetValue(320);
  ptrDevice->ExportConfigFile(Path("good.cfg").c_str());
  ptrRemote->FeatureSave(Path("good-save.cfg").c_str());
  const std::string strFifo = Path("fifo");
  ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
  // Shares its index with texts: entry 0 imports the device's export, entry 1 loads the remote
  // control's save.
  const std::function<void()> loads[] = {[&] { ptrDevice->ImportConfigFile(strFifo.c_str()); },
                                         [&] { ptrRemote->FeatureLoad(strFifo.c_str(), false); }};
  const char* texts[] = {"good.cfg", "good-save.cfg"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(texts[i]);
    std::string strText;
    {
      CFifoWatchdog watchdog(strFifo, O_WRONLY);
      const int nCode = CodeOf(loads[i], &strText);
      EXPECT_FALSE(watchdog.Returned()) << "the read waited for a writer";
      EXPECT_EQ(nCode, -1);
      EXPECT_EQ(strText, "Invalid feature file format");
    }
    // A writer has come and gone, its text waiting in the FIFO (held open by a reader of ours).
    const int fdHold = ::open(strFifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fdHold, 0);
    const int fdWrite = ::open(strFifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fdWrite, 0);
    const std::string strFile = ReadAll(Path(texts[i]));
    // A Linux pipe holds 65536 bytes by default. A file below 60000 goes in with one write,
    // although nobody is reading yet.
    ASSERT_LT(strFile.size(), 60000u) << "fits the FIFO's buffer";
    EXPECT_EQ(::write(fdWrite, strFile.data(), strFile.size()), static_cast<ssize_t>(strFile.size()));
    ::close(fdWrite);
    // Moves Width off the saved 320, so the value at the end must come from the text in the FIFO.
    ptrRemote->GetIntFeature("Width")->SetValue(64);
    {
      CFifoWatchdog watchdog(strFifo, O_WRONLY);
      EXPECT_EQ(CodeOf(loads[i], &strText), 0) << strText;
      EXPECT_FALSE(watchdog.Returned()) << "the read waited for a writer";
    }
    EXPECT_EQ(ptrRemote->GetIntFeature("Width")->GetValue(), 320);
    ::close(fdHold);
  }
}

}  // namespace
