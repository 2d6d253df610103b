/*
 * GenTLApi.h - the GenICam GenTL C interface as this project uses it.
 *
 * Written from the function signatures and constant values that the GenTL standard (version 1.5,
 * and 1.6 for the stacked buffer information) publishes, plus the vendor extensions of our
 * producers (IP configuration, forced IP, device reset, action commands, log-system reset) and
 * the custom numbers they define.
 *
 * Two users:
 *  - a producer (.cti) defines the functions declared below; they carry default visibility so
 *    that they are exported even from a library built with hidden visibility;
 *  - a consumer resolves them at run time by name and calls them through the PXxx
 *    pointer-to-function types at the end of this file. It never links against them.
 *
 * Every function returns a GC_ERROR, GC_ERR_SUCCESS (0) on success. Size arguments are in/out:
 * on input the capacity of the buffer in bytes, on output the bytes written (or, with a null
 * buffer, the bytes needed).
 */
#ifndef VEXA_GENTL_API_H
#define VEXA_GENTL_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GC_CALLTYPE
#define GC_IMPORT_EXPORT __attribute__((visibility("default")))
#define GC_API GC_IMPORT_EXPORT GC_ERROR GC_CALLTYPE

/* ---------------------------------------------------------------- basic types */

typedef int32_t GC_ERROR;
typedef uint8_t bool8_t;

typedef void* TL_HANDLE;
typedef void* IF_HANDLE;
typedef void* DEV_HANDLE;
typedef void* DS_HANDLE;
typedef void* PORT_HANDLE;
typedef void* BUFFER_HANDLE;
typedef void* EVENTSRC_HANDLE;
typedef void* EVENT_HANDLE;

#define GENTL_INVALID_HANDLE NULL
#define GENTL_INFINITE 0xFFFFFFFFFFFFFFFFULL

/* ---------------------------------------------------------------- status codes */

enum GC_ERROR_LIST {
  GC_ERR_SUCCESS = 0,
  GC_ERR_ERROR = -1001,
  GC_ERR_NOT_INITIALIZED = -1002,
  GC_ERR_NOT_IMPLEMENTED = -1003,
  GC_ERR_RESOURCE_IN_USE = -1004,
  GC_ERR_ACCESS_DENIED = -1005,
  GC_ERR_INVALID_HANDLE = -1006,
  GC_ERR_INVALID_ID = -1007,
  GC_ERR_NO_DATA = -1008,
  GC_ERR_INVALID_PARAMETER = -1009,
  GC_ERR_IO = -1010,
  GC_ERR_TIMEOUT = -1011,
  GC_ERR_ABORT = -1012,
  GC_ERR_INVALID_BUFFER = -1013,
  GC_ERR_NOT_AVAILABLE = -1014,
  GC_ERR_INVALID_ADDRESS = -1015,
  GC_ERR_BUFFER_TOO_SMALL = -1016,
  GC_ERR_INVALID_INDEX = -1017,
  GC_ERR_PARSING_CHUNK_DATA = -1018,
  GC_ERR_INVALID_VALUE = -1019,
  GC_ERR_RESOURCE_EXHAUSTED = -1020,
  GC_ERR_OUT_OF_MEMORY = -1021,
  GC_ERR_BUSY = -1022,
  GC_ERR_CUSTOM_ID = -10000
};

/* Our producers answer GC_ERR_CUSTOM_ID for a device that has gone offline. */
#define GC_ERR_VEXA_DEVICE_OFFLINE GC_ERR_CUSTOM_ID

/* ---------------------------------------------------------------- info data types */

enum INFO_DATATYPE_LIST {
  INFO_DATATYPE_UNKNOWN = 0,
  INFO_DATATYPE_STRING = 1,
  INFO_DATATYPE_STRINGLIST = 2,
  INFO_DATATYPE_INT16 = 3,
  INFO_DATATYPE_UINT16 = 4,
  INFO_DATATYPE_INT32 = 5,
  INFO_DATATYPE_UINT32 = 6,
  INFO_DATATYPE_INT64 = 7,
  INFO_DATATYPE_UINT64 = 8,
  INFO_DATATYPE_FLOAT64 = 9,
  INFO_DATATYPE_PTR = 10,
  INFO_DATATYPE_BOOL8 = 11,
  INFO_DATATYPE_SIZET = 12,
  INFO_DATATYPE_BUFFER = 13,
  INFO_DATATYPE_PTRDIFF = 14,
  INFO_DATATYPE_CUSTOM_ID = 1000
};
typedef int32_t INFO_DATATYPE;

/* ---------------------------------------------------------------- system and library info */

