#pragma once
// Pixel memory recycled between the copied image records of one stream, so that a stream of
// like frames allocates (and faults in) no new memory per frame. Thread-safe; records return
// their memory when they are destroyed, on whatever thread drops the last reference.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CFrameMemoryPool {
 public:
  // A block of exactly nSize bytes: a recycled one when one of that size is kept, else new.
  std::unique_ptr<std::uint8_t[]> Take(std::uint64_t nSize);
  // Keeps the block for the next Take of the same size (at most a few; others are freed).
  void Give(std::unique_ptr<std::uint8_t[]> pBlock, std::uint64_t nSize);

 private:
  static constexpr std::size_t kMaxKept = 4;
  std::mutex m_mutex;
  std::uint64_t m_nSize = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> m_vecBlocks;
};
