// The tree each producer file simulates when no configuration file names it.
#include "PixelFormat.h"
#include "SimConfig.h"

namespace vexasim {

namespace {

InterfaceConfig iface(const char* id, const char* display, uint64_t mac, const char* ip,
                      const char* mask, const char* gw) {
  InterfaceConfig c;
  c.id = id;
  c.displayName = display;
  c.mac = mac;
  parseIPv4(ip, c.ip);
  parseIPv4(mask, c.mask);
  parseIPv4(gw, c.gateway);
  return c;
}

DeviceConfig device(const char* id, std::vector<std::string> ifaces, const char* serial,
                    const char* user, const char* model, uint64_t mac, const char* ip,
                    const char* gw) {
  DeviceConfig c;
  c.id = id;
  c.interfaces = std::move(ifaces);
  c.serial = serial;
  c.userId = user;
  c.model = model;
  c.mac = mac;
  parseIPv4(ip, c.ip);
  parseIPv4("255.255.255.0", c.mask);
  parseIPv4(gw, c.gateway);
  return c;
}

SystemConfig gevSystem() {
  SystemConfig s;
  s.id = "VexaSimCam.GEV";
  s.tlType = "GEV";
  s.interfaces = {
      iface("GEV-IF0", "Vexa Sim NIC 0", 0x000C29A00001ULL, "192.168.10.1", "255.255.255.0",
            "192.168.10.254"),
      iface("GEV-IF1", "Vexa Sim NIC 1", 0x000C29A00002ULL, "192.168.20.1", "255.255.255.0",
            "192.168.20.254")};
  DeviceConfig d0 = device("GEV-DEV0", {"GEV-IF0"}, "VX0001", "Left", "VX-500G",
                           0x001A2B000001ULL, "192.168.10.11", "192.168.10.254");
  DeviceConfig d1 = device("GEV-DEV1", {"GEV-IF0", "GEV-IF1"}, "VX0002", "Right", "VX-500G",
                           0x001A2B000002ULL, "192.168.10.12", "192.168.10.254");
  d1.width = 1280;
  d1.height = 1024;
  d1.pixelFormat = pixelFormatFromName("BayerRG8");
  DeviceConfig d2 = device("GEV-DEV2", {"GEV-IF1"}, "VX0003", "Top", "VX-900G",
                           0x001A2B000003ULL, "192.168.20.13", "192.168.20.254");
  d2.pixelFormat = pixelFormatFromName("RGB8");
  DeviceConfig d3 = device("GEV-DEV3", {"GEV-IF0"}, "VX0004", "Hidden", "VX-500G",
                           0x001A2B000004ULL, "192.168.10.50", "192.168.10.254");
  d3.hidden = true;
  s.devices = {d0, d1, d2, d3};
  return s;
}

SystemConfig singleSystem(const std::string& stem, const char* tlType, const char* prefix,
                          const char* serial, const char* model) {
  SystemConfig s;
  s.id = stem + "." + tlType;
  s.tlType = tlType;
  const std::string ifId = std::string(prefix) + "-IF0";
  s.interfaces = {iface(ifId.c_str(), (std::string("Vexa Sim ") + tlType + " host").c_str(), 0,
                        "0.0.0.0", "0.0.0.0", "0.0.0.0")};
  const std::string devId = std::string(prefix) + "-DEV0";
  s.devices = {device(devId.c_str(), {ifId}, serial, "", model, 0, "0.0.0.0", "0.0.0.0")};
  return s;
}

}  // namespace

SystemConfig defaultSystemConfig(const std::string& fileName) {
  const std::string stem = fileName.substr(0, fileName.rfind('.'));
  SystemConfig s;
  if (fileName == "VexaSimCam.cti") {
    s = gevSystem();
  } else if (fileName == "VexaSimCam2.cti") {
    s = singleSystem(stem, "U3V", "U3V", "VU0001", "VX-300U");
  } else if (fileName == "VexaSimCam3.cti") {
    s = singleSystem(stem, "CXP", "CXP", "VC0001", "VX-800C");
  } else if (fileName == "VexaSimCamNoExt.cti") {
    s.id = stem + ".GEV";
    s.tlType = "GEV";
    s.interfaces = {iface("GEVN-IF0", "Vexa Sim NIC N", 0x000C29A000A1ULL, "192.168.30.1",
                          "255.255.255.0", "192.168.30.254")};
    s.devices = {device("GEVN-DEV0", {"GEVN-IF0"}, "VN0001", "NoExt", "VX-500G",
                        0x001A2B0000A1ULL, "192.168.30.11", "192.168.30.254")};
  } else {
    s = singleSystem(stem, "Custom", "CUS", (stem + "-0001").c_str(), "VX-100M");
  }
  s.displayName = "Vexa simulated " + s.tlType + " producer";
  return s;
}

}  // namespace vexasim
