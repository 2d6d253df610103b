#pragma once
// The module object of one GenTL data stream of an open device: open and close, the buffers,
// start and stop of acquisition, the new-buffer event with its capture callback, and the
// caller's own buffers.
//
// Ownership: the device lists its streams as children and a stream holds its device strongly;
// the stream owns its buffers, its new-buffer events, its chunk adapter and its feature
// control. The owner closes the stream before dropping it (a stream dropped while open closes
// itself). CBuffer pointers handed out stay valid until the stream reallocates, unregisters or
// frees them (next start with another payload size, DoUnRegisterBuffer, close).
// Thread-safety: open, close, start and both stops are serialised by the stream lock. No lock
// is held while waiting for a capture thread, so a capture callback may stop, restart or query
// its own stream, and a close or stop from another thread ends the waits in GetBuffer at once.
// A capture callback may not close its own stream (CInvalidCallError). Library memory is freed
// only once no capture thread can be inside a callback and the producer has let go of it.
// Errors are internal exceptions (CQnException kinds); close and stop never throw a producer
// failure, they trace it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <GenApi/ChunkAdapter.h>

#include "Buffer.h"
#include "BufferInfo.h"
#include "BufferInitInfo.h"
#include "GcObject.h"
#include "GenTLApi.h"
#include "GenTLInfoRecords.h"

class CDevice;
class CNewBufferEvent;
class CNativeNewBufferEvent;
class INewBufferCallback;

class IDataStream : public CGcObject {
 public:
  using CGcObject::CGcObject;
  virtual void DoOpenDataStream() = 0;
  virtual void DoCloseDataStream() = 0;
  virtual bool IsOpen() = 0;
  virtual bool IsAcquiring() = 0;
  virtual void RegisterNewBufferCallback(INewBufferCallback* pCallback) = 0;
  virtual void UnregisterNewBufferCallback() = 0;
  virtual bool IsNewBufferCallbackRegistered() = 0;
  virtual void DoFlushAllToInput() = 0;
  virtual CBuffer* GetBuffer(GENTL_BUFFER_INFO* pInfo, uint32_t nTimeoutMs, bool bThrowOnError) = 0;
  virtual void DoStartDataStreamAcqusition(TLClass::IBufferInitInfo* pInitInfo) = 0;
  virtual void StopNewBufferEvent() = 0;
  virtual void DoStopDataStreamAcqusition() = 0;
  virtual std::shared_ptr<CDevice> GetParent() = 0;
  virtual uint32_t GetNewBufferThreadId() = 0;
  virtual CNativeNewBufferEvent* GetNativeNewBufferEvent() = 0;
  virtual DS_HANDLE GetHandle() = 0;
  virtual void SetAcqusitionBufferNumber(uint64_t nCount) = 0;
  virtual uint64_t GetAcqusitionBufferNumber() = 0;
  virtual uint32_t DoGetOptimalPacketSize() = 0;
  virtual bool DoGetPayLoadSize(uint64_t* pPayloadSize) = 0;
  virtual void DoRegisterBuffer(void* pAddress, uint64_t nSize, void* pUserPointer, uint64_t nPayloadSize) = 0;
  virtual void DoUnRegisterBuffer(void* pAddress) = 0;
  virtual void GetAlignPayloadSize(uint64_t nSize, uint64_t* pAlignedSize, uint64_t* pAlignment) = 0;
};

class CDataStream : public IDataStream {
 public:
  // Throws CInvalidParameterError when pParent is null (the device vanished in an update).
  CDataStream(CGenTLLib* pLib, const std::shared_ptr<CDevice>& pParent, DEV_HANDLE hDevice, const std::string& strStreamID);
  ~CDataStream() override;

  // Opens the producer's stream, builds its node map and feature control, attaches the chunk
  // adapter to the remote node map; nothing when open. A failing step undoes the earlier ones
  // and throws (CUnexpectedError "The node map of remote device  is invalid", the mapped
  // producer error, the loader's error).
  void DoOpenDataStream() override;
  // Stops what runs, releases node map and feature control, closes the producer's stream and
  // frees the buffers; nothing when closed. Throws CInvalidCallError when called from the
  // stream's own capture callback.
  void DoCloseDataStream() override;
  bool IsOpen() override { return m_bOpened; }
  bool IsAcquiring() override { return m_bAcquiring; }

