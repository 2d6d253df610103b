// What one producer file simulates: its system, interfaces and devices. Read from the text
// file named by VEXA_SIMCAM_CONFIG (the section named after the producer's file name), or the
// built-in defaults for that file name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexasim {

// Where a module's description file is served from (URL 0; the other forms follow it).
enum class UrlKind { LocalXml, LocalZip, File };

struct InterfaceConfig {
  std::string id;
  std::string displayName;
  bool modelName = true;  // model_name=0: the interface description has no ModelName
  uint64_t mac = 0;
  uint32_t ip = 0, mask = 0, gateway = 0;
  uint32_t discoveryMs = 0;
  std::vector<std::string> omit;  // features left out of the interface description
  std::string tlType;  // the interface's own TL type; empty: the system's  // how long IFUpdateDeviceList searches (bounded by its time-out)
  UrlKind url = UrlKind::LocalXml;
};

struct DeviceConfig {
  std::string id;
  std::vector<std::string> interfaces;  // interface IDs that see the device
  std::string vendor = "Vexa";
  std::string model = "VX-Sim";
  std::string serial;
  std::string userId;
  std::string userIdAccess = "rw";  // the camera's DeviceUserID: rw, wo (write only) or none
  std::string userSets = "all";     // all, none (no UserSetSelector/Load/Save), no_default, refuse_load
  bool registerStreaming = false;   // DeviceRegistersStreamingStart/End
  std::string colorCorrection = "none";  // ColorCorrectionParam: none, rw, ro, wo (integers) or float
  double colorCorrectionValue = 0;
  std::string version = "1.0.0";
  uint64_t mac = 0;
  uint32_t ip = 0, mask = 0, gateway = 0;
  uint32_t width = 640, height = 480;
  uint32_t sensorWidth = 2448, sensorHeight = 2048;
  uint32_t pixelFormat = 0x01080001;  // Mono8
  double fps = 100.0;                 // 0: as fast as buffers come back
  uint32_t streams = 1;
  uint32_t incompleteEvery = 0;       // every nth frame incomplete; 0 never
  bool hidden = false;                // not listed, but reachable by "IP::" address
  bool denyOpen = false;              // IFOpenDevice answers GC_ERR_ACCESS_DENIED
  bool busy = false;                  // opened elsewhere: read-only access only
  int32_t accessStatus = -1;          // reported while not open; -1: derived from the state
  std::vector<std::string> localOmit;  // features left out of the local device description
  std::vector<std::string> remoteOmit;  // features left out of the camera's description
  // GigE Vision IP configuration bits (1 PersistentIP, 2 DHCP, 4 LLA, which is always set) and
  // the persistent address; 0 there means the configured current one.
  uint32_t ipConfig = 5;
  uint32_t persistentIp = 0, persistentMask = 0, persistentGateway = 0;
  uint32_t actionDeviceKey = 1, actionGroupKey = 1, actionGroupMask = 0xFFFFFFFFu;
  bool ack = true;
  uint32_t ackStatus = 0;
  uint32_t packetSize = 8192;
  uint32_t announceMin = 1;         // STREAM_INFO_BUF_ANNOUNCE_MIN
  uint32_t bufferAlignment = 8;     // STREAM_INFO_BUF_ALIGNMENT; 0 reports no alignment
  bool outputFeatures = false;      // local device offers OutputPayloadSize/Width/Height, PixelFormat
  bool streamDefinesPayload = false;  // STREAM_INFO_DEFINES_PAYLOADSIZE answers true
  bool localTLParamsLocked = true;  // local device has a TLParamsLocked feature
  // "auto": frames flow from DSStartAcquisition; "command": only once AcquisitionStart was
  // executed, as on a real camera; empty: VEXA_SIMCAM_ACQUISITION_START, else "command".
  std::string acquisitionStart;
  UrlKind remoteUrl = UrlKind::LocalZip;
  UrlKind localUrl = UrlKind::LocalXml;
  UrlKind streamUrl = UrlKind::LocalXml;
  uint32_t streamPayloadExtra = 0;  // STREAM_INFO_PAYLOAD_SIZE: the camera's PayloadSize plus this
};

struct SystemConfig {
  std::string id;
  std::string tlType = "GEV";
  std::string vendor = "Vexa";
  std::string model = "VexaSimCam";
  std::string version = "1.0.0";
  std::string displayName;
  UrlKind url = UrlKind::LocalXml;
  std::vector<InterfaceConfig> interfaces;
  std::vector<DeviceConfig> devices;
};

// fileName: the producer's own file name (for example "VexaSimCam.cti"). Unreadable or
// malformed configuration lines are skipped; the result always describes one system.
SystemConfig loadSystemConfig(const std::string& fileName);

// Parses one configuration text (exposed for tests of the format).
bool parseSystemConfig(const std::string& text, const std::string& fileName, SystemConfig& out);

SystemConfig defaultSystemConfig(const std::string& fileName);

// Dotted text / MAC text helpers shared by the modules.
bool parseIPv4(const std::string& text, uint32_t& out);
std::string ipv4Text(uint32_t ip);
bool parseMac(const std::string& text, uint64_t& out);

}  // namespace vexasim
