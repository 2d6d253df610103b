// Loading a producer and its table of entry points.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "GenTLErrrorCodeVerifier.h"
#include "GenTLLib.h"
#include "TraceCapture.h"

namespace {

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(GenTLLib, TableHasEveryEntryPointOnceInOrder) {
  std::vector<std::string> asked;
  CGenTLLib lib([&](const char* name) {
    asked.push_back(name);
    return nullptr;
  });
  // The 58 of the table in order, then the optional ones.
  ASSERT_EQ(asked.size(), 59u);
  EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()).size(), 59u);
  EXPECT_EQ(asked.front(), "GCGetInfo");
  EXPECT_EQ(asked[57], "IFIssueScheduledActionCommand");
  EXPECT_EQ(asked.back(), "DSGetBufferInfoStacked");
}

TEST(GenTLLib, LoadsAProducerWithMissingEntryPoints) {
  TraceCapture trace;
  CGenTLLib lib(TLLOAD_MINI_PRODUCER);
  ASSERT_TRUE(lib.GCInitLib);
  EXPECT_EQ(lib.GCInitLib(), GC_ERR_SUCCESS);
  TL_HANDLE hTL = nullptr;
  EXPECT_EQ(lib.TLOpen(&hTL), GC_ERR_SUCCESS);
  EXPECT_EQ(lib.TLClose(hTL), GC_ERR_SUCCESS);

  EXPECT_FALSE(lib.IFResetDevice);
  EXPECT_FALSE(lib.RBInitLogSystem);
  EXPECT_EQ(lib.IFResetDevice(nullptr, "dev", 0), GENTL_ENTRY_MISSING);
  EXPECT_EQ(lib.GCReadPort(nullptr, 0, nullptr, nullptr), GENTL_ENTRY_MISSING);
  std::vector<std::string> lines = trace.Lines();
  EXPECT_TRUE(Contains(lines, "Failed to get ProcAddress IFResetDevice\n"));
  EXPECT_TRUE(Contains(lines, "Failed to get ProcAddress RBInitLogSystem\n"));
  EXPECT_FALSE(Contains(lines, "Failed to get ProcAddress GCInitLib"));
  // An optional entry point is missed quietly.
  EXPECT_FALSE(lib.DSGetBufferInfoStacked);
  EXPECT_FALSE(Contains(lines, "DSGetBufferInfoStacked"));

  try {
    GENTL_THROW_IF_FAILED(lib.IFResetDevice(nullptr, "dev", 0), &lib, "CDevice::DoResetDevice");
    ADD_FAILURE();
  } catch (const CUnexpectedError& e) {
    EXPECT_EQ(e.GetDescription(), "The TL library is not complete");
    EXPECT_EQ(e.GetErrorCode(), -1);
  }
  // The producer's own error text comes through the table.
  EXPECT_EQ(GetGenTLLastErrorText(&lib), "mini producer");
}

// Both tables reach the same loaded file: the second GCInitLib counts on the first one's state.
TEST(GenTLLib, TwoLoadsShareOneProducerInstance) {
  CGenTLLib first(TLLOAD_MINI_PRODUCER);
  CGenTLLib second(TLLOAD_MINI_PRODUCER);
  void* hFile = dlopen(TLLOAD_MINI_PRODUCER, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(hFile, nullptr);
  auto pInitCount = reinterpret_cast<int (*)()>(dlsym(hFile, "MiniProducerInitCount"));
  ASSERT_NE(pInitCount, nullptr);
  const int nBefore = pInitCount();
  EXPECT_EQ(first.GCInitLib(), GC_ERR_SUCCESS);
  EXPECT_EQ(pInitCount(), nBefore + 1);
  EXPECT_EQ(second.GCInitLib(), GC_ERR_SUCCESS);
  EXPECT_EQ(pInitCount(), nBefore + 2);
  dlclose(hFile);
}

TEST(GenTLLib, FileThatIsNotALibrary) {
  std::string path = (std::filesystem::temp_directory_path() / "tlload_not_a_library.cti").string();
  std::ofstream(path) << "plain text";
  for (const std::string& candidate : {path, path + ".absent"}) {
    try {
      CGenTLLib lib(candidate);
      ADD_FAILURE() << candidate;
    } catch (const CUnexpectedError& e) {
      EXPECT_EQ(e.GetDescription(), "Failed to load file " + candidate + "\n");
      EXPECT_EQ(e.GetErrorCode(), -1);
      EXPECT_EQ(e.GetFunction(), "CGenTLLib::CGenTLLib");
    }
  }
  std::remove(path.c_str());
}

}  // namespace
