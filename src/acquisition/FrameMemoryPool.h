#pragma once
// Pixel memory recycled between the copied image records of one stream, so that a stream of
// like frames allocates (and faults in) no new memory per frame. Thread-safe; records return
// their memory when they are destroyed, on whatever thread drops the last reference.
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

// Pixel memory starting on a cache line. Copying a frame out of a buffer that starts on one
// into memory that does not can run many times slower (string-move copies on some processors).
constexpr std::align_val_t kFrameAlignment{64};
struct CFrameBlockDelete {
  void operator()(std::uint8_t* p) const { ::operator delete[](p, kFrameAlignment); }
};
using FrameBlock = std::unique_ptr<std::uint8_t[], CFrameBlockDelete>;
FrameBlock NewFrameBlock(std::uint64_t nSize);  // throws std::bad_alloc

class CFrameMemoryPool {
 public:
  // A block of exactly nSize bytes: a recycled one when one of that size is kept, else new.
  FrameBlock Take(std::uint64_t nSize);
  // Keeps the block for the next Take of the same size (at most a few; others are freed).
  void Give(FrameBlock pBlock, std::uint64_t nSize);

 private:
  static constexpr std::size_t kMaxKept = 4;
  std::mutex m_mutex;
  std::uint64_t m_nSize = 0;
  std::vector<FrameBlock> m_vecBlocks;
};
