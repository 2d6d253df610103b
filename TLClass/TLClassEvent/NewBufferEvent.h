#pragma once
// The new-buffer side of a data stream: the producer's event, the capture callback and the
// capture thread that hands every filled buffer to the callback and queues it back.
//
// Ownership: the stream holds its events in shared pointers; the callback is a clone shared
// with copies of the event and stays alive while any call of it runs (a callback that
// replaces or removes itself is safe). The producer is not owned.
// Thread-safety: the stream starts and stops the event under its stream lock; nothing here
// waits for the capture thread except the destructor and StopGetNewBuffer(true), which must
// not be called with a lock the callback may take. The callback lock serialises a call of the
// callback with its replacement and removal from other threads (re-entrant on the capture
// thread). Never destroy an event on its own capture thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Helper.h"
#include "INewBufferCallback.h"
#include "NativeNewBufferEvent.h"

class CNewBufferEvent {
 public:
  explicit CNewBufferEvent(CGenTLLib* pLib);
  // A fresh event that shares the callback of a stopped one.
  CNewBufferEvent(const CNewBufferEvent& stopped);
  CNewBufferEvent& operator=(const CNewBufferEvent&) = delete;
  // Stops (with join) when started and waits for a capture thread that still runs.
  virtual ~CNewBufferEvent();

  // Id of the capture thread, 0 when there is none.
  virtual uint32_t GetThreadId();
  virtual CNativeNewBufferEvent* GetNativeEvent();

  // Keeps the parameters and, with a callback, starts the capture thread; nothing when
  // started. Throws CUnexpectedError "Failed to start __OnThreadGetImage".
  void StartGetNewBuffer(const TLClass::IBufferInitInfo* pInitInfo, GenApi::CChunkAdapter* pChunkAdapter);
  // Sets the stopped flag, ends the waits and, with bJoin, waits for the capture thread;
  // nothing when not started. Never throws.
  void StopGetNewBuffer(bool bJoin);
  // Keeps a clone of the callback in place of the one held and clears the stopped flag.
  void SetNewBufferCallback(INewBufferCallback* pCallback);
  // Drops the clone, also for every copy of this event (a retired one whose thread still
  // runs): no call of it starts afterwards, and one in progress on another thread finishes
  // first. On the thread of a call in progress it does not wait for that call.
  void ClearNewBufferCallback();
  // The same in two halves: Forget (never waits) makes sure no call starts any more;
  // WaitForRunningCall waits for a call in progress on another thread.
  void ForgetNewBufferCallback();
  void WaitForRunningCall();
  bool HasNewBufferCallback();

  bool IsStarted() const { return m_bStarted.load(); }
  // Whether a capture thread exists that has not ended (zero-time test).
  bool IsThreadRunning();
  // Waits without limit for the capture thread to end; callable from any thread but its own.
  void WaitForThread();

 private:
  void __OnThreadGetImage();
  void __DispatchNewBuffer(const GENTL_BUFFER_INFO& info);
  void __RequeueAfterFailure(CBuffer* pBuffer);
  void __CloseThread();

  // The callback and its locks, shared by an event and its copies, so that a removal also
  // reaches a retired event whose thread still dispatches.
  struct CCallbackSlot {
    std::shared_ptr<INewBufferCallback> pCallback;  // written under both locks
    CCriticalSection csCall;   // held for each call of the callback
    std::mutex mtxPointer;     // for readers that must not wait for a running call
  };
  std::shared_ptr<CCallbackSlot> m_pSlot;
  CGenTLLib* m_pLib;
  std::atomic<bool> m_bStarted{false};
  std::atomic<bool> m_bStopped{false};
  CCountedEvent m_stopEvent;
  CThreadHandle m_thread;
  CNativeNewBufferEvent m_nativeEvent;
};
