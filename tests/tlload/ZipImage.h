#pragma once
// Builders of zipped description data for the tests: zlib streams, raw deflate and ZIP images
// with one local file header.
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace zipimage {

inline std::string Deflate(const std::string& data, bool raw) {
  z_stream s{};
  if (deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, raw ? -MAX_WBITS : MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&s, data.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(&out[0]);
  s.avail_out = static_cast<uInt>(out.size());
  if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

inline void PutLE(std::string& s, std::size_t offset, uint32_t v, int width) {
  for (int i = 0; i < width; ++i) s[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct Header {
  explicit Header(uint32_t nCompressed = 0, uint32_t nUncompressed = 0, std::string strName = "dev.xml",
                  std::string strExtra = {})
      : compressed(nCompressed), uncompressed(nUncompressed), name(std::move(strName)), extra(std::move(strExtra)) {}
  uint32_t compressed;
  uint32_t uncompressed;
  std::string name;
  std::string extra;
};

// A ZIP image: one local header, the raw deflate data, and a trailing central-directory stub.
inline std::string Zip(const std::string& data, std::optional<Header> override = std::nullopt) {
  std::string deflated = Deflate(data, true);
  Header h = override.value_or(Header(static_cast<uint32_t>(deflated.size()), static_cast<uint32_t>(data.size())));
  std::string image(30, '\0');
  PutLE(image, 0, 0x04034B50, 4);
  PutLE(image, 4, 20, 2);
  PutLE(image, 8, 8, 2);  // deflate
  PutLE(image, 18, h.compressed, 4);
  PutLE(image, 22, h.uncompressed, 4);
  PutLE(image, 26, static_cast<uint32_t>(h.name.size()), 2);
  PutLE(image, 28, static_cast<uint32_t>(h.extra.size()), 2);
  return image + h.name + h.extra + deflated + std::string("PK\x01\x02", 4);
}

// A description-like text of about n bytes that compresses well.
inline std::string Description(std::size_t n) {
  std::string text = "<?xml version=\"1.0\"?>\n<RegisterDescription>\n";
  for (int i = 0; text.size() < n; ++i)
    text += "  <Integer Name=\"Feature" + std::to_string(i) + "\"><Value>" + std::to_string(i * 7) + "</Value></Integer>\n";
  return text + "</RegisterDescription>\n";
}

}  // namespace zipimage
