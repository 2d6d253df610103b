#include "BufferInfo.h"

#include "GenTLLib.h"

namespace {

// One command into a field of its own type; true when the producer answered.
template <typename T>
bool Ask(CQnInformation& info, int32_t nCommand, INFO_DATATYPE nType, T& field) {
  size_t nSize = sizeof(T);
  INFO_DATATYPE type = nType;
  if (info.GetInfo(nCommand, &type, &field, &nSize) == GC_ERR_SUCCESS) return true;
  field = T{};  // whatever a refused call left there is not a value
  return false;
}

}  // namespace

GC_ERROR CBufferInformationFromHandle::GetInfo(int32_t nCommand, INFO_DATATYPE* pType, void* pBuffer, size_t* pSize) {
  return m_pLib->DSGetBufferInfo(m_hStream, m_hBuffer, nCommand, pType, pBuffer, pSize);
}

GENTL_BUFFER_INFO CBufferInformationFromHandle::GetBufferInformation() {
  GENTL_BUFFER_INFO info;
  if (!m_pLib->DSGetBufferInfo) return info;
  constexpr INFO_DATATYPE SIZET = INFO_DATATYPE_SIZET, UINT64 = INFO_DATATYPE_UINT64, PTR = INFO_DATATYPE_PTR;
  info.bBaseValid = Ask(*this, BUFFER_INFO_BASE, PTR, info.pBase);
  info.bSizeValid = Ask(*this, BUFFER_INFO_SIZE, SIZET, info.nSize);
  info.bFilledSizeValid = Ask(*this, BUFFER_INFO_SIZE_FILLED, SIZET, info.nFilledSize);
  info.bWidthValid = Ask(*this, BUFFER_INFO_WIDTH, SIZET, info.nWidth);
  info.bHeightValid = Ask(*this, BUFFER_INFO_HEIGHT, SIZET, info.nHeight);
  info.bOffsetXValid = Ask(*this, BUFFER_INFO_XOFFSET, SIZET, info.nOffsetX);
  info.bOffsetYValid = Ask(*this, BUFFER_INFO_YOFFSET, SIZET, info.nOffsetY);
  info.bPaddingXValid = Ask(*this, BUFFER_INFO_XPADDING, SIZET, info.nPaddingX);
  info.bPaddingYValid = Ask(*this, BUFFER_INFO_YPADDING, SIZET, info.nPaddingY);
  info.bImageOffsetValid = Ask(*this, BUFFER_INFO_IMAGEOFFSET, SIZET, info.nImageOffset);
  info.bPayloadTypeValid = Ask(*this, BUFFER_INFO_PAYLOADTYPE, SIZET, info.nPayloadType);
  info.bTimeStampValid = Ask(*this, BUFFER_INFO_TIMESTAMP, UINT64, info.nTimeStamp);
  info.bFrameIDValid = Ask(*this, BUFFER_INFO_FRAMEID, UINT64, info.nFrameID);
  info.bPixelFormatValid = Ask(*this, BUFFER_INFO_PIXELFORMAT, UINT64, info.nPixelFormat);
  info.bPixelFormatNamespaceValid =
      Ask(*this, BUFFER_INFO_PIXELFORMAT_NAMESPACE, UINT64, info.nPixelFormatNamespace);
  info.bUserPointerValid = Ask(*this, BUFFER_INFO_USER_PTR, PTR, info.pUserPointer);
  // BOOL8 goes through a byte: any non-zero answer reads as true.
  uint8_t nIncomplete = 0;
  info.bIncompleteValid = Ask(*this, BUFFER_INFO_IS_INCOMPLETE, INFO_DATATYPE_BOOL8, nIncomplete);
  info.bIncomplete = info.bIncompleteValid && nIncomplete != 0;
  return info;
}