enum TL_INFO_CMD_LIST {
  TL_INFO_ID = 0,              /* STRING */
  TL_INFO_VENDOR = 1,          /* STRING */
  TL_INFO_MODEL = 2,           /* STRING */
  TL_INFO_VERSION = 3,         /* STRING */
  TL_INFO_TLTYPE = 4,          /* STRING, one of the TLTYPE texts below */
  TL_INFO_NAME = 5,            /* STRING, file name of the producer */
  TL_INFO_PATHNAME = 6,        /* STRING, full path of the producer */
  TL_INFO_DISPLAYNAME = 7,     /* STRING */
  TL_INFO_CHAR_ENCODING = 8,   /* INT32, TL_CHAR_ENCODING_LIST */
  TL_INFO_GENTL_VER_MAJOR = 9, /* UINT32 */
  TL_INFO_GENTL_VER_MINOR = 10, /* UINT32 */
  TL_INFO_CUSTOM_ID = 1000
};
typedef int32_t TL_INFO_CMD;

enum TL_CHAR_ENCODING_LIST { TL_CHAR_ENCODING_ASCII = 0, TL_CHAR_ENCODING_UTF8 = 1 };
typedef int32_t TL_CHAR_ENCODING;

#define TLTYPE_CL "CL"
#define TLTYPE_CLHS "CLHS"
#define TLTYPE_CXP "CXP"
#define TLTYPE_GEV "GEV"
#define TLTYPE_IIDC "IIDC"
#define TLTYPE_U3V "U3V"
#define TLTYPE_UVC "UVC"
#define TLTYPE_ETHERNET "Ethernet"
#define TLTYPE_PCI "PCI"
#define TLTYPE_CUSTOM "Custom"
#define TLTYPE_MIXED "Mixed"

/* ---------------------------------------------------------------- interface info */

enum INTERFACE_INFO_CMD_LIST {
  INTERFACE_INFO_ID = 0,          /* STRING */
  INTERFACE_INFO_DISPLAYNAME = 1, /* STRING */
  INTERFACE_INFO_TLTYPE = 2,      /* STRING */
  INTERFACE_INFO_CUSTOM_ID = 1000
};
typedef int32_t INTERFACE_INFO_CMD;

/* ---------------------------------------------------------------- device info and access */

enum DEVICE_INFO_CMD_LIST {
  DEVICE_INFO_ID = 0,                  /* STRING */
  DEVICE_INFO_VENDOR = 1,              /* STRING */
  DEVICE_INFO_MODEL = 2,               /* STRING */
  DEVICE_INFO_TLTYPE = 3,              /* STRING */
  DEVICE_INFO_DISPLAYNAME = 4,         /* STRING */
  DEVICE_INFO_ACCESS_STATUS = 5,       /* INT32, DEVICE_ACCESS_STATUS_LIST */
  DEVICE_INFO_USER_DEFINED_NAME = 6,   /* STRING */
  DEVICE_INFO_SERIAL_NUMBER = 7,       /* STRING */
  DEVICE_INFO_VERSION = 8,             /* STRING */
  DEVICE_INFO_TIMESTAMP_FREQUENCY = 9, /* UINT64, ticks per second */
  DEVICE_INFO_CUSTOM_ID = 1000
};
typedef int32_t DEVICE_INFO_CMD;

enum DEVICE_ACCESS_FLAGS_LIST {
  DEVICE_ACCESS_UNKNOWN = 0,
  DEVICE_ACCESS_NONE = 1,
  DEVICE_ACCESS_READONLY = 2,
  DEVICE_ACCESS_CONTROL = 3,
  DEVICE_ACCESS_EXCLUSIVE = 4,
  DEVICE_ACCESS_CUSTOM_ID = 1000
};
typedef int32_t DEVICE_ACCESS_FLAGS;

enum DEVICE_ACCESS_STATUS_LIST {
  DEVICE_ACCESS_STATUS_UNKNOWN = 0,
  DEVICE_ACCESS_STATUS_READWRITE = 1,
  DEVICE_ACCESS_STATUS_READONLY = 2,
  DEVICE_ACCESS_STATUS_NOACCESS = 3,
  DEVICE_ACCESS_STATUS_BUSY = 4,
  DEVICE_ACCESS_STATUS_OPEN_READWRITE = 5,
  DEVICE_ACCESS_STATUS_OPEN_READONLY = 6,
  DEVICE_ACCESS_STATUS_CUSTOM_ID = 1000
};
typedef int32_t DEVICE_ACCESS_STATUS;

/* ---------------------------------------------------------------- data stream info */

enum STREAM_INFO_CMD_LIST {
  STREAM_INFO_ID = 0,                  /* STRING */
  STREAM_INFO_NUM_DELIVERED = 1,       /* UINT64 */
  STREAM_INFO_NUM_UNDERRUN = 2,        /* UINT64 */
  STREAM_INFO_NUM_ANNOUNCED = 3,       /* SIZET */
  STREAM_INFO_NUM_QUEUED = 4,          /* SIZET */
  STREAM_INFO_NUM_AWAIT_DELIVERY = 5,  /* SIZET */
  STREAM_INFO_NUM_STARTED = 6,         /* UINT64 */
  STREAM_INFO_PAYLOAD_SIZE = 7,        /* SIZET */
  STREAM_INFO_IS_GRABBING = 8,         /* BOOL8 */
  STREAM_INFO_DEFINES_PAYLOADSIZE = 9, /* BOOL8 */
  STREAM_INFO_TLTYPE = 10,             /* STRING */
  STREAM_INFO_NUM_CHUNKS_MAX = 11,     /* SIZET */
  STREAM_INFO_BUF_ANNOUNCE_MIN = 12,   /* SIZET */
  STREAM_INFO_BUF_ALIGNMENT = 13,      /* SIZET */
  STREAM_INFO_CUSTOM_ID = 1000
};
typedef int32_t STREAM_INFO_CMD;