  // Keeps a clone of the callback; the capture thread starts with the next acquisition.
  void RegisterNewBufferCallback(INewBufferCallback* pCallback) override;
  // Drops the clone once a call in progress on another thread has returned; harmless inside
  // the callback itself.
  void UnregisterNewBufferCallback() override;
  bool IsNewBufferCallbackRegistered() override;
  // The two halves of UnregisterNewBufferCallback: no call of the callback starts after
  // Forget (which never waits); Wait returns once a call in progress on another thread ended.
  void ForgetNewBufferCallback();
  // Whether the camera answers its port as offline (no lock taken; never throws).
  bool IsDeviceOffline();
  void WaitForNewBufferCallback();
  // DSFlushQueue(ACQ_QUEUE_ALL_TO_INPUT). CUnexpectedError "The data stream is closed".
  void DoFlushAllToInput() override;
  // Waits up to nTimeoutMs for the next filled buffer; see CNativeNewBufferEvent::GetBuffer.
  // Between its slices a camera that went offline ends the wait (CDeviceOfflineError).
  // The caller gives the buffer back with CBuffer::QueueBuffer. Any thread, no lock.
  CBuffer* GetBuffer(GENTL_BUFFER_INFO* pInfo, uint32_t nTimeoutMs, bool bThrowOnError) override;

  // Registers the new-buffer event, locks "TLParamsLocked", provides the buffers for the
  // payload size, starts the capture thread (with a callback), announces and queues the
  // buffers and starts the producer; nothing while acquiring. A failing step undoes the
  // earlier ones and throws (CUnexpectedError "Can not start stream acquisition before open
  // it", "Current PayloadSize is 0", COutOfRangeError, CInvalidParameterError, the mapped
  // producer error).
  void DoStartDataStreamAcqusition(TLClass::IBufferInitInfo* pInitInfo) override;
  // Stops the new-buffer event without waiting for its thread (also from the callback) and
  // ends every wait in GetBuffer. Never throws.
  void StopNewBufferEvent() override;
  // Stops the producer's acquisition, discards the queues, revokes the buffers and unlocks
  // "TLParamsLocked". Call StopNewBufferEvent first. Never throws a producer failure.
  void DoStopDataStreamAcqusition() override;

  std::shared_ptr<CDevice> GetParent() override { return m_pParent; }
  // Id of the current capture thread, 0 when there is none.
  uint32_t GetNewBufferThreadId() override;
  // The current event's producer side; valid until the next stop of acquisition.
  CNativeNewBufferEvent* GetNativeNewBufferEvent() override;
  DS_HANDLE GetHandle() override { return m_hStream; }
  // COutOfRangeError "Acquisition buffers is less than the minimum" below the producer's
  // announce minimum. 0 chooses the count from the payload size.
  void SetAcqusitionBufferNumber(uint64_t nCount) override;
  uint64_t GetAcqusitionBufferNumber() override { return m_nRequestedBufferCount; }
  // Producer stream command 1002. CInvalidCallError while acquiring.
  uint32_t DoGetOptimalPacketSize() override;
  // true with the producer's payload size (all 64 bits) when the stream defines it; false
  // (nothing written) when it does not. CNotImplementedError "PayloadSize not implemented".
  bool DoGetPayLoadSize(uint64_t* pPayloadSize) override;
  // Adds the caller's memory (at least the aligned payload size, aligned as the producer
  // asks); the first one replaces every library buffer. Not while acquiring.
  void DoRegisterBuffer(void* pAddress, uint64_t nSize, void* pUserPointer, uint64_t nPayloadSize) override;
  // Removes it again; after the last one the next start allocates library buffers. Throws
  // CUnexpectedError (code of the producer) when the producer still holds the buffer.
  void DoUnRegisterBuffer(void* pAddress) override;
  // nSize rounded up to the producer's buffer alignment, and the alignment (0 when none).
  void GetAlignPayloadSize(uint64_t nSize, uint64_t* pAlignedSize, uint64_t* pAlignment) override;

  const std::string& GetStreamID() const { return m_strStreamID; }
  bool IsUserBufferMode() const { return m_bUserBufferMode; }
  // The buffers in announce order (for the public stream's image records and for tests).
  std::vector<CBuffer*> GetBuffers();
  GenApi::CChunkAdapter* GetChunkAdapter() { return &m_chunkAdapter; }

  // The automatic buffer count for a payload size (8 MiB worth, at most 450, see .cpp).
  static uint64_t CalculateBufferNumber(uint64_t nPayloadSize);

 private:
  using EventPtr = std::shared_ptr<CNewBufferEvent>;

