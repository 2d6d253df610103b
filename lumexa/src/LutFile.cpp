#include "LutFile.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

namespace lumexa {
namespace {

constexpr long kMaxFileBytes = 1 << 20;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

LmStatus ParseText(const std::string& text, uint8_t lut[256]) {
  int n = 0;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (std::isspace(c) || c == ',') {
      ++i;
    } else if (std::isdigit(c)) {
      int v = 0;
      while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        v = v * 10 + (text[i++] - '0');
        if (v > 255) return LM_FILE_READ_FAIL;
      }
      if (n == 256) return LM_FILE_READ_FAIL;
      lut[n++] = static_cast<uint8_t>(v);
    } else {
      return LM_FILE_READ_FAIL;
    }
  }
  return n == 256 ? LM_OK : LM_FILE_READ_FAIL;
}

}  // namespace

LmStatus ReadTableFile(const char* path, uint8_t lut[256]) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) return LM_FILE_OPEN_FAIL;
  std::string data;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    data.append(chunk, got);
    if (data.size() > size_t(kMaxFileBytes)) return LM_FILE_READ_FAIL;
  }
  if (std::ferror(file.get())) return LM_FILE_READ_FAIL;
  return ParseTable(data.data(), data.size(), lut);
}

LmStatus ParseTable(const char* data, size_t size, uint8_t lut[256]) {
  if (size == 256) {
    for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(data[i]);
    return LM_OK;
  }
  uint8_t parsed[256];
  const LmStatus s = ParseText(std::string(data, size), parsed);
  if (s == LM_OK) {
    for (int i = 0; i < 256; ++i) lut[i] = parsed[i];
  }
  return s;
}

}  // namespace lumexa