/* Custom stream commands of our producers. */
#define STREAM_INFO_VEXA_BUF_ANNOUNCE_MAX 1001      /* SIZET: most buffers that may be announced */
#define STREAM_INFO_VEXA_OPTIMAL_PACKET_SIZE 1002   /* UINT32: best packet size in bytes */

enum ACQ_START_FLAGS_LIST { ACQ_START_FLAGS_DEFAULT = 0, ACQ_START_FLAGS_CUSTOM_ID = 1000 };
typedef int32_t ACQ_START_FLAGS;

enum ACQ_STOP_FLAGS_LIST {
  ACQ_STOP_FLAGS_DEFAULT = 0,
  ACQ_STOP_FLAGS_KILL = 1,
  ACQ_STOP_FLAGS_CUSTOM_ID = 1000
};
typedef int32_t ACQ_STOP_FLAGS;

enum ACQ_QUEUE_TYPE_LIST {
  ACQ_QUEUE_INPUT_TO_OUTPUT = 0,
  ACQ_QUEUE_OUTPUT_DISCARD = 1,
  ACQ_QUEUE_ALL_TO_INPUT = 2,
  ACQ_QUEUE_UNQUEUED_TO_INPUT = 3,
  ACQ_QUEUE_ALL_DISCARD = 4,
  ACQ_QUEUE_CUSTOM_ID = 1000
};
typedef int32_t ACQ_QUEUE_TYPE;

/* GENTL_INFINITE as the number of images: acquire until stopped. */
#define GENTL_INFINITE_ACQUISITION GENTL_INFINITE

/* ---------------------------------------------------------------- buffer info */

enum BUFFER_INFO_CMD_LIST {
  BUFFER_INFO_BASE = 0,                        /* PTR */
  BUFFER_INFO_SIZE = 1,                        /* SIZET */
  BUFFER_INFO_USER_PTR = 2,                    /* PTR */
  BUFFER_INFO_TIMESTAMP = 3,                   /* UINT64 */
  BUFFER_INFO_NEW_DATA = 4,                    /* BOOL8 */
  BUFFER_INFO_IS_QUEUED = 5,                   /* BOOL8 */
  BUFFER_INFO_IS_ACQUIRING = 6,                /* BOOL8 */
  BUFFER_INFO_IS_INCOMPLETE = 7,               /* BOOL8 */
  BUFFER_INFO_TLTYPE = 8,                      /* STRING */
  BUFFER_INFO_SIZE_FILLED = 9,                 /* SIZET */
  BUFFER_INFO_WIDTH = 10,                      /* SIZET */
  BUFFER_INFO_HEIGHT = 11,                     /* SIZET */
  BUFFER_INFO_XOFFSET = 12,                    /* SIZET */
  BUFFER_INFO_YOFFSET = 13,                    /* SIZET */
  BUFFER_INFO_XPADDING = 14,                   /* SIZET */
  BUFFER_INFO_YPADDING = 15,                   /* SIZET */
  BUFFER_INFO_FRAMEID = 16,                    /* UINT64 */
  BUFFER_INFO_IMAGEPRESENT = 17,               /* BOOL8 */
  BUFFER_INFO_IMAGEOFFSET = 18,                /* SIZET */
  BUFFER_INFO_PAYLOADTYPE = 19,                /* SIZET, PAYLOADTYPE_INFO_IDS */
  BUFFER_INFO_PIXELFORMAT = 20,                /* UINT64 */
  BUFFER_INFO_PIXELFORMAT_NAMESPACE = 21,      /* UINT64, PIXELFORMAT_NAMESPACE_IDS */
  BUFFER_INFO_DELIVERED_IMAGEHEIGHT = 22,      /* SIZET */
  BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE = 23, /* SIZET */
  BUFFER_INFO_CHUNKLAYOUTID = 24,              /* UINT64 */
  BUFFER_INFO_FILENAME = 25,                   /* STRING */
  BUFFER_INFO_PIXEL_ENDIANNESS = 26,           /* INT32, PIXELENDIANNESS_IDS */
  BUFFER_INFO_DATA_SIZE = 27,                  /* SIZET */
  BUFFER_INFO_TIMESTAMP_NS = 28,               /* UINT64 */
  BUFFER_INFO_DATA_LARGER_THAN_BUFFER = 29,    /* BOOL8 */
  BUFFER_INFO_CONTAINS_CHUNKDATA = 30,         /* BOOL8 */
  BUFFER_INFO_CUSTOM_ID = 1000
};
typedef int32_t BUFFER_INFO_CMD;

