#pragma once
// Fetches the description file of one GenTL port: reads the port's first URL, parses it, reads
// the bytes from the register map (local URL) or from disk (file URL) and unpacks ZIP or zlib
// content. Short-lived, one per load; no state between loads; the producer is not owned.
// Everything taken from the producer is bounded: the URL text by its reported size, register
// blocks and files by kMaxDescriptionSize.
#include <cstdint>
#include <string>

#include "GenTLApi.h"

class CGenTLLib;

// A parsed URL. nKind: 0 none, 1 local register map, 2 file.
struct XML_URL_INFO {
  enum : uint32_t { KIND_NONE = 0, KIND_LOCAL = 1, KIND_FILE = 2 };
  uint32_t nKind = KIND_NONE;
  std::string strFileName;  // local: the name, as given
  uint64_t nAddress = 0;    // local: register address
  uint64_t nLength = 0;     // local: byte length, 1 .. kMaxDescriptionSize
  std::string strPath;      // file: the path, as given
};

class CXMLLoader {
 public:
  CXMLLoader(PORT_HANDLE hPort, CGenTLLib* pLib) : m_hPort(hPort), m_pLib(pLib) {}

  // The description text. Throws the mapped exception of a failing port call,
  // CUnexpectedError "UrlNum <= 0", "XML format error: <url>", "Failed to read XML from file",
  // "Uncompress zip file failed".
  std::string LoadXML();

  // Forms (scheme without regard to case, anything from the first "?" on ignored):
  //   LOCAL:[///]name;address;length  name ends in .xml or .zip, numbers hexadecimal
  //   FILE:[//]path                    path ends in .xml or .zip ("file:///a/b.xml" is "/a/b.xml")
  static bool __IsSupportedUrl(const std::string& strUrl);
  // Throws CUnexpectedError "XML format error: <url>" for an unsupported URL and for a local
  // address or length that does not fit (length 0 or above kMaxDescriptionSize, a number of
  // more than 64 bits, address + length beyond 2^64).
  static XML_URL_INFO __AnalyzeUrl(const std::string& strUrl);
  // Fetched bytes as text: a name ending in "zip" (any case) is unpacked, other content ends
  // at its first NUL.
  static std::string __GetXMLContent(const std::string& strName, const char* pBytes, size_t nSize);

 private:
  std::string __ReadUrl();
  std::string __ReadXMLFromRemoteDevice(const XML_URL_INFO& url);
  std::string __ReadXMLFromFile(const std::string& strPath);

  PORT_HANDLE m_hPort;
  CGenTLLib* m_pLib;
};
