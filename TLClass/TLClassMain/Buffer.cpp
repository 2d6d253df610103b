#include "Buffer.h"

#include <cstdlib>

#include "DebugTrace.h"
#include "GenTLErrrorCodeVerifier.h"
#include "GenTLLib.h"
#include "Helper.h"
#include "QnException.h"

CBuffer::CBuffer(CGenTLLib* pLib, DS_HANDLE hStream, bool bUserBuffer)
    : m_pLib(pLib), m_hStream(hStream), m_bUserBuffer(bUserBuffer) {}

CBuffer::~CBuffer() {
  if (m_hBuffer != nullptr && m_pAllocation != nullptr) {
    // The producer may still fill it: keeping the block is the lesser harm.
    QN_TRACE("Buffer memory kept: the producer still holds the buffer", "CBuffer::~CBuffer");
    return;
  }
  __FreeMemory();
}

void CBuffer::__FreeMemory() {
  std::free(m_pAllocation);
  m_pAllocation = nullptr;
  m_pMemory = nullptr;
}

void CBuffer::AllocateBuffer(uint64_t nSize, uint64_t nAlignment) {
  if (m_bUserBuffer) QN_THROW(CUnexpectedError, "AllocateBuffer not allowed in extern buffer mode", "CBuffer::AllocateBuffer");
  if (nSize == 0) QN_THROW(CUnexpectedError, "Can not allocate zero bytes memory", "CBuffer::AllocateBuffer");
  if (nSize == m_nSize) return;
  if (m_hBuffer != nullptr) {
    QN_THROW_CODE(GC_ERR_RESOURCE_IN_USE, "Can not reallocate a buffer that the producer still holds",
                  "CBuffer::AllocateBuffer");
  }
  // At least a cache line where the producer's alignment allows it (a power of two): frames
  // are copied out of this memory, and some processors copy many times slower between two
  // addresses that lie a few bytes apart within a page, as the allocator's own may.
  constexpr uint64_t kCacheLine = 64;
  const bool bPowerOfTwo = (nAlignment & (nAlignment - 1)) == 0;  // 0 too
  if (bPowerOfTwo && nAlignment < kCacheLine) nAlignment = kCacheLine;
  const uint64_t nExtra = nAlignment > 1 ? nAlignment - 1 : 0;
  void* pBlock = nSize <= UINT64_MAX - nExtra ? std::malloc(nSize + nExtra) : nullptr;
  if (pBlock == nullptr) {
    QN_THROW(CUnexpectedError, FormatString("Failed to allocate %llu bytes", static_cast<unsigned long long>(nSize)),
             "CBuffer::AllocateBuffer");
  }
  __FreeMemory();
  m_pAllocation = pBlock;
  uintptr_t nAddress = reinterpret_cast<uintptr_t>(pBlock);
  if (nAlignment > 1) nAddress = (nAddress + nExtra) / nAlignment * nAlignment;
  m_pMemory = reinterpret_cast<void*>(nAddress);
  m_nSize = nSize;
}

void CBuffer::AnnounceBuffer() {
  if (m_hBuffer != nullptr) return;
  if (m_nSize == 0) QN_THROW(CUnexpectedError, "Can not announce a buffer before allocating it", "CBuffer::AnnounceBuffer");
  BUFFER_HANDLE hBuffer = nullptr;
  GENTL_THROW_IF_FAILED(m_pLib->DSAnnounceBuffer(m_hStream, m_pMemory, m_nSize, this, &hBuffer), m_pLib,
                        "CBuffer::AnnounceBuffer");
  m_hBuffer = hBuffer;
}

void CBuffer::AnnounceExternBuffer(void* pAddress, uint64_t nSize, void* pUserPointer) {
  if (!m_bUserBuffer) {
    QN_THROW(CInvalidAccessError, "AnnounceExternBuffer not allowed in alloc buffer mode", "CBuffer::AnnounceExternBuffer");
  }
  if (pAddress == nullptr) QN_THROW(CInvalidParameterError, "pBuffer is NULL", "CBuffer::AnnounceExternBuffer");
  if (nSize == 0) QN_THROW(CInvalidParameterError, "nSize is 0", "CBuffer::AnnounceExternBuffer");
  m_pMemory = pAddress;
  m_nSize = nSize;
  m_pUserPointer = pUserPointer;
}

GC_ERROR CBuffer::RevokeBuffer() {
  if (m_hBuffer == nullptr) return GC_ERR_INVALID_HANDLE;
  const GC_ERROR nStatus = m_pLib->DSRevokeBuffer(m_hStream, m_hBuffer.load(), nullptr, nullptr);
  GENTL_TRACE_IF_FAILED(nStatus, m_pLib, "CBuffer::RevokeBuffer");
  // Only a producer that revoked the buffer or never knew it cannot write to it any more.
  if (nStatus == GC_ERR_SUCCESS || nStatus == GC_ERR_INVALID_HANDLE) m_hBuffer = nullptr;
  return nStatus;
}

void CBuffer::QueueBuffer() {
  const BUFFER_HANDLE hBuffer = m_hBuffer.load(std::memory_order_acquire);
  if (hBuffer == nullptr) QN_THROW(CUnexpectedError, "Can not queue a buffer before announcing it", "CBuffer::QueueBuffer");
  GENTL_THROW_IF_FAILED(m_pLib->DSQueueBuffer(m_hStream, hBuffer), m_pLib, "CBuffer::QueueBuffer");
}