enum PAYLOADTYPE_INFO_IDS {
  PAYLOAD_TYPE_UNKNOWN = 0,
  PAYLOAD_TYPE_IMAGE = 1,
  PAYLOAD_TYPE_RAW_DATA = 2,
  PAYLOAD_TYPE_FILE = 3,
  PAYLOAD_TYPE_CHUNK_DATA = 4,
  PAYLOAD_TYPE_JPEG = 5,
  PAYLOAD_TYPE_JPEG2000 = 6,
  PAYLOAD_TYPE_H264 = 7,
  PAYLOAD_TYPE_CHUNK_ONLY = 8,
  PAYLOAD_TYPE_DEVICE_SPECIFIC = 9,
  PAYLOAD_TYPE_MULTI_PART = 10,
  PAYLOAD_TYPE_CUSTOM_ID = 1000
};

enum PIXELFORMAT_NAMESPACE_IDS {
  PIXELFORMAT_NAMESPACE_UNKNOWN = 0,
  PIXELFORMAT_NAMESPACE_GEV = 1,
  PIXELFORMAT_NAMESPACE_IIDC = 2,
  PIXELFORMAT_NAMESPACE_PFNC_16BIT = 3,
  PIXELFORMAT_NAMESPACE_PFNC_32BIT = 4,
  PIXELFORMAT_NAMESPACE_CUSTOM_ID = 1000
};

enum PIXELENDIANNESS_IDS {
  PIXELENDIANNESS_UNKNOWN = 0,
  PIXELENDIANNESS_LITTLE = 1,
  PIXELENDIANNESS_BIG = 2
};

/* ---------------------------------------------------------------- port and URL info */

enum PORT_INFO_CMD_LIST {
  PORT_INFO_ID = 0,            /* STRING */
  PORT_INFO_VENDOR = 1,        /* STRING */
  PORT_INFO_MODEL = 2,         /* STRING */
  PORT_INFO_TLTYPE = 3,        /* STRING */
  PORT_INFO_MODULE = 4,        /* STRING: "TLSystem", "TLInterface", "TLDevice", "TLDataStream",
                                  "TLBuffer" or "Device" */
  PORT_INFO_LITTLE_ENDIAN = 5, /* BOOL8 */
  PORT_INFO_BIG_ENDIAN = 6,    /* BOOL8 */
  PORT_INFO_ACCESS_READ = 7,   /* BOOL8 */
  PORT_INFO_ACCESS_WRITE = 8,  /* BOOL8 */
  PORT_INFO_ACCESS_NA = 9,     /* BOOL8 */
  PORT_INFO_ACCESS_NI = 10,    /* BOOL8 */
  PORT_INFO_VERSION = 11,      /* STRING */
  PORT_INFO_PORTNAME = 12,     /* STRING: the port name the description file refers to */
  PORT_INFO_CUSTOM_ID = 1000
};
typedef int32_t PORT_INFO_CMD;

enum URL_SCHEME_IDS {
  URL_SCHEME_LOCAL = 0,
  URL_SCHEME_HTTP = 1,
  URL_SCHEME_FILE = 2,
  URL_SCHEME_CUSTOM_ID = 1000
};
typedef int32_t URL_SCHEME_ID;

enum URL_INFO_CMD_LIST {
  URL_INFO_URL = 0,                   /* STRING */
  URL_INFO_SCHEMA_VER_MAJOR = 1,      /* INT32 */
  URL_INFO_SCHEMA_VER_MINOR = 2,      /* INT32 */
  URL_INFO_FILE_VER_MAJOR = 3,        /* INT32 */
  URL_INFO_FILE_VER_MINOR = 4,        /* INT32 */
  URL_INFO_FILE_VER_SUBMINOR = 5,     /* INT32 */
  URL_INFO_FILE_SHA1_HASH = 6,        /* BUFFER, 20 bytes */
  URL_INFO_FILE_REGISTER_ADDRESS = 7, /* UINT64 */
  URL_INFO_FILE_SIZE = 8,             /* UINT64 */
  URL_INFO_SCHEME = 9,                /* INT32, URL_SCHEME_IDS */
  URL_INFO_FILENAME = 10,             /* STRING */
  URL_INFO_CUSTOM_ID = 1000
};
typedef int32_t URL_INFO_CMD;

/* ---------------------------------------------------------------- events */

enum EVENT_TYPE_LIST {
  EVENT_ERROR = 0,
  EVENT_NEW_BUFFER = 1,
  EVENT_FEATURE_INVALIDATE = 2,
  EVENT_FEATURE_CHANGE = 3,
  EVENT_REMOTE_DEVICE = 4,
  EVENT_MODULE = 5,
  EVENT_CUSTOM_ID = 1000
};
typedef int32_t EVENT_TYPE;

/* Our producers fire this custom event on the remote-device port when the device goes offline.
   EventGetData delivers no data for it (size 0). */
