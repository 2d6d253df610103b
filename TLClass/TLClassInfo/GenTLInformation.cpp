#include "GenTLInformation.h"

#include "GenTLLib.h"
#include "GenTLText.h"

namespace {

template <typename T>
void AskNumber(CQnInformation& info, int32_t nCommand, INFO_DATATYPE nType, T* pValue, bool* pValid) {
  T value = 0;
  size_t nSize = sizeof(T);
  INFO_DATATYPE type = nType;
  bool bOk = info.GetInfo(nCommand, &type, &value, &nSize) == GC_ERR_SUCCESS;
  *pValue = bOk ? value : 0;
  *pValid = bOk;
}

}  // namespace

void CQnInformation::_GetSizetInfo(std::initializer_list<Item<size_t>> items) {
  for (const Item<size_t>& item : items) AskNumber(*this, item.nCommand, INFO_DATATYPE_SIZET, item.pValue, item.pValid);
}

void CQnInformation::_GetInt32Info(std::initializer_list<Item<int32_t>> items) {
  for (const Item<int32_t>& item : items) AskNumber(*this, item.nCommand, INFO_DATATYPE_INT32, item.pValue, item.pValid);
}

void CQnInformation::_GetStringInfo(std::initializer_list<Item<std::string>> items) {
  for (const Item<std::string>& item : items) {
    std::string strText;
    GC_ERROR nStatus = FetchGenTLText(
        [&](char* pBuffer, size_t* pSize) {
          INFO_DATATYPE type = INFO_DATATYPE_STRING;
          return GetInfo(item.nCommand, &type, pBuffer, pSize);
        },
        strText);
    *item.pValid = nStatus == GC_ERR_SUCCESS;
    if (nStatus == GC_ERR_SUCCESS) item.pValue->swap(strText);
    else item.pValue->clear();
  }
}

GC_ERROR CTLInfomationFromEmpty::GetInfo(int32_t nCommand, INFO_DATATYPE* pType, void* pBuffer, size_t* pSize) {
  return m_pLib->GCGetInfo(nCommand, pType, pBuffer, pSize);
}

GENTL_TL_INFO CTLInfomationFromEmpty::GetTLInformation() {
  GENTL_TL_INFO info;
  _GetStringInfo({{TL_INFO_VENDOR, &info.strVendor, &info.bVendorValid},
                  {TL_INFO_MODEL, &info.strModel, &info.bModelValid},
                  {TL_INFO_VERSION, &info.strVersion, &info.bVersionValid},
                  {TL_INFO_TLTYPE, &info.strTLType, &info.bTLTypeValid},
                  {TL_INFO_NAME, &info.strName, &info.bNameValid},
                  {TL_INFO_PATHNAME, &info.strPathName, &info.bPathNameValid},
                  {TL_INFO_DISPLAYNAME, &info.strDisplayName, &info.bDisplayNameValid}});
  return info;
}

GC_ERROR CInterfaceInformationFromID::GetInfo(int32_t nCommand, INFO_DATATYPE* pType, void* pBuffer, size_t* pSize) {
  return m_pLib->TLGetInterfaceInfo(m_hTL, m_strInterfaceID.c_str(), nCommand, pType, pBuffer, pSize);
}

GENTL_INTERFACE_INFO CInterfaceInformationFromID::GetInterfaceInformation() {
  GENTL_INTERFACE_INFO info;
  _GetStringInfo({{INTERFACE_INFO_ID, &info.strInterfaceID, &info.bInterfaceIDValid},
                  {INTERFACE_INFO_DISPLAYNAME, &info.strDisplayName, &info.bDisplayNameValid},
                  {INTERFACE_INFO_TLTYPE, &info.strTLType, &info.bTLTypeValid}});
  return info;
}

GC_ERROR CDeviceInformationFromID::GetInfo(int32_t nCommand, INFO_DATATYPE* pType, void* pBuffer, size_t* pSize) {
  return m_pLib->IFGetDeviceInfo(m_hInterface, m_strDeviceID.c_str(), nCommand, pType, pBuffer, pSize);
}

GENTL_DEVICE_INFO CDeviceInformationFromID::GetDeviceInformation() {
  GENTL_DEVICE_INFO info;
  _GetStringInfo({{DEVICE_INFO_ID, &info.strDeviceID, &info.bDeviceIDValid},
                  {DEVICE_INFO_VENDOR, &info.strVendor, &info.bVendorValid},
                  {DEVICE_INFO_MODEL, &info.strModel, &info.bModelValid},
                  {DEVICE_INFO_TLTYPE, &info.strTLType, &info.bTLTypeValid},
                  {DEVICE_INFO_DISPLAYNAME, &info.strDisplayName, &info.bDisplayNameValid}});
  _GetInt32Info({{DEVICE_INFO_ACCESS_STATUS, &info.nAccessStatus, &info.bAccessStatusValid}});
  return info;
}

GC_ERROR CDataStreamInformationFromHandle::GetInfo(int32_t nCommand, INFO_DATATYPE* pType, void* pBuffer, size_t* pSize) {
  return m_pLib->DSGetInfo(m_hStream, nCommand, pType, pBuffer, pSize);
}

GENTL_DATASTREAM_INFO CDataStreamInformationFromHandle::GetDataStreamInformation() {
  GENTL_DATASTREAM_INFO info;
  _GetStringInfo({{STREAM_INFO_ID, &info.strStreamID, &info.bStreamIDValid}});
  // DEFINES_PAYLOADSIZE is a BOOL8; asked into a zeroed 8-byte value, one written byte reads 0 or 1.
  _GetSizetInfo({{STREAM_INFO_PAYLOAD_SIZE, &info.nPayloadSize, &info.bPayloadSizeValid},
                 {STREAM_INFO_DEFINES_PAYLOADSIZE, &info.nDefinesPayloadSize, &info.bDefinesPayloadSizeValid},
                 {STREAM_INFO_NUM_CHUNKS_MAX, &info.nMaxChunks, &info.bMaxChunksValid},
                 {STREAM_INFO_BUF_ANNOUNCE_MIN, &info.nMinAnnounce, &info.bMinAnnounceValid},
                 {STREAM_INFO_BUF_ALIGNMENT, &info.nBufferAlignment, &info.bBufferAlignmentValid},
                 {STREAM_INFO_VEXA_BUF_ANNOUNCE_MAX, &info.nMaxAnnounce, &info.bMaxAnnounceValid}});
  return info;
}