  void __OpenDataStream();
  void __CloseDataStream();
  void __StartAcquisition(TLClass::IBufferInitInfo* pInitInfo);
  void __StopNewBufferEvent();
  void __RetireIfRunning();
  void __StopTLAcquisition();
  void __RevokeBuffers();
  bool __RevokeWithRetry(CBuffer& buffer);
  void __FreeBuffers(bool bStreamClosed);
  void __DetachChunkBuffer(const char* szWhere);
  void __AllocateBuffers(uint64_t nPayloadSize);
  void __CheckBuffers(uint64_t nPayloadSize);
  uint64_t __GetBufferNumber(uint64_t nPayloadSize, const GENTL_DATASTREAM_INFO& info);
  uint64_t __AlignedSize(uint64_t nSize, const GENTL_DATASTREAM_INFO& info);
  void __SetTLParamsLocked(int64_t nValue);
  GENTL_DATASTREAM_INFO __QueryInfo();
  // Throws CDeviceOfflineError when the camera can no longer be reached.
  void __ThrowIfDeviceOffline();
  std::vector<EventPtr> __ReleaseRetiredNewBufferEvents();
  void __WaitRetiredNewBufferEvents();
  bool __IsCaptureThread(uint32_t nThreadId);
  EventPtr __GetEvent();

  std::shared_ptr<CDevice> m_pParent;
  DEV_HANDLE m_hDevice;
  std::atomic<DS_HANDLE> m_hStream{nullptr};
  std::string m_strStreamID;
  std::string m_strDeviceID;  // for log lines
  std::atomic<bool> m_bOpened{false};
  std::vector<std::unique_ptr<CBuffer>> m_vecBuffers;
  std::atomic<uint64_t> m_nRequestedBufferCount{0};
  EventPtr m_pNewBufferEvent;
  GenApi::CChunkAdapterGeneric m_chunkAdapter;
  std::atomic<bool> m_bAcquiring{false};
  CCriticalSection m_csStream;
  std::vector<EventPtr> m_vecRetiredEvents;
  bool m_bUserBufferMode = false;
  std::atomic<bool> m_bClosing{false};
  std::mutex m_mtxClose;  // one close at a time; never taken by a capture thread

 public:
  // Rollback guards of open and start: each undoes its step when destroyed still armed.
  class CAgency {
   public:
    CAgency() = default;
    CAgency(const CAgency&) = delete;
    CAgency& operator=(const CAgency&) = delete;
    void Disarm() { m_bArmed = false; }

   protected:
    bool m_bArmed = true;
  };
  class CAttachNodeMapAgency : public CAgency {
   public:
    CAttachNodeMapAgency(GenApi::CChunkAdapter& adapter, GenApi::INodeMap* pNodeMap);
    ~CAttachNodeMapAgency();

   private:
    GenApi::CChunkAdapter& m_adapter;
  };
  class CDevOpenDataStreamAgency : public CAgency {
   public:
    CDevOpenDataStreamAgency(CGenTLLib* pLib, DEV_HANDLE hDevice, const std::string& strStreamID);
    ~CDevOpenDataStreamAgency();
    DS_HANDLE GetHandle() const { return m_hStream; }

   private:
    CGenTLLib* m_pLib;
    DS_HANDLE m_hStream = nullptr;
  };
  class CStreamTLParamsLockedAgency : public CAgency {
   public:
    explicit CStreamTLParamsLockedAgency(CFeatureControl* pFeatureControl);
    ~CStreamTLParamsLockedAgency();

   private:
    CFeatureControl* m_pFeatureControl;
  };
  class CAnnounceBuffersAgency : public CAgency {
   public:
    explicit CAnnounceBuffersAgency(CDataStream& stream) : m_stream(stream) {}
    ~CAnnounceBuffersAgency() {
      if (m_bArmed) m_stream.__RevokeBuffers();
    }

   private:
    CDataStream& m_stream;
  };
  class CDSFlushQueueAgency : public CAgency {
   public:
    CDSFlushQueueAgency(CGenTLLib* pLib, DS_HANDLE hStream) : m_pLib(pLib), m_hStream(hStream) {}
    ~CDSFlushQueueAgency();

   private:
    CGenTLLib* m_pLib;
    DS_HANDLE m_hStream;
  };
  class CDSStartAcquisitionAgency : public CAgency {
   public:
    CDSStartAcquisitionAgency(CGenTLLib* pLib, DS_HANDLE hStream) : m_pLib(pLib), m_hStream(hStream) {}
    ~CDSStartAcquisitionAgency();

   private:
    CGenTLLib* m_pLib;
    DS_HANDLE m_hStream;
    ACQ_STOP_FLAGS m_nStopFlags = ACQ_STOP_FLAGS_DEFAULT;
  };
};
