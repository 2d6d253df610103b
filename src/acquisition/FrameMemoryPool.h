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
  // What a new copied record needs, under one lock: a kept converter handle (else a new one;
  // throws as the library's status rule says) and, when one is kept, a block with its frame
  // size in *pBlock and *pSize (else they stay empty).
  LM_HANDLE Take(FrameBlock* pBlock, std::uint64_t* pSize);
  // A dropped record's handle and block (either may be empty), kept for the next records (at
  // most a few of each; others are freed), the handle reset to a new handle's settings when
  // bUsed. Never throws.
  void Give(LM_HANDLE hConverter, bool bUsed, FrameBlock pBlock, std::uint64_t nSize) noexcept;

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
