#include "PixelFormat.h"

namespace vexasim {

const std::vector<PixelFormatInfo>& pixelFormats() {
  static const std::vector<PixelFormatInfo> kFormats = {
      {"Mono8", 0x01080001},      {"Mono10", 0x01100003},     {"Mono12", 0x01100005},
      {"Mono16", 0x01100007},     {"BayerGR8", 0x01080008},   {"BayerRG8", 0x01080009},
      {"BayerGB8", 0x0108000A},   {"BayerBG8", 0x0108000B},   {"BayerGR10", 0x0110000C},
      {"BayerRG10", 0x0110000D},  {"BayerGB10", 0x0110000E},  {"BayerBG10", 0x0110000F},
      {"BayerGR12", 0x01100010},  {"BayerRG12", 0x01100011},  {"BayerGB12", 0x01100012},
      {"BayerBG12", 0x01100013},  {"BayerGR16", 0x0110002E},  {"BayerRG16", 0x0110002F},
      {"BayerGB16", 0x01100030},  {"BayerBG16", 0x01100031},  {"RGB8", 0x02180014},
      {"BGR8", 0x02180015},       {"YUV422_8", 0x02100032},   {"YUV422_8_UYVY", 0x0210001F},
  };
  return kFormats;
}

uint32_t pixelFormatFromName(const std::string& name) {
  for (const PixelFormatInfo& f : pixelFormats()) {
    if (name == f.name) return f.code;
  }
  return 0;
}

const char* pixelFormatName(uint32_t code) {
  for (const PixelFormatInfo& f : pixelFormats()) {
    if (f.code == code) return f.name;
  }
  return "";
}

}  // namespace vexasim
