#pragma once
// CQNStream: the public stream over one open GenTL data stream of a device. Made only by
// CQNDevice::OpenStream, which keeps it in its stream map until the stream's Close (or the
// device's). It has its own feature control (kind 3).
//
// Acquisition: StartGrab locks the transport parameters of camera and producer device,
// computes the payload and starts the data stream (undone in reverse order on failure); it
// never sends "AcquisitionStart". Images come through GetImage (a copy), DQBuf/QBuf (the
// producer's memory, a pool of records) or the capture callback (one reusable record).
// Thread safety: start, stop, close, callback and buffer registration of one stream run one at
// a time (a "transition"), but no stream lock is held while they call into the device: a
// second transition waits for the first (bounded), and one asked for from a thread the first
// may be waiting for (the stream's capture callback, a feature callback, the transition's own
// thread) is refused with -7 instead. Retrievals (GetImage, DQBuf, QBuf) hold no stream lock;
// a stop or close ends their waits and then waits (bounded) until none of them still uses a
// producer buffer. A DQBuf record whose buffer went back (QBuf) or away (stop, close) shows no
// pixels any more (its conversions are refused). Start, stop and the payload and packet queries
// are calls of the device (its close waits for them); start, stop and close are refused (-7) in
// any host feature callback, which runs under a node-map lock.
#include <GenApi/GenApi.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FeatureControl.h"
#include "FrameMemoryPool.h"
#include "HelperSync.h"
#include "IQNStream.h"
#include "QNOwnerToken.h"
#include "QNSmartPtr.h"

class CDataStream;
class CQNDevice;
class CImageData;

class CQNStream : public IQNStream {
 public:
  CQNStream(const std::shared_ptr<CDataStream>& objDataStream, std::uint32_t nAccessMode,
            GenApi::CNodeMapRef* pRemoteNodeMap, GenApi::CNodeMapRef* pLocalNodeMap, CQNDevice* pDevice,
            std::uint32_t nStreamIndex);
  ~CQNStream() override;

  void StartGrab() override;
  // Fails while the camera refuses to unlock "TLParamsLocked" (the stream then stays marked
  // locked, and the next StopGrab or Close tries again); an offline camera's lock is traced.
  void StopGrab() override;
  void RegisterCaptureCallback(ICaptureCallbackHandler* pHandler, void* pUserParam) override;
  void UnregisterCaptureCallback() override;
  // Errors keep their kind: -14 time-out, -7 outside acquisition or ended by this stream's
  // stop, -6 ended by its close, -4 the camera went offline (seen within a second), the
  // producer's own codes.
  QNSmartPtr<IImageData> GetImage(std::uint32_t nTimeout) override;
  QNSmartPtr<IQNFeatureControl> GetFeatureControl() override;
  void FlushQueue() override;
  // Sends "AcquisitionStop" (unless another stream of the device acquires), stops, removes the
  // callbacks, leaves the device's stream map and closes the data stream (in that order, the
  // last two without any stream lock held). A second Close does nothing, a failed one can be
  // tried again; from the stream's own capture callback it is refused (-7). A camera that went
  // offline does not keep it open: its unreachable lock is traced.
  void Close() override;
  void SetAcqusitionBufferNumber(std::uint64_t nBufferNum) override;
  std::uint32_t GetOptimalPacketSize() override;
  std::uint64_t GetPayloadSize() override;
  QNSmartPtr<IImageData> DQBuf(std::uint32_t nTimeout) override;
  // Gives the record's buffer back once: a second QBuf of it, or one of a record of an
  // earlier acquisition or of another stream, is refused (-5) without touching a buffer.
  void QBuf(QNSmartPtr<IImageData>& objImageData) override;
  void RegisterBuffer(void* pBuffer, std::uint64_t nSize, void* pUserPointer) override;
  void UnRegisterBuffer(void* pBuffer) override;

  // Guards of the start of acquisition (armed until disarmed; undo when destroyed armed).
  class CRemoteDeviceTLParamsLockedAgency {
   public:
    explicit CRemoteDeviceTLParamsLockedAgency(CFeatureControl* pFeatureControl);
    ~CRemoteDeviceTLParamsLockedAgency();
    void Disarm() { m_bArmed = false; }

