#pragma once
// Reading a description file for both engines.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The text from its first '<': some of the files begin with a stray line (the device's name)
// that aravis refuses, so both engines get the description alone.
inline std::string ReadDescription(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    return s.substr(std::min(s.find('<'), s.size()));
}
