#include "FrameMemoryPool.h"

#include <cstdint>

#include "DebugTrace.h"
#include "LumexaTable.h"
#include "QnException.h"

namespace {

void DestroyConverter(LM_HANDLE h) noexcept {
  try {
    QN_LM_CALL("CFrameMemoryPool::~CFrameMemoryPool", LmDestroyConverter, h);
  } catch (const std::exception& e) {
    QN_TRACE(e.what(), "CFrameMemoryPool::~CFrameMemoryPool");
  }
}

}  // namespace

FrameBlock NewFrameBlock(std::uint64_t nSize) {
  if (nSize > SIZE_MAX - kFramePage) throw std::bad_alloc();
  return FrameBlock(static_cast<std::uint8_t*>(::operator new[](static_cast<std::size_t>(nSize) + kFramePage, kFrameAlignment)));
}

CFrameMemoryPool::~CFrameMemoryPool() {
  for (LM_HANDLE h : m_vecConverters) DestroyConverter(h);
}

LM_HANDLE CFrameMemoryPool::Take(FrameBlock* pBlock, std::uint64_t* pSize) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_vecBlocks.empty()) {
      *pBlock = std::move(m_vecBlocks.back());
      *pSize = m_nSize;
      m_vecBlocks.pop_back();
    }
    if (!m_vecConverters.empty()) {
      LM_HANDLE h = m_vecConverters.back();
      m_vecConverters.pop_back();
      return h;
    }
  }
  LM_HANDLE h = nullptr;
  QN_LM_CALL("CImageData::CImageData", LmCreateConverter, &h);
  return h;
}

void CFrameMemoryPool::Give(LM_HANDLE hConverter, bool bUsed, FrameBlock pBlock, std::uint64_t nSize) noexcept {
  // Back to what a new handle has; the record sets its format before every conversion. A
  // record that converted nothing (most of a stream's) left them as they were.
  bool bKeepHandle = hConverter != nullptr;
  if (bKeepHandle && bUsed) {
    try {
      bKeepHandle = Lumexa().LmSetInterpolationType(hConverter, 0) == LM_OK && Lumexa().LmSetValidBits(hConverter, 0) == LM_OK;
    } catch (...) {
      bKeepHandle = false;
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (pBlock) {
      if (nSize != m_nSize) {
        m_vecBlocks.clear();  // frames of another size now
        m_nSize = nSize;
      }
      if (m_vecBlocks.size() < kMaxKept) m_vecBlocks.push_back(std::move(pBlock));
    }
    if (bKeepHandle && m_vecConverters.size() < kMaxKept) {
      m_vecConverters.push_back(hConverter);
      hConverter = nullptr;
    }
  }
  if (hConverter != nullptr) DestroyConverter(hConverter);
  // a block not kept is freed here, outside the lock
}
