#pragma once
// Public enumerations and plain records shared by the interfaces of the library.
// All are plain values: the host owns what it passes, the library keeps no reference to them.
#include <cstddef>
#include <cstdint>

// Access mode of the device opens, handed to the GenTL layer as its access flag.
enum QN_ACCESS_MODE : std::uint32_t {
  QN_ACCESS_READONLY = 2,
  QN_ACCESS_CONTROL = 3,
  QN_ACCESS_EXCLUSIVE = 4,
};

// Access status of a listed device, as the producer reports it.
enum QN_ACCESS_STATUS : std::uint32_t {
  QN_ACCESS_STATUS_UNKNOWN = 0,
  QN_ACCESS_STATUS_READWRITE = 1,
  QN_ACCESS_STATUS_READONLY = 2,
  QN_ACCESS_STATUS_NOACCESS = 3,
};

// Transport class of a device record.
enum QN_DEVICE_CLASS_LIST : std::uint32_t {
  QN_DEVICE_CLASS_UNKNOWN = 0,
  QN_DEVICE_CLASS_CUSTOM = 1,
  QN_DEVICE_CLASS_GEV = 2,
  QN_DEVICE_CLASS_U3V = 3,
  QN_DEVICE_CLASS_CXP = 5,
};

// Transport type of an interface; the values are also the bits of the transport mask of
// IQNFactory::UpdateAllDeviceListEx. Note that they differ from QN_DEVICE_CLASS_LIST.
enum QN_TL_TYPE_LIST : std::uint32_t {
  QN_TL_TYPE_UNKNOWN = 0,
  QN_TL_TYPE_CUSTOM = 1,
  QN_TL_TYPE_GEV = 2,
  QN_TL_TYPE_U3V = 4,
  QN_TL_TYPE_CXP = 8,
};

// Feature-type codes of IQNFeatureControl::GetFeatureType.
enum QN_FEATURE_TYPE : std::uint32_t {
  QN_FEATURE_TYPE_INT = 0x10000000,
  QN_FEATURE_TYPE_FLOAT = 0x20000000,
  QN_FEATURE_TYPE_ENUM = 0x30000000,
  QN_FEATURE_TYPE_BOOL = 0x40000000,
  QN_FEATURE_TYPE_STRING = 0x50000000,
  QN_FEATURE_TYPE_REGISTER = 0x60000000,
  QN_FEATURE_TYPE_COMMAND = 0x70000000,
};

// The eight consecutive bits that an 8-bit result keeps of a deeper pixel (lowest_highest).
enum QN_VALID_BIT_LIST : std::int32_t {
  QN_BIT_0_7 = 0,
  QN_BIT_1_8 = 1,
  QN_BIT_2_9 = 2,
  QN_BIT_3_10 = 3,
  QN_BIT_4_11 = 4,
  QN_BIT_5_12 = 5,
  QN_BIT_6_13 = 6,
  QN_BIT_7_14 = 7,
  QN_BIT_8_15 = 8,
};

