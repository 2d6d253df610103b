#include "DescriptionReader.h"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace simtest {

ParsedUrl parseUrl(const std::string& url) {
  ParsedUrl u;
  const size_t colon = url.find(':');
  u.scheme = url.substr(0, colon);
  std::string rest = url.substr(colon + 1);
  if (rest.rfind("///", 0) == 0) rest = rest.substr(3);
  rest = rest.substr(0, rest.find('?'));
  if (u.scheme == "file") {
    u.path = "/" + rest;
    return u;
  }
  const size_t a = rest.find(';'), b = rest.find(';', a + 1);
  u.fileName = rest.substr(0, a);
  u.address = std::stoull(rest.substr(a + 1, b - a - 1), nullptr, 16);
  u.length = std::stoull(rest.substr(b + 1), nullptr, 16);
  return u;
}

static uint32_t le(const std::vector<uint8_t>& v, size_t at, int bytes) {
  uint32_t x = 0;
  for (int i = bytes - 1; i >= 0; --i) x = (x << 8) | v.at(at + i);
  return x;
}

std::string inflateZipEntry(const std::vector<uint8_t>& zip) {
  if (zip.size() < 30 || le(zip, 0, 4) != 0x04034B50) return {};
  const uint32_t packed = le(zip, 18, 4), size = le(zip, 22, 4);
  const size_t data = 30 + le(zip, 26, 2) + le(zip, 28, 2);
  std::string out(size, '\0');
  z_stream s{};
  inflateInit2(&s, -15);
  s.next_in = const_cast<Bytef*>(zip.data() + data);
  s.avail_in = packed;
  s.next_out = reinterpret_cast<Bytef*>(&out[0]);
  s.avail_out = size;
  const int st = inflate(&s, Z_FINISH);
  inflateEnd(&s);
  return st == Z_STREAM_END ? out : std::string();
}

std::string fetchDescription(Producer& p, PORT_HANDLE port, uint32_t index) {
  const Info url = query([&](INFO_DATATYPE* t, void* b, size_t* s) {
    return p.GCGetPortURLInfo(port, index, URL_INFO_URL, t, b, s);
  });
  EXPECT_EQ(url.status, GC_ERR_SUCCESS);
  const ParsedUrl u = parseUrl(url.text());
  if (u.scheme == "file") {
    std::ifstream in(u.path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(in.good() || in.eof()) << u.path;
    return text.str();
  }
  std::vector<uint8_t> bytes(u.length);
  size_t size = bytes.size();
  EXPECT_EQ(p.GCReadPort(port, u.address, bytes.data(), &size), GC_ERR_SUCCESS) << url.text();
  if (u.fileName.size() > 4 && u.fileName.substr(u.fileName.size() - 4) == ".zip") return inflateZipEntry(bytes);
  return std::string(bytes.begin(), bytes.end());
}

NodeView::NodeView(const std::string& xml) {
  ok_ = static_cast<bool>(doc_.load_string(xml.c_str()));
  for (pugi::xml_node n : root().children()) {
    if (n.attribute("Name")) byName_[n.attribute("Name").value()] = n;
    for (pugi::xml_node e : n.children("EnumEntry")) byName_[e.attribute("Name").value()] = e;
  }
}

pugi::xml_node NodeView::node(const std::string& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? pugi::xml_node() : it->second;
}

Register NodeView::reg(const std::string& feature) const {
  pugi::xml_node n = node(feature);
  if (n.child("pValue")) n = node(n.child_value("pValue"));
  Register r;
  if (!n.child("Address")) return r;
  r.address = std::stoull(n.child_value("Address"), nullptr, 0);
  r.length = static_cast<uint32_t>(std::stoul(n.child_value("Length")));
  r.port = n.child_value("pPort");
  return r;
}

std::vector<std::pair<std::string, int64_t>> NodeView::entries(const std::string& enumeration) const {
  std::vector<std::pair<std::string, int64_t>> out;
  for (pugi::xml_node e : node(enumeration).children("EnumEntry")) {
    out.emplace_back(e.child_value("Symbolic"), std::stoll(e.child_value("Value"), nullptr, 0));
  }
  return out;
}

}  // namespace simtest
