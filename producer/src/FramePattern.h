// The camera's picture: a deterministic test scene in every supported pixel format, prepared
// once per format and geometry so that delivering a frame is one copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace vexasim {

// Memory on a cache line. The frame is copied from here into the consumer's buffer (cache-line
// aligned too), and some processors copy many times slower between addresses a few bytes
// apart within a page, as the allocator's own addresses can be.
template <class T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{64};
  CacheLineAllocator() = default;
  template <class U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, kAlignment); }
  template <class U>
  bool operator==(const CacheLineAllocator<U>&) const { return true; }
  template <class U>
  bool operator!=(const CacheLineAllocator<U>&) const { return false; }
};
using FrameImage = std::vector<uint8_t, CacheLineAllocator<uint8_t>>;

// The image of the region (offsetX, offsetY, width, height) of the scene. Thread-safe; the
// result stays valid as long as the caller holds it.
std::shared_ptr<const FrameImage> framePattern(uint32_t pixelFormat, uint32_t width,
                                                         uint32_t height, uint32_t offsetX,
                                                         uint32_t offsetY);

// Builds the cache of prepared frames (for an orderly static lifetime).
void framePatternCacheInit();

// One pixel's bytes of the scene at sensor position (x, y), for tests. Packed formats give
// the bytes of the pixel pair that starts at the even x.
std::vector<uint8_t> scenePixel(uint32_t pixelFormat, uint32_t x, uint32_t y);

}  // namespace vexasim
