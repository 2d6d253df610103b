#include "FrameMemoryPool.h"

#include <cstdint>

FrameBlock NewFrameBlock(std::uint64_t nSize) {
  if (nSize > SIZE_MAX - kFramePage) throw std::bad_alloc();
  return FrameBlock(static_cast<std::uint8_t*>(::operator new[](static_cast<std::size_t>(nSize) + kFramePage, kFrameAlignment)));
}

FrameBlock CFrameMemoryPool::Take(std::uint64_t nSize) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (nSize == m_nSize && !m_vecBlocks.empty()) {
      FrameBlock p = std::move(m_vecBlocks.back());
      m_vecBlocks.pop_back();
      return p;
    }
  }
  return NewFrameBlock(nSize);
}

void CFrameMemoryPool::Give(FrameBlock pBlock, std::uint64_t nSize) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (nSize != m_nSize) {
    m_vecBlocks.clear();  // frames of another size now
    m_nSize = nSize;
  }
  if (m_vecBlocks.size() < kMaxKept) m_vecBlocks.push_back(std::move(pBlock));
}
