#pragma once
// The producer's new-buffer event on one data stream: registration, the wait for the next
// filled buffer and the description of that buffer.
//
// Ownership: owned by its CNewBufferEvent; the producer and the chunk adapter are not owned.
// Thread-safety: GetBuffer may run on any number of threads at once and takes no lock; the
// other operations are called by the stream under its stream lock. KillWaits ends every wait
// in progress and refuses new ones until the next registration, so that the registration can
// be dropped while no thread is inside the producer's wait.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "BufferInfo.h"
#include "BufferInitInfo.h"
#include "GenTLApi.h"

namespace GenApi {
class CChunkAdapter;
}
class CBuffer;
class CGenTLLib;

class CNativeNewBufferEvent {
 public:
  explicit CNativeNewBufferEvent(CGenTLLib* pLib);
  // Unregisters a registration that is still there.
  ~CNativeNewBufferEvent();
  CNativeNewBufferEvent(const CNativeNewBufferEvent&) = delete;
  CNativeNewBufferEvent& operator=(const CNativeNewBufferEvent&) = delete;

  // Keeps a copy of the acquisition parameters and the chunk adapter; nothing when kept
  // already. Call only while no thread is in GetBuffer.
  void RegisterNewBufferEvent(const TLClass::IBufferInitInfo* pInitInfo, GenApi::CChunkAdapter* pChunkAdapter);
  // Forgets them. Ends the waits in progress first.
  void UnregisterNewBufferEvent();
  // GCRegisterEvent(EVENT_NEW_BUFFER) on the stream; nothing when registered. Throws the mapped
  // producer error.
  void RegisterEventBufferHandle(DS_HANDLE hStream);
  // Ends the waits in progress, then GCUnregisterEvent (traced only). Never throws.
  void UnregisterEventBufferHandle();
  // One EventKill (traced only): the running or the next wait returns GC_ERR_ABORT.
  void EventKill();
  // Ends every wait in progress and refuses new ones until the next registration; returns
  // once no thread is inside GetBuffer. Never throws.
  void KillWaits();
  // Waits up to nTimeoutMs for the next filled buffer, fills *pInfo and returns the buffer
  // (the caller queues it back). A failed wait returns null, or with bThrowOnError throws the
  // mapped error (CTimeoutError for the time-out, code -1012 after KillWaits or a stop).
  // Throws CInvalidCallError "m_hNewBufferEvent should not be NULL" when not registered and
  // CUnexpectedError "pUserPointer should not be NULL" for a buffer of no CBuffer. A buffer
  // whose handle and private pointer are not a pair of SetAnnouncedBuffers is traced and
  // dropped, and the wait goes on for the rest of the time-out. The producer is asked in
  // slices of at most kMaxSliceMs; between two slices the slice check runs (its exception
  // ends the wait).
  CBuffer* GetBuffer(GENTL_BUFFER_INFO* pInfo, uint32_t nTimeoutMs, bool bThrowOnError);

  // One announced buffer as the stream gave it to the producer.
  struct CAnnouncedBuffer {
    CBuffer* pBuffer;  // the private pointer
    BUFFER_HANDLE hBuffer;
    void* pMemory;
    size_t nSize;
  };
  // The buffers of this acquisition, the only ones GetBuffer hands out; call after the
  // announce. Forgotten by both unregistrations (once no thread is in GetBuffer).
  void SetAnnouncedBuffers(std::vector<CAnnouncedBuffer> vecBuffers);

  static constexpr uint64_t kMaxSliceMs = 1000;
  // Runs between two slices of a longer wait (for example: throws when the device went
  // offline). Set while no thread is in GetBuffer.
  void SetSliceCheck(std::function<void()> fnCheck);

  bool IsEventRegistered() const { return m_bEventRegistered; }
  bool IsParametersRegistered() const { return m_bParametersRegistered; }
  const TLClass::CBufferInitInfo& GetInitInfo() const { return m_initInfo; }

  // Undoes GCRegisterEvent unless disarmed.
  class CGCRegisterEventAgency {
   public:
    CGCRegisterEventAgency(CGenTLLib* pLib, DS_HANDLE hStream) : m_pLib(pLib), m_hStream(hStream) {}
    ~CGCRegisterEventAgency();
    CGCRegisterEventAgency(const CGCRegisterEventAgency&) = delete;
    CGCRegisterEventAgency& operator=(const CGCRegisterEventAgency&) = delete;
    void Disarm() { m_bArmed = false; }

   private:
    bool m_bArmed = true;
    CGenTLLib* m_pLib;
    DS_HANDLE m_hStream;
  };

 private:
  void __CopyBufferInitInfo(const TLClass::IBufferInitInfo* pInitInfo);
  // The announced entry of a delivered pair, or null.
  const CAnnouncedBuffer* __FindAnnounced(const EVENT_NEW_BUFFER_DATA& data) const;
  void __ForgetAnnouncedBuffers();
  void __DescribeBuffer(const CAnnouncedBuffer& buffer, GENTL_BUFFER_INFO* pInfo) const;

  CGenTLLib* m_pLib;
  DS_HANDLE m_hStream = nullptr;
  std::atomic<EVENT_HANDLE> m_hNewBufferEvent{nullptr};
  bool m_bParametersRegistered = false;
  bool m_bEventRegistered = false;
  TLClass::CBufferInitInfo m_initInfo;
  GenApi::CChunkAdapter* m_pChunkAdapter = nullptr;
  std::atomic<bool> m_bWaitsKilled{false};
  std::function<void()> m_fnSliceCheck;
  std::atomic<int> m_nWaiters{0};
  // Sorted by private pointer; read without a lock by GetBuffer, replaced only while no
  // thread is inside it (or, at the start, published once over an empty one).
  using BufferTable = std::vector<CAnnouncedBuffer>;
  std::atomic<const BufferTable*> m_pAnnounced{nullptr};
  std::vector<std::unique_ptr<const BufferTable>> m_vecTables;  // the published one, last
};
