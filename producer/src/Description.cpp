#include "Description.h"

#include <zlib.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

#include "GenTLStatus.h"

namespace vexasim {
namespace {

void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

std::vector<uint8_t> rawDeflate(const std::string& in) {
  z_stream s{};
  deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&s, in.size()) + 16);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Fields shared by the local and the central header, from "version needed" to the name length.
void commonHeader(std::vector<uint8_t>& v, uint32_t crc, size_t packed, size_t size, size_t nameLen) {
  put16(v, 20);      // version needed: deflate
  put16(v, 0);       // flags
  put16(v, 8);       // method: deflate
  put16(v, 0);       // time
  put16(v, 0x21);    // date: 1980-01-01
  put32(v, crc);
  put32(v, static_cast<uint32_t>(packed));
  put32(v, static_cast<uint32_t>(size));
  put16(v, static_cast<uint32_t>(nameLen));
  put16(v, 0);       // extra field length
}

std::string hexText(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%" PRIX64, v);
  return buf;
}

}  // namespace

std::vector<uint8_t> makeZip(const std::string& entryName, const std::string& content) {
  const std::vector<uint8_t> packed = rawDeflate(content);
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
  std::vector<uint8_t> z;
  put32(z, 0x04034B50);
  commonHeader(z, crc, packed.size(), content.size(), entryName.size());
  z.insert(z.end(), entryName.begin(), entryName.end());
  z.insert(z.end(), packed.begin(), packed.end());
  const size_t central = z.size();
  put32(z, 0x02014B50);
  put16(z, 20);  // version made by
  commonHeader(z, crc, packed.size(), content.size(), entryName.size());
  put16(z, 0);   // comment length
  put16(z, 0);   // disk number
  put16(z, 0);   // internal attributes
  put32(z, 0);   // external attributes
  put32(z, 0);   // offset of the local header
  z.insert(z.end(), entryName.begin(), entryName.end());
  const size_t centralSize = z.size() - central;
  put32(z, 0x06054B50);
  put16(z, 0);
  put16(z, 0);
  put16(z, 1);
  put16(z, 1);
  put32(z, static_cast<uint32_t>(centralSize));
  put32(z, static_cast<uint32_t>(central));
  put16(z, 0);
  return z;
}

Description::Description(std::string stem, std::string xml, UrlKind first, const std::string& folder)
    : xml_(std::move(xml)) {
  zip_ = makeZip(stem + ".xml", xml_);
  ::mkdir(folder.c_str(), 0700);
  filePath_ = folder + "/" + stem + ".xml";
  {
    std::ofstream out(filePath_, std::ios::binary | std::ios::trunc);
    out.write(xml_.data(), static_cast<std::streamsize>(xml_.size()));
  }
  const std::string query = "?SchemaVersion=1.1.0";
  const Url local{"local:///" + stem + ".xml;" + hexText(kXmlAddress) + ";" + hexText(xml_.size()) + query,
                  URL_SCHEME_LOCAL, kXmlAddress, xml_.size(), stem + ".xml"};
  const Url zipped{"local:///" + stem + ".zip;" + hexText(kZipAddress) + ";" + hexText(zip_.size()) + query,
                   URL_SCHEME_LOCAL, kZipAddress, zip_.size(), stem + ".zip"};
  const Url file{"file:///" + filePath_.substr(filePath_[0] == '/' ? 1 : 0) + query, URL_SCHEME_FILE, 0,
                 xml_.size(), stem + ".xml"};
  switch (first) {
    case UrlKind::LocalXml: urls_ = {local, zipped, file}; break;
    case UrlKind::LocalZip: urls_ = {zipped, local, file}; break;
    case UrlKind::File: urls_ = {file, local, zipped}; break;
  }
}

InfoValue Description::urlInfo(uint32_t index, URL_INFO_CMD cmd) const {
  const Url& u = urls_[index];
  switch (cmd) {
    case URL_INFO_URL: return InfoValue::text(u.text);
    case URL_INFO_SCHEMA_VER_MAJOR: return InfoValue::int32(1);
    case URL_INFO_SCHEMA_VER_MINOR: return InfoValue::int32(1);
    case URL_INFO_FILE_VER_MAJOR: return InfoValue::int32(1);
    case URL_INFO_FILE_VER_MINOR: return InfoValue::int32(0);
    case URL_INFO_FILE_VER_SUBMINOR: return InfoValue::int32(0);
    case URL_INFO_FILE_REGISTER_ADDRESS:
      return u.scheme == URL_SCHEME_LOCAL ? InfoValue::uint64(u.address) : InfoValue();
    case URL_INFO_FILE_SIZE: return InfoValue::uint64(u.size);
    case URL_INFO_SCHEME: return InfoValue::int32(u.scheme);
    case URL_INFO_FILENAME: return InfoValue::text(u.fileName);
    default: return InfoValue();
  }
}

bool Description::read(uint64_t addr, void* buf, size_t len, GC_ERROR& status) const {
  auto serve = [&](uint64_t base, const uint8_t* data, size_t size) {
    if (addr < base || addr >= base + size + 0x1000000) return false;
    if (addr - base > size || len > size - (addr - base)) {
      status = fail(GC_ERR_INVALID_ADDRESS, "read beyond the description file");
    } else {
      std::memcpy(buf, data + (addr - base), len);
      status = GC_ERR_SUCCESS;
    }
    return true;
  };
  return serve(kXmlAddress, reinterpret_cast<const uint8_t*>(xml_.data()), xml_.size()) ||
         serve(kZipAddress, zip_.data(), zip_.size());
}

}  // namespace vexasim
