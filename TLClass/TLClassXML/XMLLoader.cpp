#include "XMLLoader.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstring>
#include <fstream>
#include <vector>

#include "GenTLErrrorCodeVerifier.h"
#include "GenTLLib.h"
#include "GenTLText.h"
#include "Helper.h"
#include "Log.h"
#include "XMLUncompress.h"

namespace {

std::string ToUpper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

bool StartsWithNoCase(const std::string& s, const char* szPrefix) {
  std::size_t n = std::strlen(szPrefix);
  return s.size() >= n && ToUpper(s.substr(0, n)) == szPrefix;
}

bool EndsWithNoCase(const std::string& s, const char* szSuffix) {
  std::size_t n = std::strlen(szSuffix);
  return s.size() >= n && ToUpper(s.substr(s.size() - n)) == szSuffix;
}

bool HasDescriptionExtension(const std::string& strName) {
  return EndsWithNoCase(strName, ".XML") || EndsWithNoCase(strName, ".ZIP");
}

// The URL after its scheme and the slashes of an empty authority, query cut off.
// "file:///a/b.xml" keeps the "/" of its absolute path.
std::string FilePart(const std::string& strUrl) {
  std::string strRest = strUrl.substr(std::strlen("FILE:"));
  strRest = strRest.substr(0, strRest.find('?'));
  if (strRest.compare(0, 3, "///") == 0) strRest.erase(0, 2);
  return strRest;
}

// The pieces of a local URL, the query included: a query after the length ends the length's
// digits, and one that holds ";" gives a fourth piece, which is refused.
std::vector<std::string> LocalPieces(const std::string& strUrl) {
  std::string strRest = strUrl.substr(std::strlen("LOCAL:"));
  if (strRest.compare(0, 3, "///") == 0) strRest.erase(0, 3);
  return SplitString(strRest, ";");
}

// Hexadecimal from the start of the piece, optional "0x", up to the first non-digit; a piece
// without digits reads 0. False when the value does not fit 64 bits.
bool ParseHex(const std::string& strPiece, uint64_t& nValue) {
  std::size_t i = (strPiece.size() >= 2 && strPiece[0] == '0' && (strPiece[1] == 'x' || strPiece[1] == 'X')) ? 2 : 0;
  nValue = 0;
  for (; i < strPiece.size() && std::isxdigit(static_cast<unsigned char>(strPiece[i])); ++i) {
    if (nValue >> 60) return false;
    char c = strPiece[i];
    unsigned digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10);
    nValue = (nValue << 4) | digit;
  }
  return true;
}

[[noreturn]] void ThrowFormatError(const std::string& strUrl) {
  QN_THROW_CODE(-1, FormatString("XML format error: %s", strUrl.c_str()), "CXMLLoader::__AnalyzeUrl");
}

}  // namespace

bool CXMLLoader::__IsSupportedUrl(const std::string& strUrl) {
  if (StartsWithNoCase(strUrl, "FILE:")) return HasDescriptionExtension(FilePart(strUrl));
  if (StartsWithNoCase(strUrl, "LOCAL:")) {
    // A query may only follow the length.
    std::vector<std::string> vecPieces = LocalPieces(strUrl);
    return vecPieces.size() == 3 && HasDescriptionExtension(vecPieces[0]) &&
           vecPieces[0].find('?') == std::string::npos && vecPieces[1].find('?') == std::string::npos;
  }
  return false;
}

XML_URL_INFO CXMLLoader::__AnalyzeUrl(const std::string& strUrl) {
  if (!__IsSupportedUrl(strUrl)) ThrowFormatError(strUrl);
  XML_URL_INFO info;
  if (StartsWithNoCase(strUrl, "FILE:")) {
    info.nKind = XML_URL_INFO::KIND_FILE;
    info.strPath = FilePart(strUrl);
    return info;
  }
  std::vector<std::string> vecPieces = LocalPieces(strUrl);
  info.nKind = XML_URL_INFO::KIND_LOCAL;
  info.strFileName = vecPieces[0];
  // The register block must be a real, bounded range of the 64-bit address space.
  if (!ParseHex(vecPieces[1], info.nAddress) || !ParseHex(vecPieces[2], info.nLength) || info.nLength == 0 ||
      info.nLength > kMaxDescriptionSize || info.nAddress > UINT64_MAX - info.nLength + 1)
    ThrowFormatError(strUrl);
  return info;
}

