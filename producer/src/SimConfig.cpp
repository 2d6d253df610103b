#include "SimConfig.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "PixelFormat.h"

namespace vexasim {

bool parseIPv4(const std::string& text, uint32_t& out) {
  unsigned a, b, c, d;
  char tail;
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
  if (a > 255 || b > 255 || c > 255 || d > 255) return false;
  out = (a << 24) | (b << 16) | (c << 8) | d;
  return true;
}

std::string ipv4Text(uint32_t ip) {
  return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." +
         std::to_string((ip >> 8) & 0xFF) + "." + std::to_string(ip & 0xFF);
}

bool parseMac(const std::string& text, uint64_t& out) {
  unsigned v[6];
  char s[5];
  if (std::sscanf(text.c_str(), "%2x%c%2x%c%2x%c%2x%c%2x%c%2x", &v[0], &s[0], &v[1], &s[1], &v[2],
                  &s[2], &v[3], &s[3], &v[4], &s[4], &v[5]) != 11) {
    return false;
  }
  out = 0;
  for (unsigned x : v) out = (out << 8) | x;
  return true;
}

namespace {

using Fields = std::map<std::string, std::string>;

// Splits "kind key=value key="quoted value" ..." into its kind and fields.
bool tokenize(const std::string& line, std::string& kind, Fields& fields) {
  std::istringstream in(line);
  if (!(in >> kind)) return false;
  std::string rest;
  std::getline(in, rest);
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    if (i >= rest.size()) break;
    const size_t eq = rest.find('=', i);
    if (eq == std::string::npos) return false;
    const std::string key = rest.substr(i, eq - i);
    i = eq + 1;
    std::string value;
    if (i < rest.size() && rest[i] == '"') {
      const size_t end = rest.find('"', i + 1);
      if (end == std::string::npos) return false;
      value = rest.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      const size_t end = rest.find_first_of(" \t", i);
      value = rest.substr(i, end == std::string::npos ? std::string::npos : end - i);
      i = end == std::string::npos ? rest.size() : end;
    }
    fields[key] = value;
  }
  return true;
}

uint64_t toNumber(const std::string& s, uint64_t fallback) {
  if (s.empty()) return fallback;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  return (end != nullptr && *end == 0) ? v : fallback;
}

uint32_t toPixelFormat(const std::string& s, uint32_t fallback) {
  const uint32_t code = pixelFormatFromName(s);
  return code != 0 ? code : fallback;
}

UrlKind toUrl(const std::string& s, UrlKind fallback) {
  if (s == "xml") return UrlKind::LocalXml;
  if (s == "zip") return UrlKind::LocalZip;
  if (s == "file") return UrlKind::File;
  return fallback;
}

void readAddress(const Fields& f, uint64_t& mac, uint32_t& ip, uint32_t& mask, uint32_t& gw) {
  auto get = [&f](const char* k) {
    auto it = f.find(k);
    return it == f.end() ? std::string() : it->second;
  };
  parseMac(get("mac"), mac);
  parseIPv4(get("ip"), ip);
  parseIPv4(get("mask"), mask);
  parseIPv4(get("gateway"), gw);
}

void applySystem(const Fields& f, SystemConfig& s) {
  for (const auto& [k, v] : f) {
    if (k == "id") s.id = v;
    else if (k == "tltype") s.tlType = v;
    else if (k == "vendor") s.vendor = v;
    else if (k == "model") s.model = v;
    else if (k == "version") s.version = v;
    else if (k == "display") s.displayName = v;
    else if (k == "url") s.url = toUrl(v, s.url);
  }
}

std::vector<std::string> splitList(const std::string& s);

InterfaceConfig makeInterface(const Fields& f) {
  InterfaceConfig c;
  readAddress(f, c.mac, c.ip, c.mask, c.gateway);
  for (const auto& [k, v] : f) {
    if (k == "id") c.id = v;
    else if (k == "display") c.displayName = v;
    else if (k == "model_name") c.modelName = v != "0";
    else if (k == "discovery_ms") c.discoveryMs = static_cast<uint32_t>(toNumber(v, 0));
    else if (k == "tltype") c.tlType = v;
    else if (k == "omit") c.omit = splitList(v);
    else if (k == "url") c.url = toUrl(v, c.url);
  }
  if (c.displayName.empty()) c.displayName = c.id;
  return c;
}

std::vector<std::string> splitList(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

DeviceConfig makeDevice(const Fields& f) {
  DeviceConfig c;
  readAddress(f, c.mac, c.ip, c.mask, c.gateway);
  auto num = [](const std::string& v, uint32_t d) { return static_cast<uint32_t>(toNumber(v, d)); };
  for (const auto& [k, v] : f) {
    if (k == "id") c.id = v;
    else if (k == "interfaces") c.interfaces = splitList(v);
    else if (k == "vendor") c.vendor = v;
    else if (k == "model") c.model = v;
    else if (k == "serial") c.serial = v;
    else if (k == "user") c.userId = v;
    else if (k == "user_id_access") c.userIdAccess = v;
    else if (k == "user_sets") c.userSets = v;
    else if (k == "register_streaming") c.registerStreaming = v == "1";
    else if (k == "color_correction") c.colorCorrection = v;
    else if (k == "color_correction_value") c.colorCorrectionValue = std::strtod(v.c_str(), nullptr);
    else if (k == "version") c.version = v;
    else if (k == "width") c.width = num(v, c.width);
    else if (k == "height") c.height = num(v, c.height);
    else if (k == "sensor_width") c.sensorWidth = num(v, c.sensorWidth);
    else if (k == "sensor_height") c.sensorHeight = num(v, c.sensorHeight);
    else if (k == "pixelformat") c.pixelFormat = toPixelFormat(v, c.pixelFormat);
    else if (k == "fps") c.fps = std::strtod(v.c_str(), nullptr);
    else if (k == "streams") c.streams = num(v, c.streams);
    else if (k == "incomplete_every") c.incompleteEvery = num(v, 0);
    else if (k == "hidden") c.hidden = v == "1";
    else if (k == "deny_open") c.denyOpen = v == "1";
    else if (k == "busy") c.busy = v == "1";
    else if (k == "access_status") c.accessStatus = static_cast<int32_t>(num(v, 0));
    else if (k == "local_omit") c.localOmit = splitList(v);
    else if (k == "remote_omit") c.remoteOmit = splitList(v);
    else if (k == "ip_config") c.ipConfig = (num(v, c.ipConfig) & 3u) | 4u;
    else if (k == "persistent_ip") parseIPv4(v, c.persistentIp);
    else if (k == "persistent_mask") parseIPv4(v, c.persistentMask);
    else if (k == "persistent_gateway") parseIPv4(v, c.persistentGateway);
    else if (k == "action_device_key") c.actionDeviceKey = num(v, c.actionDeviceKey);
    else if (k == "action_group_key") c.actionGroupKey = num(v, c.actionGroupKey);
    else if (k == "action_group_mask") c.actionGroupMask = num(v, c.actionGroupMask);
    else if (k == "ack") c.ack = v == "1";
    else if (k == "ack_status") c.ackStatus = num(v, 0);
    else if (k == "packet_size") c.packetSize = num(v, c.packetSize);
    else if (k == "announce_min") c.announceMin = num(v, c.announceMin);
    else if (k == "buffer_alignment") c.bufferAlignment = num(v, c.bufferAlignment);
    else if (k == "output_features") c.outputFeatures = v == "1";
    else if (k == "stream_defines_payload") c.streamDefinesPayload = v == "1";
    else if (k == "local_tlparamslocked") c.localTLParamsLocked = v != "0";
    else if (k == "acquisition_start") c.acquisitionStart = v;
    else if (k == "url") c.remoteUrl = toUrl(v, c.remoteUrl);
    else if (k == "local_url") c.localUrl = toUrl(v, c.localUrl);
    else if (k == "stream_url") c.streamUrl = toUrl(v, c.streamUrl);
    else if (k == "stream_payload_extra") c.streamPayloadExtra = num(v, 0);
  }
  if (c.sensorWidth < c.width) c.sensorWidth = c.width;
  if (c.sensorHeight < c.height) c.sensorHeight = c.height;
  return c;
}

void finish(SystemConfig& s, const std::string& fileName) {
  if (s.id.empty()) s.id = fileName.substr(0, fileName.rfind('.')) + "." + s.tlType;
  if (s.displayName.empty()) s.displayName = "Vexa simulated " + s.tlType + " producer";
  for (DeviceConfig& d : s.devices) {
    if (d.interfaces.empty() && !s.interfaces.empty()) d.interfaces.push_back(s.interfaces[0].id);
    if (d.serial.empty()) d.serial = d.id;
  }
}

}  // namespace

bool parseSystemConfig(const std::string& text, const std::string& fileName, SystemConfig& out) {
  std::istringstream in(text);
  std::string line;
  bool inSection = false, found = false;
  SystemConfig s;
  while (std::getline(in, line)) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    line = line.substr(first);
    if (line[0] == '[') {
      const size_t end = line.find(']');
      inSection = end != std::string::npos && line.substr(1, end - 1) == fileName;
      found = found || inSection;
      continue;
    }
    if (!inSection) continue;
    std::string kind;
    Fields fields;
    if (!tokenize(line, kind, fields)) continue;
    if (kind == "system") applySystem(fields, s);
    else if (kind == "interface") s.interfaces.push_back(makeInterface(fields));
    else if (kind == "device") s.devices.push_back(makeDevice(fields));
  }
  if (!found) return false;
  finish(s, fileName);
  out = std::move(s);
  return true;
}

SystemConfig loadSystemConfig(const std::string& fileName) {
  const char* path = std::getenv("VEXA_SIMCAM_CONFIG");
  if (path != nullptr && *path != 0) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    SystemConfig s;
    if (file && parseSystemConfig(text.str(), fileName, s)) return s;
  }
  return defaultSystemConfig(fileName);
}

}  // namespace vexasim
