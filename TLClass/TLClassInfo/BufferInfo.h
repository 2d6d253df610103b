#pragma once
// The description of one delivered buffer.
#include <cstddef>
#include <cstdint>

#include "GenTLApi.h"
#include "GenTLInformation.h"

// Plain value, owns nothing: pBase points at memory the stream or the host provided,
// pUserPointer is the value given when the buffer was announced. Use a value only where its
// flag is true (nPayloadSize, set by the stream, has none).
struct GENTL_BUFFER_INFO {
  size_t nSize = 0;           // BUFFER_INFO_SIZE
  size_t nFilledSize = 0;     // BUFFER_INFO_SIZE_FILLED
  size_t nWidth = 0;          // BUFFER_INFO_WIDTH
  size_t nHeight = 0;         // BUFFER_INFO_HEIGHT
  size_t nOffsetX = 0;        // BUFFER_INFO_XOFFSET
  size_t nOffsetY = 0;        // BUFFER_INFO_YOFFSET
  size_t nPaddingX = 0;       // BUFFER_INFO_XPADDING
  size_t nPaddingY = 0;       // BUFFER_INFO_YPADDING
  size_t nImageOffset = 0;    // BUFFER_INFO_IMAGEOFFSET
  size_t nPayloadType = 0;    // BUFFER_INFO_PAYLOADTYPE
  size_t nPayloadSize = 0;    // the acquisition's payload size, not from the producer
  uint64_t nTimeStamp = 0;    // BUFFER_INFO_TIMESTAMP
  uint64_t nFrameID = 0;      // BUFFER_INFO_FRAMEID
  uint64_t nPixelFormat = 0;  // BUFFER_INFO_PIXELFORMAT, PFNC code in the low 32 bits
  uint64_t nPixelFormatNamespace = 0;  // BUFFER_INFO_PIXELFORMAT_NAMESPACE
  bool bIncomplete = false;   // BUFFER_INFO_IS_INCOMPLETE
  void* pBase = nullptr;      // BUFFER_INFO_BASE
  void* pUserPointer = nullptr;  // BUFFER_INFO_USER_PTR
  bool bSizeValid = false;
  bool bFilledSizeValid = false;
  bool bWidthValid = false;
  bool bHeightValid = false;
  bool bOffsetXValid = false;
  bool bOffsetYValid = false;
  bool bPaddingXValid = false;
  bool bPaddingYValid = false;
  bool bImageOffsetValid = false;
  bool bPayloadTypeValid = false;
  bool bTimeStampValid = false;
  bool bFrameIDValid = false;
  bool bPixelFormatValid = false;
  bool bPixelFormatNamespaceValid = false;
  bool bIncompleteValid = false;
  bool bBaseValid = false;
  bool bUserPointerValid = false;
};

// DSGetBufferInfo of one buffer. Value object for one query; the producer is not owned.
class CBufferInformationFromHandle : public CQnInformation {
 public:
  CBufferInformationFromHandle(DS_HANDLE hStream, BUFFER_HANDLE hBuffer, CGenTLLib* pLib)
      : m_hStream(hStream), m_hBuffer(hBuffer), m_pLib(pLib) {}
  GC_ERROR GetInfo(int32_t nCommand, INFO_DATATYPE* pType, void* pBuffer, size_t* pSize) override;
  // A fresh record, every command asked whatever the earlier ones returned; nPayloadSize is
  // left 0 for the caller. Never throws.
  GENTL_BUFFER_INFO GetBufferInformation();

 private:
  DS_HANDLE m_hStream;
  BUFFER_HANDLE m_hBuffer;
  CGenTLLib* m_pLib;
};
