#pragma once
// One acquisition buffer of a data stream: memory that the library allocated or that the
// caller registered, and its announcement to the producer. The producer's private pointer of
// an announced buffer is the CBuffer itself, so every new-buffer event leads back to it.
//
// Ownership: the data stream owns its CBuffer objects. Library memory is freed with the
// object, but never while the buffer is announced: memory that the producer may still fill is
// kept (and traced) rather than freed. The caller's memory is never freed.
// Thread-safety: the stream changes a buffer only under its stream lock, while no capture
// thread can hold it; QueueBuffer may be called from any thread for a delivered buffer.
#include <atomic>
#include <cstdint>

#include "GenTLApi.h"

class CGenTLLib;

class CBuffer {
 public:
  CBuffer(CGenTLLib* pLib, DS_HANDLE hStream, bool bUserBuffer);
  ~CBuffer();
  CBuffer(const CBuffer&) = delete;
  CBuffer& operator=(const CBuffer&) = delete;

  // Gives a library buffer nSize bytes aligned to nAlignment (0: the allocator's own
  // alignment); the same size keeps the memory. Throws CUnexpectedError for a user buffer
  // ("AllocateBuffer not allowed in extern buffer mode"), a size of 0 ("Can not allocate zero
  // bytes memory"), a buffer the producer still holds (code -1004) and a failed allocation
  // (the buffer then keeps its memory).
  void AllocateBuffer(uint64_t nSize, uint64_t nAlignment);
  // DSAnnounceBuffer of the memory with this object as private pointer; nothing when
  // announced. Throws CUnexpectedError "Can not announce a buffer before allocating it" for
  // size 0, and the mapped producer error.
  void AnnounceBuffer();
  // Records the caller's memory in a user buffer; the producer is not called.
  // Throws CInvalidAccessError for a library buffer, CInvalidParameterError for a null
  // address ("pBuffer is NULL") or size 0 ("nSize is 0").
  void AnnounceExternBuffer(void* pAddress, uint64_t nSize, void* pUserPointer);
  // DSRevokeBuffer. -1006 without a producer call when not announced. The buffer stays
  // announced unless the producer revoked it or does not know it (success or -1006): a
  // refusal such as -1004 is traced and returned. Never throws.
  GC_ERROR RevokeBuffer();
  // Forgets the announcement after the producer's stream was closed.
  void ForgetAnnouncement() { m_hBuffer = nullptr; }
  // DSQueueBuffer. Throws CUnexpectedError "Can not queue a buffer before announcing it" and
  // the mapped producer error.
  void QueueBuffer();

  bool IsAnnounced() const { return m_hBuffer != nullptr; }
  bool IsUserBuffer() const { return m_bUserBuffer; }
  void* GetMemory() const { return m_pMemory; }
  uint64_t GetSize() const { return m_nSize; }
  void* GetUserPointer() const { return m_pUserPointer; }
  BUFFER_HANDLE GetHandle() const { return m_hBuffer; }
  DS_HANDLE GetStreamHandle() const { return m_hStream; }
  CGenTLLib* GetProducer() const { return m_pLib; }

 private:
  void __FreeMemory();

  CGenTLLib* m_pLib;
  DS_HANDLE m_hStream;
  std::atomic<BUFFER_HANDLE> m_hBuffer{nullptr};  // read by queueing threads
  void* m_pMemory = nullptr;
  uint64_t m_nSize = 0;
  bool m_bUserBuffer;
  void* m_pUserPointer = nullptr;
  void* m_pAllocation = nullptr;  // block to free; m_pMemory is its aligned start
};
