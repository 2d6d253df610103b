#include "FramePattern.h"

#include <map>
#include <mutex>
#include <tuple>

#include "PixelFormat.h"

namespace vexasim {
namespace {

// Bayer colour at (x, y): 0 red, 1 green, 2 blue. Layouts name the top-left 2x2 cell.
int bayerColor(uint32_t pf, uint32_t x, uint32_t y) {
  static const int kCells[4][4] = {{1, 0, 2, 1},   // GR: G R / B G
                                   {0, 1, 1, 2},   // RG: R G / G B
                                   {1, 2, 0, 1},   // GB: G B / R G
                                   {2, 1, 1, 0}};  // BG: B G / G R
  const std::string name = pixelFormatName(pf);
  const int layout = name.find("GR") != std::string::npos   ? 0
                     : name.find("RG") != std::string::npos ? 1
                     : name.find("GB") != std::string::npos ? 2
                                                            : 3;
  return kCells[layout][(y & 1) * 2 + (x & 1)];
}

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

std::vector<uint8_t> scenePixel(uint32_t pf, uint32_t x, uint32_t y) {
  const std::string name = pixelFormatName(pf);
  const uint32_t v = x + 2 * y;
  const uint32_t bits = bitsPerPixel(pf);
  std::vector<uint8_t> out;
  if (name == "RGB8" || name == "BGR8") {
    const uint8_t r = static_cast<uint8_t>(x), g = static_cast<uint8_t>(y),
                  b = static_cast<uint8_t>((x + y) / 2);
    out = name == "RGB8" ? std::vector<uint8_t>{r, g, b} : std::vector<uint8_t>{b, g, r};
  } else if (name == "YUV422_8" || name == "YUV422_8_UYVY") {
    const uint32_t x0 = x & ~1u;
    const uint8_t y0 = static_cast<uint8_t>(x0 + 2 * y), y1 = static_cast<uint8_t>(x0 + 1 + 2 * y);
    const uint8_t u = static_cast<uint8_t>(x0), vv = static_cast<uint8_t>(y);
    out = name == "YUV422_8" ? std::vector<uint8_t>{y0, u, y1, vv} : std::vector<uint8_t>{u, y0, vv, y1};
  } else {
    const uint32_t offset = name.rfind("Bayer", 0) == 0 ? 85u * bayerColor(pf, x, y) : 0u;
    const uint32_t mask = (1u << (bits == 8 ? 8 : (name.find("10") != std::string::npos ? 10 : name.find("12") != std::string::npos ? 12 : 16))) - 1;
    const uint32_t scale = (mask + 1) / 256;
    const uint32_t value = ((v + offset) * scale) & mask;
    if (bits == 8) out.push_back(static_cast<uint8_t>(value));
    else put16(out, value);
  }
  return out;
}

static FrameImage render(uint32_t pf, uint32_t w, uint32_t h, uint32_t ox, uint32_t oy) {
  FrameImage img;
  img.reserve(static_cast<size_t>(w) * h * bitsPerPixel(pf) / 8);
  const std::string name = pixelFormatName(pf);
  const bool pairs = name.rfind("YUV422", 0) == 0;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; x += pairs ? 2 : 1) {
      const std::vector<uint8_t> p = scenePixel(pf, x + ox, y + oy);
      img.insert(img.end(), p.begin(), p.end());
    }
  }
  return img;
}

namespace {
using Key = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;
struct Cache {
  std::mutex mutex;
  std::map<Key, std::shared_ptr<const FrameImage>> frames;
};
Cache& cache() {
  static Cache c;
  return c;
}
}  // namespace

void framePatternCacheInit() { cache(); }

std::shared_ptr<const FrameImage> framePattern(uint32_t pf, uint32_t w, uint32_t h, uint32_t ox, uint32_t oy) {
  Cache& c = cache();
  const Key key{pf, w, h, ox, oy};
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.frames.find(key);
    if (it != c.frames.end()) return it->second;
  }
  auto img = std::make_shared<const FrameImage>(render(pf, w, h, ox, oy));
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.frames.size() >= 32) c.frames.clear();  // bounded: geometries change rarely
  return c.frames.emplace(key, img).first->second;
}

}  // namespace vexasim