std::string CXMLLoader::LoadXML() {
  XML_URL_INFO url = __AnalyzeUrl(__ReadUrl());
  return url.nKind == XML_URL_INFO::KIND_LOCAL ? __ReadXMLFromRemoteDevice(url) : __ReadXMLFromFile(url.strPath);
}

std::string CXMLLoader::__ReadUrl() {
  uint32_t nCount = 0;
  GENTL_THROW_IF_FAILED(m_pLib->GCGetNumPortURLs(m_hPort, &nCount), m_pLib, "CXMLLoader::__ReadUrl");
  if (nCount == 0) {
    QN_LOG_ERROR("", "[UrlNum:%d less than 0]", static_cast<int>(nCount));
    QN_THROW_CODE(-1, "UrlNum <= 0", "CXMLLoader::__ReadUrl");
  }
  int nCalls = 0;
  GC_ERROR nProducerStatus = GC_ERR_SUCCESS;
  INFO_DATATYPE nType = INFO_DATATYPE_UNKNOWN;
  std::string strUrl;
  GC_ERROR nStatus = FetchGenTLText(
      [&](char* pBuffer, size_t* pSize) {
        ++nCalls;
        return nProducerStatus = m_pLib->GCGetPortURLInfo(m_hPort, 0, URL_INFO_URL, &nType, pBuffer, pSize);
      },
      strUrl);
  if (nStatus == GC_ERR_SUCCESS) return strUrl;
  if (nProducerStatus == GC_ERR_SUCCESS)  // the producer reported a size beyond any URL
    QN_THROW_CODE(-1, "XML format error: URL too long", "CXMLLoader::__ReadUrl");
  if (nCalls == 1) QN_LOG_ERROR("", "[__ReadUrl fail, emInfoDataType:%d]", static_cast<int>(nType));
  else QN_LOG_ERROR("", "[__ReadUrl pBuffer fail]");
  GENTL_THROW_IF_FAILED(nStatus, m_pLib, "CXMLLoader::__ReadUrl");
  return strUrl;
}

std::string CXMLLoader::__ReadXMLFromRemoteDevice(const XML_URL_INFO& url) {
  std::vector<char> vecBuffer(url.nLength + 1, '\0');
  size_t nSize = url.nLength;
  GC_ERROR nStatus = m_pLib->GCReadPort(m_hPort, url.nAddress, vecBuffer.data(), &nSize);
  if (nStatus != GC_ERR_SUCCESS) {
    QN_LOG_ERROR("", "[__ReadXMLFromRemoteDevice address:0x%" PRIX64 " failed]", url.nAddress);
    GENTL_THROW_IF_FAILED(nStatus, m_pLib, "CXMLLoader::__ReadXMLFromRemoteDevice");
  }
  return __GetXMLContent(url.strFileName, vecBuffer.data(), url.nLength);
}

std::string CXMLLoader::__ReadXMLFromFile(const std::string& strPath) {
  constexpr const char* kFunction = "CXMLLoader::__ReadXMLFromFile";
  std::ifstream file(strPath, std::ios::binary);
  if (!file) QN_THROW_CODE(-1, "Failed to read XML from file", kFunction);
  file.seekg(0, std::ios::end);
  std::streamoff nSize = file.tellg();
  if (nSize < 0 || static_cast<uint64_t>(nSize) > kMaxDescriptionSize)
    QN_THROW_CODE(-1, "Failed to read XML from file", kFunction);
  file.seekg(0, std::ios::beg);
  std::vector<char> vecBuffer(static_cast<size_t>(nSize) + 1, '\0');
  if (!file.read(vecBuffer.data(), nSize)) QN_THROW_CODE(-1, "Failed to read XML from file", kFunction);
  return __GetXMLContent(strPath, vecBuffer.data(), static_cast<size_t>(nSize));
}

std::string CXMLLoader::__GetXMLContent(const std::string& strName, const char* pBytes, size_t nSize) {
  if (!EndsWithNoCase(strName, "ZIP")) return std::string(pBytes, strnlen(pBytes, nSize));
  std::vector<std::uint8_t> vecIn(pBytes, pBytes + nSize), vecOut;
  if (!UncompressXMLBuffer(vecIn, vecOut)) {
    QN_LOG_ERROR("", "[Uncompress zip file:%s failed]", ToUpper(strName).c_str());
    QN_THROW_CODE(-1, "Uncompress zip file failed", "CXMLLoader::__GetXMLContent");
  }
  return std::string(vecOut.begin(), vecOut.end());
}
