#include "XMLUncompress.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

constexpr std::size_t kZipHeaderSize = 30;
constexpr std::uint32_t kZipSignature = 0x04034B50;
constexpr std::uint64_t kMaxDeflateExpansion = 1032;

std::uint32_t ReadLE(const std::string& s, std::size_t offset, std::size_t width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[offset + i])) << (8 * i);
  return v;
}

bool IsZipImage(const std::string& data) {
  return data.size() >= 4 && ReadLE(data, 0, 4) == kZipSignature;
}

// Inflates a zlib stream into out, refusing more than limit bytes of output.
int InflateZlib(const std::string& in, std::uint64_t limit, std::string& out) {
  z_stream stream{};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<uInt>(in.size());
  if (in.size() > UINT32_MAX) return Z_DATA_ERROR;
  int status = inflateInit(&stream);
  if (status != Z_OK) return status;
  std::string result;
  std::size_t chunk = std::min<std::uint64_t>(limit, std::max<std::size_t>(in.size() * 4, 4096));
  do {
    std::size_t used = result.size();
    std::size_t grow = std::min<std::uint64_t>(chunk, limit - used);
    if (grow == 0) {  // the stream wants more room than allowed
      status = Z_BUF_ERROR;
      break;
    }
    result.resize(used + grow);
    stream.next_out = reinterpret_cast<Bytef*>(&result[used]);
    stream.avail_out = static_cast<uInt>(grow);
    status = inflate(&stream, Z_NO_FLUSH);
    result.resize(used + grow - stream.avail_out);
    if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) status = Z_DATA_ERROR;  // truncated
    chunk = std::min<std::size_t>(chunk * 2, 16u << 20);
  } while (status == Z_OK);
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return status == Z_NEED_DICT ? Z_DATA_ERROR : status;
  out.swap(result);
  return Z_OK;
}

}  // namespace

int UncompressRaw(Bytef* dest, uLongf* destLen, z_stream& stream) {
  stream.next_out = dest;
  stream.avail_out = static_cast<uInt>(*destLen);
  stream.zalloc = nullptr;
  stream.zfree = nullptr;
  stream.opaque = nullptr;
  int status = inflateInit2(&stream, -MAX_WBITS);
  if (status != Z_OK) return status;
  status = inflate(&stream, Z_FINISH);
  if (status != Z_STREAM_END) {
    inflateEnd(&stream);
    if (status == Z_NEED_DICT || (status == Z_BUF_ERROR && stream.avail_in == 0)) return Z_DATA_ERROR;
    return status == Z_OK ? Z_BUF_ERROR : status;
  }
  *destLen = stream.total_out;
  return inflateEnd(&stream);
}

bool UnzipSingleEntry(const std::string& zip, std::string& out) {
  try {
    if (zip.size() < kZipHeaderSize || ReadLE(zip, 0, 4) != kZipSignature) return false;
    const std::uint64_t compressed = ReadLE(zip, 18, 4);
    const std::uint64_t uncompressed = ReadLE(zip, 22, 4);
    const std::uint64_t dataStart = kZipHeaderSize + ReadLE(zip, 26, 2) + ReadLE(zip, 28, 2);
    // The header must describe bytes that were actually read.
    if (compressed == 0 || uncompressed == 0 || uncompressed > kMaxDescriptionSize) return false;
    if (dataStart > zip.size() || compressed > zip.size() - dataStart) return false;
    // Deflate expands at most about 1032-fold: a larger claim is a lie, refused before any
    // memory is set aside for it.
    if (uncompressed > compressed * kMaxDeflateExpansion) return false;
    std::string inflated(uncompressed, '\0');
    z_stream stream{};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + dataStart));
    stream.avail_in = static_cast<uInt>(compressed);
    uLongf length = static_cast<uLongf>(uncompressed);
    if (UncompressRaw(reinterpret_cast<Bytef*>(&inflated[0]), &length, stream) != Z_OK) return false;
    inflated.resize(length);
    out.swap(inflated);
    return true;
  } catch (...) {
    return false;
  }
}

void UncompressXML(std::string& data) {
  if (IsZipImage(data)) {
    if (!UnzipSingleEntry(data, data)) std::fputs("Unable to uncompress ZIP file\n", stdout);
    return;
  }
  // A zlib stream may grow at most a hundredfold.
  const std::uint64_t limit = std::min<std::uint64_t>(std::uint64_t{data.size()} * 100, kMaxDescriptionSize);
  std::string inflated;
  if (InflateZlib(data, limit, inflated) != Z_OK) {
    std::fputs("Unable to uncompress XML data\n", stdout);
    return;
  }
  inflated.resize(std::strlen(inflated.c_str()));
  data.swap(inflated);
}

bool UncompressXMLBuffer(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
  try {
    std::string data(in.begin(), in.end());
    UncompressXML(data);
    out.assign(data.begin(), data.end());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
