#pragma once
// Records of what a producer reports through the GenTL information functions.
//
// Every value carries its own valid flag: true only when the producer answered the command.
// A default record holds empty texts, zero numbers, empty pointers and false flags. Plain
// values: copying copies every field, flags included. Not thread-safe on their own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "InfoRecords.h"

// The producer (GCGetInfo).
struct GENTL_TL_INFO {
  std::string strVendor;       // TL_INFO_VENDOR
  std::string strModel;        // TL_INFO_MODEL
  std::string strVersion;      // TL_INFO_VERSION
  std::string strTLType;       // TL_INFO_TLTYPE: "GEV", "CXP", "U3V", "Custom", ...
  std::string strName;         // TL_INFO_NAME, the producer's file name
  std::string strPathName;     // TL_INFO_PATHNAME
  std::string strDisplayName;  // TL_INFO_DISPLAYNAME
  bool bVendorValid = false;
  bool bModelValid = false;
  bool bVersionValid = false;
  bool bTLTypeValid = false;
  bool bNameValid = false;
  bool bPathNameValid = false;
  bool bDisplayNameValid = false;
};

// One interface of a system module (TLGetInterfaceInfo).
struct GENTL_INTERFACE_INFO {
  std::string strInterfaceID;  // INTERFACE_INFO_ID
  std::string strDisplayName;  // INTERFACE_INFO_DISPLAYNAME
  std::string strTLType;       // INTERFACE_INFO_TLTYPE
  // The system module's transport-specific record of this interface (GEV_IF_INFO on a GigE
  // Vision system, CXP_IF_INFO on a CoaXPress one), set by the interface-list update.
  std::shared_ptr<SPECIAL_INFO> pSpecialInfo;
  bool bInterfaceIDValid = false;
  bool bDisplayNameValid = false;
  bool bTLTypeValid = false;
};

// One device of an interface (IFGetDeviceInfo).
struct GENTL_DEVICE_INFO {
  std::string strDeviceID;     // DEVICE_INFO_ID
  std::string strVendor;       // DEVICE_INFO_VENDOR
  std::string strModel;        // DEVICE_INFO_MODEL
  std::string strTLType;       // DEVICE_INFO_TLTYPE
  std::string strDisplayName;  // DEVICE_INFO_DISPLAYNAME
  int32_t nAccessStatus = 0;   // DEVICE_INFO_ACCESS_STATUS (DEVICE_ACCESS_STATUS value)
  // The interface's node-map records of this device, set by the device-list update
  // (pSpecialInfo: a GEV_DEV_INFO on a GigE Vision interface).
  std::shared_ptr<COMMON_DEVICE_INFO> pCommonInfo;
  std::shared_ptr<SPECIAL_INFO> pSpecialInfo;
  bool bDeviceIDValid = false;
  bool bVendorValid = false;
  bool bModelValid = false;
  bool bTLTypeValid = false;
  bool bDisplayNameValid = false;
  bool bAccessStatusValid = false;
};

// One data stream (DSGetInfo).
struct GENTL_DATASTREAM_INFO {
  std::string strStreamID;           // STREAM_INFO_ID
  std::size_t nPayloadSize = 0;      // STREAM_INFO_PAYLOAD_SIZE
  std::size_t nMaxChunks = 0;        // STREAM_INFO_NUM_CHUNKS_MAX
  std::size_t nMinAnnounce = 0;      // STREAM_INFO_BUF_ANNOUNCE_MIN
  std::size_t nMaxAnnounce = 0;      // producer command 1001: most buffers to announce
  std::size_t nBufferAlignment = 0;  // STREAM_INFO_BUF_ALIGNMENT, in bytes
  std::size_t nDefinesPayloadSize = 0;  // STREAM_INFO_DEFINES_PAYLOADSIZE; non-zero: the stream defines it
  bool bStreamIDValid = false;
  bool bPayloadSizeValid = false;
  bool bMaxChunksValid = false;
  bool bMinAnnounceValid = false;
  bool bMaxAnnounceValid = false;
  bool bBufferAlignmentValid = false;
  bool bDefinesPayloadSizeValid = false;
};