#define EVENT_VEXA_DEVICE_OFFLINE EVENT_CUSTOM_ID

enum EVENT_INFO_CMD_LIST {
  EVENT_EVENT_TYPE = 0,          /* INT32 */
  EVENT_NUM_IN_QUEUE = 1,        /* SIZET */
  EVENT_NUM_FIRED = 2,           /* UINT64 */
  EVENT_SIZE_MAX = 3,            /* SIZET: largest data EventGetData delivers */
  EVENT_INFO_DATA_SIZE_MAX = 4,  /* SIZET: largest value EventGetDataInfo delivers */
  EVENT_INFO_CUSTOM_ID = 1000
};
typedef int32_t EVENT_INFO_CMD;

enum EVENT_DATA_INFO_CMD_LIST {
  EVENT_DATA_ID = 0,    /* STRING for remote-device events (event ID in hexadecimal) */
  EVENT_DATA_VALUE = 1, /* BUFFER for remote-device events (the payload) */
  EVENT_DATA_NUMID = 2, /* UINT64 for remote-device events (the event ID as a number) */
  EVENT_DATA_CUSTOM_ID = 1000
};
typedef int32_t EVENT_DATA_INFO_CMD;

typedef struct S_EVENT_NEW_BUFFER {
  BUFFER_HANDLE BufferHandle;
  void* pUserPointer;
} EVENT_NEW_BUFFER_DATA;

/* ---------------------------------------------------------------- records */

typedef struct S_SINGLE_CHUNK_DATA {
  uint64_t ChunkID;
  ptrdiff_t ChunkOffset;
  size_t ChunkLength;
} SINGLE_CHUNK_DATA;

typedef struct S_PORT_REGISTER_STACK_ENTRY {
  uint64_t Address;
  void* pBuffer;
  size_t Size;
} PORT_REGISTER_STACK_ENTRY;

/* One question of a stacked buffer-information call: the command and where its value goes in,
   the data type, the size written and the entry's own status out. */
typedef struct S_DS_BUFFER_INFO_STACKED {
  BUFFER_INFO_CMD iInfoCmd; /* in */
  INFO_DATATYPE iType;      /* out */
  void* pBuffer;            /* in: where the value goes (null asks its size) */
  size_t iSize;             /* in: capacity of pBuffer; out: bytes written or needed */
  GC_ERROR iResult;         /* out: status of this entry, as DSGetBufferInfo would answer it */
} DS_BUFFER_INFO_STACKED;

/* One acknowledgement of a GigE Vision action command, 20 bytes. */
typedef struct S_GIGE_ACTION_COMMAND_RESULT {
  char szDeviceAddress[16]; /* answering device, dotted text, NUL-terminated */
  uint32_t status;          /* status of the acknowledgement, 0 = success */
} GIGE_ACTION_COMMAND_RESULT;

/* ---------------------------------------------------------------- library functions */

GC_API GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
GC_API GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize);
GC_API GCInitLib(void);
GC_API GCCloseLib(void);

/* ---------------------------------------------------------------- port functions */

GC_API GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize);
GC_API GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize);
GC_API GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize);
GC_API GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                     void* pBuffer, size_t* piSize);
GC_API GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs);
GC_API GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd,
                        INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
GC_API GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries,
                         size_t* piNumEntries);
GC_API GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries,
                          size_t* piNumEntries);

/* ---------------------------------------------------------------- event functions */

GC_API GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent);
GC_API GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID);
GC_API EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout);
GC_API EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize,
                        EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pOutBuffer,
                        size_t* piOutSize);
GC_API EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                    void* pBuffer, size_t* piSize);
GC_API EventFlush(EVENT_HANDLE hEvent);
GC_API EventKill(EVENT_HANDLE hEvent);

/* ---------------------------------------------------------------- system functions */

GC_API TLOpen(TL_HANDLE* phTL);
GC_API TLClose(TL_HANDLE hTL);
GC_API TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                 size_t* piSize);
GC_API TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces);
GC_API TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize);
GC_API TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd,
                          INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
GC_API TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface);
GC_API TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t iTimeout);

/* ---------------------------------------------------------------- interface functions */

GC_API IFClose(IF_HANDLE hIface);
GC_API IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                 void* pBuffer, size_t* piSize);
GC_API IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices);
GC_API IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize);
GC_API IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout);
GC_API IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd,
                       INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
GC_API IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlags,
                    DEV_HANDLE* phDevice);

/* ---------------------------------------------------------------- device functions */

GC_API DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice);
GC_API DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams);
GC_API DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID,
                          size_t* piSize);
GC_API DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream);
GC_API DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                  void* pBuffer, size_t* piSize);
GC_API DevClose(DEV_HANDLE hDevice);

/* ---------------------------------------------------------------- data stream functions */

GC_API DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate,
                        BUFFER_HANDLE* phBuffer);
GC_API DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void* pPrivate,
                                BUFFER_HANDLE* phBuffer);
