#pragma once
// A fresh folder for one test, removed with everything in it afterwards.
#include <boost/filesystem.hpp>

#include <fstream>
#include <sstream>
#include <string>

class TempDir {
 public:
  TempDir()
      : m_path(boost::filesystem::temp_directory_path() /
               boost::filesystem::unique_path("vexa-foundation-%%%%-%%%%-%%%%")) {
    boost::filesystem::create_directories(m_path);
  }
  ~TempDir() {
    boost::system::error_code ec;
    boost::filesystem::remove_all(m_path, ec);
  }
  std::string Path() const { return m_path.string(); }
  std::string File(const std::string& name) const { return (m_path / name).string(); }

 private:
  boost::filesystem::path m_path;
};

inline void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
