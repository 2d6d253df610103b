// The description-file retrieval layer on untrusted bytes. An odd first byte makes the rest a
// port URL: it must either be refused with "XML format error" or give a bounded location that
// parses back the same from its own text. An even first byte makes the rest packed content:
// as a ZIP image its first entry must be what zlib itself inflates from it, as a zlib stream the
// result must match zlib's one-shot uncompress; refused content stays as it came. Any other
// exception escaping, a memory fault, a hang or a mismatch is a finding.
#include <zlib.h>

#include <cctype>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "QnException.h"
#include "XMLLoader.h"
#include "XMLUncompress.h"

namespace {

constexpr char kZipSignature[] = "PK\x03\x04";

void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

bool EndsWithDescriptionExtension(const std::string& s) {
  if (s.size() < 4) return false;
  std::string ext = s.substr(s.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".XML" || ext == ".ZIP";
}

bool SameLocation(const XML_URL_INFO& a, const XML_URL_INFO& b) {
  return a.nKind == b.nKind && a.strFileName == b.strFileName && a.nAddress == b.nAddress &&
         a.nLength == b.nLength && a.strPath == b.strPath;
}

// The URL a producer would report for the location, in the shortest form.
std::string UrlOf(const XML_URL_INFO& info) {
  if (info.nKind == XML_URL_INFO::KIND_FILE) return (info.strPath[0] == '/' ? "file://" : "file:") + info.strPath;
  char szNumbers[64];
  std::snprintf(szNumbers, sizeof szNumbers, ";%" PRIX64 ";0x%" PRIx64, info.nAddress, info.nLength);
  return "local:///" + info.strFileName + szNumbers;
}

void FuzzUrl(const std::string& strUrl) {
  const bool bSupported = CXMLLoader::__IsSupportedUrl(strUrl);
  XML_URL_INFO info;
  try {
    info = CXMLLoader::__AnalyzeUrl(strUrl);
  } catch (const CUnexpectedError& e) {
    // The message is printf-formatted: it may stop at a NUL of the URL or at its length cap.
    const std::string strFull = "XML format error: " + strUrl;
    const std::string& strText = e.GetDescription();
    Check(e.GetErrorCode() == -1 && strText.size() >= 18 && strFull.compare(0, strText.size(), strText) == 0);
    return;
  }
  Check(bSupported);
  if (info.nKind == XML_URL_INFO::KIND_FILE) {
    Check(EndsWithDescriptionExtension(info.strPath) && info.strPath.find('?') == std::string::npos);
  } else {
    Check(info.nKind == XML_URL_INFO::KIND_LOCAL && EndsWithDescriptionExtension(info.strFileName));
    Check(info.strFileName.find_first_of(";?") == std::string::npos);
    Check(info.nLength >= 1 && info.nLength <= kMaxDescriptionSize);
    Check(info.nAddress <= UINT64_MAX - (info.nLength - 1));  // the last byte is addressable
  }
  Check(SameLocation(CXMLLoader::__AnalyzeUrl(UrlOf(info)), info));
}

uint32_t ReadLE(const std::string& s, size_t nOffset, int nWidth) {
  uint32_t v = 0;
  for (int i = 0; i < nWidth; ++i) v |= uint32_t{static_cast<unsigned char>(s[nOffset + i])} << (8 * i);
  return v;
}

// zlib's own reading of the entry the local header describes: raw deflate that ends within the
// compressed bytes and gives exactly the expected output.
bool ZlibAgreesWithEntry(const std::string& strZip, const std::string& strEntry) {
  const size_t nStart = 30 + ReadLE(strZip, 26, 2) + ReadLE(strZip, 28, 2);
  std::vector<Bytef> vecOut(strEntry.size() + 1);
  z_stream stream{};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(strZip.data() + nStart));
  stream.avail_in = ReadLE(strZip, 18, 4);
  stream.next_out = vecOut.data();
  stream.avail_out = static_cast<uInt>(vecOut.size());
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  const int nStatus = inflate(&stream, Z_FINISH);
  const size_t nOut = stream.total_out;
  inflateEnd(&stream);
  return nStatus == Z_STREAM_END && nOut == strEntry.size() && std::memcmp(vecOut.data(), strEntry.data(), nOut) == 0;
}

void FuzzZip(const std::string& strZip) {
  std::string strEntry;
  const bool bUnpacked = UnzipSingleEntry(strZip, strEntry);
  if (bUnpacked) {
    Check(strEntry.size() <= ReadLE(strZip, 22, 4) && strEntry.size() <= kMaxDescriptionSize);
    Check(ZlibAgreesWithEntry(strZip, strEntry));
  }
  std::string strInPlace = strZip;
  Check(UnzipSingleEntry(strInPlace, strInPlace) == bUnpacked);
  Check(strInPlace == (bUnpacked ? strEntry : strZip));
  std::string strData = strZip;
  UncompressXML(strData);
  Check(strData == strInPlace);
}

// What the zlib path must give: zlib's one-shot result cut at its first NUL, or the input itself
// when the stream is broken or would grow more than a hundredfold.
std::string ExpectedFromZlib(const std::string& strIn) {
  uLongf nLength = static_cast<uLongf>(strIn.size() * 100);
  if (nLength == 0) return strIn;
  std::vector<Bytef> vecOut(nLength);
  if (uncompress(vecOut.data(), &nLength, reinterpret_cast<const Bytef*>(strIn.data()), strIn.size()) != Z_OK)
    return strIn;
  return std::string(reinterpret_cast<const char*>(vecOut.data()), strnlen(reinterpret_cast<const char*>(vecOut.data()), nLength));
}

void FuzzPacked(const std::string& strData) {
  const bool bZip = strData.compare(0, 4, kZipSignature) == 0;
  // Reach the ZIP reader even from bytes that lack the signature.
  FuzzZip(bZip ? strData : kZipSignature + strData);
  std::string strUnpacked = strData;
  UncompressXML(strUnpacked);
  if (!bZip) Check(strUnpacked == ExpectedFromZlib(strData));
  // The loader's own entry: a ".zip" location unpacks the same way, any other ends at a NUL.
  Check(CXMLLoader::__GetXMLContent("Device.Zip", strData.data(), strData.size()) == strUnpacked);
  Check(CXMLLoader::__GetXMLContent("Device.xml", strData.data(), strData.size()) ==
        std::string(strData.c_str()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize == 0) return 0;
  const std::string strRest(reinterpret_cast<const char*>(pData) + 1, nSize - 1);
  if (pData[0] & 1) FuzzUrl(strRest);
  else FuzzPacked(strRest);
  return 0;
}