GC_API DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation);
GC_API DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags,
                          uint64_t iNumToAcquire);
GC_API DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags);
GC_API DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                 void* pBuffer, size_t* piSize);
GC_API DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer);
GC_API DSClose(DS_HANDLE hDataStream);
GC_API DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer,
                      void** pPrivate);
GC_API DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer);
GC_API DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd,
                       INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
GC_API DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                            SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks);
/* Several DSGetBufferInfo questions about one buffer in one call. The result is the call's own
   status (handles, array); each entry carries its own in iResult. */
GC_API DSGetBufferInfoStacked(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                              DS_BUFFER_INFO_STACKED* pInfoStacked, size_t iNumInfos);

/* ---------------------------------------------------------------- vendor extensions */

/* Configures the IP settings of a GigE Vision device of the interface. The mode is passed
   through unchanged (its meaning is the producer's); the texts are dotted addresses, the user
   ID may be empty or null. */
GC_API IFIpConfiguration(IF_HANDLE hIface, const char* sDeviceID, uint32_t iMode,
                         const char* sIpAddress, const char* sSubnetMask,
                         const char* sDefaultGateway, const char* sUserID);
/* Sets a temporary IP address (GigE Vision FORCEIP). */
GC_API IFForceIp(IF_HANDLE hIface, const char* sDeviceID, const char* sIpAddress,
                 const char* sSubnetMask, const char* sDefaultGateway);
/* Resets (reboots) a GigE Vision device; the mode is passed through to the device. */
GC_API IFResetDevice(IF_HANDLE hIface, const char* sDeviceID, uint32_t iMode);
/* Sends an action command. *piNumResults: on input the capacity of pResults, on output the
   number of acknowledgements written. Both may be null when no acknowledgement is wanted
   (iTimeout 0). */
GC_API IFIssueActionCommand(IF_HANDLE hIface, uint32_t iDeviceKey, uint32_t iGroupKey,
                            uint32_t iGroupMask, const char* sBroadcastAddress,
                            const char* sSpecialAddress, uint32_t iTimeout,
                            uint32_t* piNumResults, GIGE_ACTION_COMMAND_RESULT* pResults);
/* As IFIssueActionCommand, executed at iActionTime (nanoseconds, device clock). */
GC_API IFIssueScheduledActionCommand(IF_HANDLE hIface, uint32_t iDeviceKey, uint32_t iGroupKey,
                                     uint32_t iGroupMask, uint64_t iActionTime,
                                     const char* sBroadcastAddress, const char* sSpecialAddress,
                                     uint32_t iTimeout, uint32_t* piNumResults,
                                     GIGE_ACTION_COMMAND_RESULT* pResults);
/* Lets the producer restart its own logging; the result carries no meaning. */
GC_API RBInitLogSystem(void);

/* ---------------------------------------------------------------- pointer-to-function types */

typedef GC_ERROR(GC_CALLTYPE* PGCGetInfo)(TL_INFO_CMD, INFO_DATATYPE*, void*, size_t*);
typedef GC_ERROR(GC_CALLTYPE* PGCGetLastError)(GC_ERROR*, char*, size_t*);
typedef GC_ERROR(GC_CALLTYPE* PGCInitLib)(void);
typedef GC_ERROR(GC_CALLTYPE* PGCCloseLib)(void);
typedef GC_ERROR(GC_CALLTYPE* PGCReadPort)(PORT_HANDLE, uint64_t, void*, size_t*);
typedef GC_ERROR(GC_CALLTYPE* PGCWritePort)(PORT_HANDLE, uint64_t, const void*, size_t*);
typedef GC_ERROR(GC_CALLTYPE* PGCGetPortURL)(PORT_HANDLE, char*, size_t*);
typedef GC_ERROR(GC_CALLTYPE* PGCGetPortInfo)(PORT_HANDLE, PORT_INFO_CMD, INFO_DATATYPE*, void*,
                                             size_t*);
typedef GC_ERROR(GC_CALLTYPE* PGCRegisterEvent)(EVENTSRC_HANDLE, EVENT_TYPE, EVENT_HANDLE*);
typedef GC_ERROR(GC_CALLTYPE* PGCUnregisterEvent)(EVENTSRC_HANDLE, EVENT_TYPE);
typedef GC_ERROR(GC_CALLTYPE* PEventGetData)(EVENT_HANDLE, void*, size_t*, uint64_t);
typedef GC_ERROR(GC_CALLTYPE* PEventGetDataInfo)(EVENT_HANDLE, const void*, size_t,
                                                EVENT_DATA_INFO_CMD, INFO_DATATYPE*, void*,
                                                size_t*);
typedef GC_ERROR(GC_CALLTYPE* PEventGetInfo)(EVENT_HANDLE, EVENT_INFO_CMD, INFO_DATATYPE*, void*,
                                            size_t*);