   private:
    bool m_bArmed = true;
    CFeatureControl* m_pFeatureControl;
  };
  class CLocalDeviceTLParamsLockedAgency {
   public:
    explicit CLocalDeviceTLParamsLockedAgency(CFeatureControl* pFeatureControl);
    ~CLocalDeviceTLParamsLockedAgency();
    void Disarm() { m_bArmed = false; }

   private:
    bool m_bArmed = true;
    CFeatureControl* m_pFeatureControl;
  };
  class CStartDataStreamAgency;

 private:
  class CTransition;
  class CRetrievalScope;
  void __WaitRetrievals(const char* szFunction);
  // Rethrows the retrieval's failure being handled, as -6 or -7 when this stream's own close
  // or stop ended it.
  [[noreturn]] void __RethrowRetrievalFailure(std::uint64_t nStopsAtEntry, const char* szText);
  void __UnlockParams(bool bClosing);
  // Phase of Close under the transition; false when there is nothing left to close.
  bool __CloseStream();
  void __CheckStreamValid(const char* szFile, int nLine, const char* szFunction);
  void __CheckDataStreamPointer(const char* szFile, const char* szFunction);
  bool __IsCaptureThread() const;
  void __RefuseInFeatureCallback(const char* szFunction);
  void __StartGrab();
  void __StopGrab(bool bClosing = false);
  void __PrepareImgData();
  void __ClearImgData();
  bool __IsAnotherStreamAcquiring();
  std::uint64_t __GetPayloadSize(bool bAligned);
  QNSmartPtr<IImageData> __GetImage(std::uint32_t nTimeout);
  void __DQBuf(QNSmartPtr<IImageData>& objResult, std::uint32_t nTimeout);
  void __QBuf(QNSmartPtr<IImageData>& objImageData);
  void __InstallCaptureCallback(ICaptureCallbackHandler* pHandler, void* pUserParam);

  CQNDevice* m_pDevice;
  CQNOwnerTokenPtr m_pDeviceToken;  // tells whether m_pDevice may still be reached
  std::uint32_t m_nStreamIndex;
  QNSmartPtr<IQNFeatureControl> m_objFeatureControl;
  CQNOwnerTokenPtr m_pToken;  // the stream control's open state
  std::unique_ptr<CFeatureControl> m_pRemoteFeatureControl;
  std::unique_ptr<CFeatureControl> m_pLocalFeatureControl;
  std::shared_ptr<CDataStream> m_objCDataStreamPointer;
  std::uint32_t m_nAccessMode;
  std::atomic<bool> m_bIsAcquiring{false};
  std::atomic<bool> m_bCaptureCallbackRegistered{false};
  QNSmartPtr<IImageData> m_objCallbackImage;
  std::string m_strDeviceID;
  std::deque<QNSmartPtr<IImageData>> m_dequeImgData;
  std::vector<CImageData*> m_vecPoolRecords;  // every record of this acquisition's pool
  std::vector<QNSmartPtr<IImageData>> m_vecPoolOwners;  // keeps them alive while it runs
  std::mutex m_mutexImgData;
  // The transition in progress (see above).
  std::mutex m_mtxState;
  std::condition_variable m_cvState;
  bool m_bBusy = false;
  std::thread::id m_busyThread;
  // The camera's "TLParamsLocked" may still be 1 (set by a start, cleared by a stop that
  // could write 0); a stop that could not write it can be retried.
  std::atomic<bool> m_bParamsLocked{false};
  std::atomic<bool> m_bClosed{false};   // this stream's data-stream close succeeded
  std::atomic<bool> m_bClosing{false};  // a close has begun: retrievals report -6
  std::atomic<bool> m_bClosePhase{false};  // a Close is leaving the map and closing the data stream
  std::atomic<std::uint64_t> m_nStops{0};  // stops and closes begun: a retrieval ended by one reports -7
  std::atomic<int> m_nRetrievals{0};       // retrievals between entry and return
  std::shared_ptr<CFrameMemoryPool> m_pFrameMemory;
};
