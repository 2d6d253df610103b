// Finding producer files in the folders of GENICAM_GENTL64_PATH.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "CtiRetrival.h"
#include "QnException.h"
#include "platform/Environment.h"

namespace fs = std::filesystem;

namespace {

class CtiRetrivalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved = vexa::platform::GetEnv("GENICAM_GENTL64_PATH");
    m_root = fs::temp_directory_path() / ("tlload_cti_" + std::to_string(::getpid()));
    for (const char* d : {"a", "b", "c"}) fs::create_directories(m_root / d);
    Touch("a/One.cti");
    Touch("b/One.cti");
    Touch("b/Two.cti");
    Touch("c/Three.cti");
  }
  void TearDown() override {
    vexa::platform::SetEnv("GENICAM_GENTL64_PATH", m_saved);
    fs::remove_all(m_root);
  }
  void Touch(const std::string& rel) { std::ofstream(m_root / rel) << "x"; }
  std::string Dir(const char* d) { return (m_root / d).string(); }
  void SetPath(const std::string& value) { vexa::platform::SetEnv("GENICAM_GENTL64_PATH", value); }

  std::optional<std::string> m_saved;
  fs::path m_root;
};

TEST_F(CtiRetrivalTest, FoldersInOrderEmptyPiecesDropped) {
  SetPath(Dir("a") + "::" + Dir("b") + ":");
  std::vector<std::string> folders;
  CCtiRetrival::__GetTLDirectoryPath(folders);
  EXPECT_EQ(folders, (std::vector<std::string>{Dir("a"), Dir("b")}));
}

TEST_F(CtiRetrivalTest, EachNameFromTheFirstFolderThatHoldsIt) {
  SetPath(Dir("a") + ":" + Dir("b") + ":" + Dir("c"));
  std::vector<std::string> paths =
      CCtiRetrival::RetrieveCtiFiles({"Absent.cti", "Two.cti", "One.cti", "one.cti", "Three.cti"});
  EXPECT_EQ(paths, (std::vector<std::string>{Dir("b") + "/Two.cti", Dir("a") + "/One.cti", Dir("c") + "/Three.cti"}));
}

TEST_F(CtiRetrivalTest, OnlyOneOfFiveNamesExists) {
  SetPath(Dir("c"));
  EXPECT_EQ(CCtiRetrival::RetrieveCtiFiles({"A.cti", "Three.cti", "B.cti", "C.cti", "D.cti"}),
            (std::vector<std::string>{Dir("c") + "/Three.cti"}));
}

TEST_F(CtiRetrivalTest, NothingFound) {
  for (const std::string& value : {Dir("a"), std::string(":"), std::string()}) {
    SetPath(value);
    try {
      CCtiRetrival::RetrieveCtiFiles({"Absent.cti"});
      ADD_FAILURE() << value;
    } catch (const CNotFoundTLError& e) {
      EXPECT_EQ(e.GetDescription(), "Not found TL library");
      EXPECT_EQ(e.GetFunction(), "CCtiRetrival::__GetFilePath");
    }
  }
}

TEST_F(CtiRetrivalTest, VariableNotSet) {
  vexa::platform::SetEnv("GENICAM_GENTL64_PATH", std::nullopt);
  try {
    CCtiRetrival::RetrieveCtiFiles({"One.cti"});
    ADD_FAILURE();
  } catch (const CUnexpectedError& e) {
    EXPECT_EQ(e.GetDescription(), "Failed to get GenTL path");
    EXPECT_EQ(e.GetErrorCode(), -1);
  }
}

}  // namespace
