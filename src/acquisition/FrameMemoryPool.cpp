#include "FrameMemoryPool.h"

std::unique_ptr<std::uint8_t[]> CFrameMemoryPool::Take(std::uint64_t nSize) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (nSize == m_nSize && !m_vecBlocks.empty()) {
      std::unique_ptr<std::uint8_t[]> p = std::move(m_vecBlocks.back());
      m_vecBlocks.pop_back();
      return p;
    }
  }
  return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[nSize]);
}

void CFrameMemoryPool::Give(std::unique_ptr<std::uint8_t[]> pBlock, std::uint64_t nSize) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (nSize != m_nSize) {
    m_vecBlocks.clear();  // frames of another size now
    m_nSize = nSize;
  }
  if (m_vecBlocks.size() < kMaxKept) m_vecBlocks.push_back(std::move(pBlock));
}