typedef GC_ERROR(GC_CALLTYPE* PEventFlush)(EVENT_HANDLE);
typedef GC_ERROR(GC_CALLTYPE* PEventKill)(EVENT_HANDLE);
typedef GC_ERROR(GC_CALLTYPE* PTLOpen)(TL_HANDLE*);
typedef GC_ERROR(GC_CALLTYPE* PTLClose)(TL_HANDLE);
typedef GC_ERROR(GC_CALLTYPE* PTLGetInfo)(TL_HANDLE, TL_INFO_CMD, INFO_DATATYPE*, void*, size_t*);
typedef GC_ERROR(GC_CALLTYPE* PTLGetNumInterfaces)(TL_HANDLE, uint32_t*);
typedef GC_ERROR(GC_CALLTYPE* PTLGetInterfaceID)(TL_HANDLE, uint32_t, char*, size_t*);
typedef GC_ERROR(GC_CALLTYPE* PTLGetInterfaceInfo)(TL_HANDLE, const char*, INTERFACE_INFO_CMD,
                                                  INFO_DATATYPE*, void*, size_t*);
typedef GC_ERROR(GC_CALLTYPE* PTLOpenInterface)(TL_HANDLE, const char*, IF_HANDLE*);
typedef GC_ERROR(GC_CALLTYPE* PTLUpdateInterfaceList)(TL_HANDLE, bool8_t*, uint64_t);
typedef GC_ERROR(GC_CALLTYPE* PIFClose)(IF_HANDLE);
typedef GC_ERROR(GC_CALLTYPE* PIFGetInfo)(IF_HANDLE, INTERFACE_INFO_CMD, INFO_DATATYPE*, void*,
                                         size_t*);
typedef GC_ERROR(GC_CALLTYPE* PIFGetNumDevices)(IF_HANDLE, uint32_t*);
typedef GC_ERROR(GC_CALLTYPE* PIFGetDeviceID)(IF_HANDLE, uint32_t, char*, size_t*);
typedef GC_ERROR(GC_CALLTYPE* PIFUpdateDeviceList)(IF_HANDLE, bool8_t*, uint64_t);
typedef GC_ERROR(GC_CALLTYPE* PIFGetDeviceInfo)(IF_HANDLE, const char*, DEVICE_INFO_CMD,
                                               INFO_DATATYPE*, void*, size_t*);
typedef GC_ERROR(GC_CALLTYPE* PIFOpenDevice)(IF_HANDLE, const char*, DEVICE_ACCESS_FLAGS,
                                            DEV_HANDLE*);
typedef GC_ERROR(GC_CALLTYPE* PDevGetPort)(DEV_HANDLE, PORT_HANDLE*);
typedef GC_ERROR(GC_CALLTYPE* PDevGetNumDataStreams)(DEV_HANDLE, uint32_t*);
typedef GC_ERROR(GC_CALLTYPE* PDevGetDataStreamID)(DEV_HANDLE, uint32_t, char*, size_t*);
typedef GC_ERROR(GC_CALLTYPE* PDevOpenDataStream)(DEV_HANDLE, const char*, DS_HANDLE*);
typedef GC_ERROR(GC_CALLTYPE* PDevGetInfo)(DEV_HANDLE, DEVICE_INFO_CMD, INFO_DATATYPE*, void*,
                                          size_t*);
typedef GC_ERROR(GC_CALLTYPE* PDevClose)(DEV_HANDLE);
typedef GC_ERROR(GC_CALLTYPE* PDSAnnounceBuffer)(DS_HANDLE, void*, size_t, void*, BUFFER_HANDLE*);
typedef GC_ERROR(GC_CALLTYPE* PDSAllocAndAnnounceBuffer)(DS_HANDLE, size_t, void*,
                                                        BUFFER_HANDLE*);
typedef GC_ERROR(GC_CALLTYPE* PDSFlushQueue)(DS_HANDLE, ACQ_QUEUE_TYPE);
typedef GC_ERROR(GC_CALLTYPE* PDSStartAcquisition)(DS_HANDLE, ACQ_START_FLAGS, uint64_t);
typedef GC_ERROR(GC_CALLTYPE* PDSStopAcquisition)(DS_HANDLE, ACQ_STOP_FLAGS);
typedef GC_ERROR(GC_CALLTYPE* PDSGetInfo)(DS_HANDLE, STREAM_INFO_CMD, INFO_DATATYPE*, void*,
                                         size_t*);
typedef GC_ERROR(GC_CALLTYPE* PDSGetBufferID)(DS_HANDLE, uint32_t, BUFFER_HANDLE*);
typedef GC_ERROR(GC_CALLTYPE* PDSClose)(DS_HANDLE);
typedef GC_ERROR(GC_CALLTYPE* PDSRevokeBuffer)(DS_HANDLE, BUFFER_HANDLE, void**, void**);
typedef GC_ERROR(GC_CALLTYPE* PDSQueueBuffer)(DS_HANDLE, BUFFER_HANDLE);
typedef GC_ERROR(GC_CALLTYPE* PDSGetBufferInfo)(DS_HANDLE, BUFFER_HANDLE, BUFFER_INFO_CMD,
                                               INFO_DATATYPE*, void*, size_t*);
