#pragma once
// Pixel memory recycled between the copied image records of one stream, so that a stream of
// like frames allocates (and faults in) no new memory per frame. Thread-safe; records return
// their memory when they are destroyed, on whatever thread drops the last reference.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "Lumexa.h"

// Pixel memory for a copied frame: a page more than the frame, starting on a page. The copy is
// placed at the frame's own offset within a page (to the cache line below): a copy whose
// stores run a little ahead of its loads within a page, or that starts off a cache line, runs
// slower, up to many times slower on some processors.
constexpr std::size_t kFramePage = 4096;
constexpr std::align_val_t kFrameAlignment{kFramePage};
struct CFrameBlockDelete {
  void operator()(std::uint8_t* p) const { ::operator delete[](p, kFrameAlignment); }
};
using FrameBlock = std::unique_ptr<std::uint8_t[], CFrameBlockDelete>;
FrameBlock NewFrameBlock(std::uint64_t nSize);  // nSize + kFramePage bytes; throws std::bad_alloc
// Where in a block the copy of the frame at pSource starts.
inline std::uint8_t* FrameCopyPlace(const FrameBlock& pBlock, const void* pSource) {
  return pBlock.get() + (reinterpret_cast<std::uintptr_t>(pSource) % kFramePage & ~std::uintptr_t{63});
}

class CFrameMemoryPool {
 public:
  // A block of exactly nSize bytes: a recycled one when one of that size is kept, else new.
  FrameBlock Take(std::uint64_t nSize);
  // Keeps the block for the next Take of the same size (at most a few; others are freed).
  void Give(FrameBlock pBlock, std::uint64_t nSize);

  // A converter handle of the image library: one a dropped record gave back (with the
  // settings of a new one), else a new one. Throws as the library's status rule says.
  LM_HANDLE TakeConverter();
  // Keeps the handle of a dropped record for the next one (at most a few; others are
  // destroyed), reset to a new handle's settings when bUsed. Never throws.
  void GiveConverter(LM_HANDLE hConverter, bool bUsed) noexcept;

  CFrameMemoryPool() = default;
  ~CFrameMemoryPool();
  CFrameMemoryPool(const CFrameMemoryPool&) = delete;
  CFrameMemoryPool& operator=(const CFrameMemoryPool&) = delete;

 private:
  static constexpr std::size_t kMaxKept = 4;
  std::mutex m_mutex;
  std::uint64_t m_nSize = 0;
  std::vector<FrameBlock> m_vecBlocks;
  std::vector<LM_HANDLE> m_vecConverters;
};