// GenICam PFNC pixel-format codes; bits 16 to 23 give the bits per pixel. Any other PFNC code
// may be passed as well (the type is 32-bit unsigned).
enum QN_PIXEL_FORMAT_ENTRY : std::uint32_t {
  QN_PIXEL_FORMAT_UNDEFINED = 0,
  QN_PIXEL_FORMAT_MONO8 = 0x01080001,
  QN_PIXEL_FORMAT_MONO10 = 0x01100003,
  QN_PIXEL_FORMAT_MONO10_PACKED = 0x010C0004,
  QN_PIXEL_FORMAT_MONO10P = 0x010A0046,
  QN_PIXEL_FORMAT_MONO12 = 0x01100005,
  QN_PIXEL_FORMAT_MONO12_PACKED = 0x010C0006,
  QN_PIXEL_FORMAT_MONO12P = 0x010C0047,
  QN_PIXEL_FORMAT_MONO14 = 0x01100025,
  QN_PIXEL_FORMAT_MONO14P = 0x010E0104,
  QN_PIXEL_FORMAT_MONO16 = 0x01100007,
  QN_PIXEL_FORMAT_BAYER_GR8 = 0x01080008,
  QN_PIXEL_FORMAT_BAYER_RG8 = 0x01080009,
  QN_PIXEL_FORMAT_BAYER_GB8 = 0x0108000A,
  QN_PIXEL_FORMAT_BAYER_BG8 = 0x0108000B,
  QN_PIXEL_FORMAT_BAYER_GR10 = 0x0110000C,
  QN_PIXEL_FORMAT_BAYER_RG10 = 0x0110000D,
  QN_PIXEL_FORMAT_BAYER_GB10 = 0x0110000E,
  QN_PIXEL_FORMAT_BAYER_BG10 = 0x0110000F,
  QN_PIXEL_FORMAT_BAYER_GR10_PACKED = 0x010C0026,
  QN_PIXEL_FORMAT_BAYER_RG10_PACKED = 0x010C0027,
  QN_PIXEL_FORMAT_BAYER_GB10_PACKED = 0x010C0028,
  QN_PIXEL_FORMAT_BAYER_BG10_PACKED = 0x010C0029,
  QN_PIXEL_FORMAT_BAYER_BG10P = 0x010A0052,
  QN_PIXEL_FORMAT_BAYER_GB10P = 0x010A0054,
  QN_PIXEL_FORMAT_BAYER_GR10P = 0x010A0056,
  QN_PIXEL_FORMAT_BAYER_RG10P = 0x010A0058,
  QN_PIXEL_FORMAT_BAYER_GR12 = 0x01100010,
  QN_PIXEL_FORMAT_BAYER_RG12 = 0x01100011,
  QN_PIXEL_FORMAT_BAYER_GB12 = 0x01100012,
  QN_PIXEL_FORMAT_BAYER_BG12 = 0x01100013,
  QN_PIXEL_FORMAT_BAYER_GR12_PACKED = 0x010C002A,
  QN_PIXEL_FORMAT_BAYER_RG12_PACKED = 0x010C002B,
  QN_PIXEL_FORMAT_BAYER_GB12_PACKED = 0x010C002C,
  QN_PIXEL_FORMAT_BAYER_BG12_PACKED = 0x010C002D,
  QN_PIXEL_FORMAT_BAYER_BG12P = 0x010C0053,
  QN_PIXEL_FORMAT_BAYER_GB12P = 0x010C0055,
  QN_PIXEL_FORMAT_BAYER_GR12P = 0x010C0057,
  QN_PIXEL_FORMAT_BAYER_RG12P = 0x010C0059,
  QN_PIXEL_FORMAT_BAYER_GR14 = 0x01100109,
  QN_PIXEL_FORMAT_BAYER_RG14 = 0x0110010A,
  QN_PIXEL_FORMAT_BAYER_GB14 = 0x0110010B,
  QN_PIXEL_FORMAT_BAYER_BG14 = 0x0110010C,
  QN_PIXEL_FORMAT_BAYER_GR14P = 0x010E0105,
  QN_PIXEL_FORMAT_BAYER_RG14P = 0x010E0106,
  QN_PIXEL_FORMAT_BAYER_GB14P = 0x010E0107,
  QN_PIXEL_FORMAT_BAYER_BG14P = 0x010E0108,
  QN_PIXEL_FORMAT_BAYER_GR16 = 0x0110002E,
  QN_PIXEL_FORMAT_BAYER_RG16 = 0x0110002F,
  QN_PIXEL_FORMAT_BAYER_GB16 = 0x01100030,
  QN_PIXEL_FORMAT_BAYER_BG16 = 0x01100031,
  QN_PIXEL_FORMAT_R8 = 0x010800C9,
  QN_PIXEL_FORMAT_G8 = 0x010800CD,
  QN_PIXEL_FORMAT_B8 = 0x010800D1,
  QN_PIXEL_FORMAT_RGB8 = 0x02180014,
  QN_PIXEL_FORMAT_BGR8 = 0x02180015,
  QN_PIXEL_FORMAT_YUV422_8 = 0x02100032,
  QN_PIXEL_FORMAT_YUV422_8_UYVY = 0x0210001F,
  QN_PIXEL_FORMAT_COORD3D_C16 = 0x011000B8,
  QN_PIXEL_FORMAT_COORD3D_ABC32F = 0x026000C0,
  QN_PIXEL_FORMAT_COORD3D_ABC32F_PLANAR = 0x026000C1,
};

// One register access of a batch read or write (IQNFeatureControl::ReadPortStacked and
// WritePortStacked); same fields and widths as GenTL's PORT_REGISTER_STACK_ENTRY.
struct QN_REGISTER_STACK_ENTRY {
  std::uint64_t nAddress;  // port address of the register
  void* pBuffer;           // the host's bytes: read into, or written from
  std::size_t nSize;       // number of bytes
};

// Description of a host image for IQNImageProcess::ImageImprovment; read only.
struct QN_IMAGE_INFO {
  void* pBuffer;               // pixel data
  std::uint16_t nWidth;        // pixels per line
  std::uint16_t nHeight;       // lines
  std::uint32_t nPixelFormat;  // PFNC code
};

// A 3 x 3 colour matrix, handed to the image library in memory order.
struct QN_COLOR_MATRIX {
  float fMatrix[3][3];
};

// Parameters of IQNImageProcess::StaticDefectCorrection: seven 32-bit values, no gaps, copied to
// the image library unchanged and in order. The sizes bound what the library reads and writes:
// give the true byte counts of the input and output buffers.
struct QN_DEFECT_CORRECTION_PARAM {
  std::uint32_t nWidth;        // pixels per line
  std::uint32_t nHeight;       // lines
  std::uint32_t nPixelFormat;  // PFNC code (mono or Bayer, 8 to 16 bits unpacked)
  std::uint32_t nInputSize;    // bytes at the input buffer
  std::uint32_t nOutputSize;   // bytes at the output buffer
  std::uint32_t nMethod;       // 0: mean of the 4 nearest same-colour neighbours; 1: the 2 in the line
  std::uint32_t nReserved;     // ignored
};

namespace GenTL {
namespace Client {

// One acknowledgement of a GigE Vision action command, laid out as the producers write it
// (20 bytes): the answering device's dotted IPv4 address, NUL-terminated, and its status.
struct S_GIGE_ACTION_COMMAND_RESULT {
  char szDeviceAddress[16];
  std::uint32_t status;
};

}  // namespace Client
}  // namespace GenTL

static_assert(sizeof(QN_REGISTER_STACK_ENTRY) == 24, "layout of PORT_REGISTER_STACK_ENTRY");
static_assert(sizeof(QN_DEFECT_CORRECTION_PARAM) == 28, "seven 32-bit fields");
static_assert(sizeof(GenTL::Client::S_GIGE_ACTION_COMMAND_RESULT) == 20, "producer layout");
