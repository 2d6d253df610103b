// A module's description file as its port serves it: the XML text in register space, a ZIP
// image of it (one entry, raw deflate), a copy on disk for "FILE:" URLs, and the URL list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GenTLApi.h"
#include "InfoValue.h"
#include "SimConfig.h"

namespace vexasim {

class Description {
 public:
  static constexpr uint64_t kXmlAddress = 0x10000000;
  static constexpr uint64_t kZipAddress = 0x18000000;

  // stem: file name without extension, unique within the producer; folder: where the
  // "FILE:" copy goes (created when missing).
  Description(std::string stem, std::string xml, UrlKind first, const std::string& folder);

  const std::string& xml() const { return xml_; }
  const std::vector<uint8_t>& zip() const { return zip_; }
  const std::string& filePath() const { return filePath_; }

  // URL 0 is the configured kind; the other two forms follow.
  uint32_t urlCount() const { return static_cast<uint32_t>(urls_.size()); }
  const std::string& url(uint32_t i) const { return urls_[i].text; }
  InfoValue urlInfo(uint32_t index, URL_INFO_CMD cmd) const;

  // True and a status when the range lies in one of the two images.
  bool read(uint64_t addr, void* buf, size_t len, GC_ERROR& status) const;

 private:
  struct Url {
    std::string text;
    URL_SCHEME_ID scheme;
    uint64_t address;
    uint64_t size;
    std::string fileName;
  };
  std::string xml_;
  std::vector<uint8_t> zip_;
  std::string filePath_;
  std::vector<Url> urls_;
};

// One-entry ZIP image (local header, raw deflate data, central directory, end record).
std::vector<uint8_t> makeZip(const std::string& entryName, const std::string& content);

}  // namespace vexasim
