// The camera's picture: a deterministic test scene in every supported pixel format, prepared
// once per format and geometry so that delivering a frame is one copy.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vexasim {

// The image of the region (offsetX, offsetY, width, height) of the scene. Thread-safe; the
// result stays valid as long as the caller holds it.
std::shared_ptr<const std::vector<uint8_t>> framePattern(uint32_t pixelFormat, uint32_t width,
                                                         uint32_t height, uint32_t offsetX,
                                                         uint32_t offsetY);

// Builds the cache of prepared frames (for an orderly static lifetime).
void framePatternCacheInit();

// One pixel's bytes of the scene at sensor position (x, y), for tests. Packed formats give
// the bytes of the pixel pair that starts at the even x.
std::vector<uint8_t> scenePixel(uint32_t pixelFormat, uint32_t x, uint32_t y);

}  // namespace vexasim