typedef GC_ERROR(GC_CALLTYPE* PGCGetNumPortURLs)(PORT_HANDLE, uint32_t*);
typedef GC_ERROR(GC_CALLTYPE* PGCGetPortURLInfo)(PORT_HANDLE, uint32_t, URL_INFO_CMD,
                                                INFO_DATATYPE*, void*, size_t*);
typedef GC_ERROR(GC_CALLTYPE* PGCReadPortStacked)(PORT_HANDLE, PORT_REGISTER_STACK_ENTRY*,
                                                 size_t*);
typedef GC_ERROR(GC_CALLTYPE* PGCWritePortStacked)(PORT_HANDLE, PORT_REGISTER_STACK_ENTRY*,
                                                  size_t*);
typedef GC_ERROR(GC_CALLTYPE* PDSGetBufferChunkData)(DS_HANDLE, BUFFER_HANDLE, SINGLE_CHUNK_DATA*,
                                                    size_t*);
typedef GC_ERROR(GC_CALLTYPE* PDSGetBufferInfoStacked)(DS_HANDLE, BUFFER_HANDLE, DS_BUFFER_INFO_STACKED*,
                                                      size_t);
typedef GC_ERROR(GC_CALLTYPE* PIFIpConfiguration)(IF_HANDLE, const char*, uint32_t, const char*,
                                                 const char*, const char*, const char*);
typedef GC_ERROR(GC_CALLTYPE* PIFForceIp)(IF_HANDLE, const char*, const char*, const char*,
                                         const char*);
typedef GC_ERROR(GC_CALLTYPE* PIFResetDevice)(IF_HANDLE, const char*, uint32_t);
typedef GC_ERROR(GC_CALLTYPE* PRBInitLogSystem)(void);
typedef GC_ERROR(GC_CALLTYPE* PIFIssueActionCommand)(IF_HANDLE, uint32_t, uint32_t, uint32_t,
                                                    const char*, const char*, uint32_t,
                                                    uint32_t*, GIGE_ACTION_COMMAND_RESULT*);
typedef GC_ERROR(GC_CALLTYPE* PIFIssueScheduledActionCommand)(IF_HANDLE, uint32_t, uint32_t,
                                                             uint32_t, uint64_t, const char*,
                                                             const char*, uint32_t, uint32_t*,
                                                             GIGE_ACTION_COMMAND_RESULT*);

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(GIGE_ACTION_COMMAND_RESULT) == 20, "acknowledgement record is 20 bytes");
static_assert(sizeof(EVENT_NEW_BUFFER_DATA) == 16, "new-buffer event data is 16 bytes");
#endif

/* The 58 entry points, in table order, for tables built with an X macro. */
#define VEXA_GENTL_ENTRY_POINTS(X)                                                            \
  X(GCGetInfo) X(GCGetLastError) X(GCInitLib) X(GCCloseLib) X(GCReadPort) X(GCWritePort)     \
  X(GCGetPortURL) X(GCGetPortInfo) X(GCRegisterEvent) X(GCUnregisterEvent) X(EventGetData)   \
  X(EventGetDataInfo) X(EventGetInfo) X(EventFlush) X(EventKill) X(TLOpen) X(TLClose)        \
  X(TLGetInfo) X(TLGetNumInterfaces) X(TLGetInterfaceID) X(TLGetInterfaceInfo)               \
  X(TLOpenInterface) X(TLUpdateInterfaceList) X(IFClose) X(IFGetInfo) X(IFGetNumDevices)     \
  X(IFGetDeviceID) X(IFUpdateDeviceList) X(IFGetDeviceInfo) X(IFOpenDevice) X(DevGetPort)    \
  X(DevGetNumDataStreams) X(DevGetDataStreamID) X(DevOpenDataStream) X(DevGetInfo)           \
  X(DevClose) X(DSAnnounceBuffer) X(DSAllocAndAnnounceBuffer) X(DSFlushQueue)                \
  X(DSStartAcquisition) X(DSStopAcquisition) X(DSGetInfo) X(DSGetBufferID) X(DSClose)        \
  X(DSRevokeBuffer) X(DSQueueBuffer) X(DSGetBufferInfo) X(GCGetNumPortURLs)                  \
  X(GCGetPortURLInfo) X(GCReadPortStacked) X(GCWritePortStacked) X(DSGetBufferChunkData)     \
  X(IFIpConfiguration) X(IFForceIp) X(IFResetDevice) X(RBInitLogSystem)                      \
  X(IFIssueActionCommand) X(IFIssueScheduledActionCommand)

/* Entry points of later GenTL versions beside the table: many producers lack them, so a
   consumer resolves them without complaint and keeps a path that does without. */
#define VEXA_GENTL_OPTIONAL_ENTRY_POINTS(X) X(DSGetBufferInfoStacked)

#endif /* VEXA_GENTL_API_H */
