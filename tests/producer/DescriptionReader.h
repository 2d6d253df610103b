// Fetches a module's description file through its port URL (local XML, local ZIP or file)
// and resolves feature names to their registers, independent of the producer's own code.
#pragma once

#include <pugixml.hpp>

#include <map>
#include <string>

#include "ProducerFixture.h"

namespace simtest {

struct ParsedUrl {
  std::string scheme;  // "local" or "file"
  std::string fileName;
  uint64_t address = 0, length = 0;
  std::string path;
};

ParsedUrl parseUrl(const std::string& url);
std::string inflateZipEntry(const std::vector<uint8_t>& zip);
// The XML text behind URL index of the port; empty with a test failure when unreadable.
std::string fetchDescription(Producer& p, PORT_HANDLE port, uint32_t index = 0);

struct Register {
  uint64_t address = 0;
  uint32_t length = 0;
  std::string port;
};

class NodeView {
 public:
  explicit NodeView(const std::string& xml);
  bool ok() const { return ok_; }
  const pugi::xml_node root() const { return doc_.child("RegisterDescription"); }
  pugi::xml_node node(const std::string& name) const;
  // The register that holds a feature's value (through pValue where the feature has one).
  Register reg(const std::string& feature) const;
  std::vector<std::pair<std::string, int64_t>> entries(const std::string& enumeration) const;

 private:
  pugi::xml_document doc_;
  bool ok_ = false;
  std::map<std::string, pugi::xml_node> byName_;
};

}  // namespace simtest
