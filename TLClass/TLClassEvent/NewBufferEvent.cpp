#include "NewBufferEvent.h"

#include <GenICam/GCException.h>

#include "Buffer.h"
#include "DebugTrace.h"
#include "Log.h"
#include "QnException.h"

CNewBufferEvent::CNewBufferEvent(CGenTLLib* pLib)
    : m_pSlot(std::make_shared<CCallbackSlot>()), m_pLib(pLib), m_nativeEvent(pLib) {}

CNewBufferEvent::CNewBufferEvent(const CNewBufferEvent& stopped)
    : m_pSlot(stopped.m_pSlot), m_pLib(stopped.m_pLib), m_nativeEvent(stopped.m_pLib) {
  m_bStarted = stopped.m_bStarted.load();
}

CNewBufferEvent::~CNewBufferEvent() {
  StopGetNewBuffer(true);
  __CloseThread();
}

uint32_t CNewBufferEvent::GetThreadId() { return m_thread.nThreadId; }

CNativeNewBufferEvent* CNewBufferEvent::GetNativeEvent() { return &m_nativeEvent; }

bool CNewBufferEvent::IsThreadRunning() { return m_thread.hThread && !m_thread.hThread->HasEnded(); }

void CNewBufferEvent::WaitForThread() {
  if (m_thread.hThread) m_thread.hThread->Wait(vexa::platform::kInfinite);
}

void CNewBufferEvent::__CloseThread() {
  if (!m_thread.hThread) return;
  m_thread.hThread->Join();
  m_thread.hThread.reset();
  m_thread.nThreadId = 0;
}

void CNewBufferEvent::StartGetNewBuffer(const TLClass::IBufferInitInfo* pInitInfo, GenApi::CChunkAdapter* pChunkAdapter) {
  if (m_bStarted) return;
  m_nativeEvent.RegisterNewBufferEvent(pInitInfo, pChunkAdapter);
  m_stopEvent.Reset();
  __CloseThread();  // a thread of an earlier start has ended by now
  m_bStarted = true;  // before the thread runs: it loops while started
  if (HasNewBufferCallback()) {
    m_bStopped = false;
    if (!StartThreadHandle(m_thread, [this] { __OnThreadGetImage(); }, vexa::platform::ThreadPriority::TimeCritical)) {
      m_bStarted = false;
      m_nativeEvent.UnregisterNewBufferEvent();
      QN_THROW(CUnexpectedError, "Failed to start __OnThreadGetImage", "CNewBufferEvent::StartGetNewBuffer");
    }
  }
}

void CNewBufferEvent::StopGetNewBuffer(bool bJoin) {
  if (!m_bStarted) return;
  m_bStopped = true;
  m_stopEvent.Set();
  m_bStarted = false;  // before the kill: a capture thread woken now must not queue again
  m_nativeEvent.KillWaits();
  if (bJoin) __CloseThread();
  m_nativeEvent.UnregisterNewBufferEvent();
}

void CNewBufferEvent::SetNewBufferCallback(INewBufferCallback* pCallback) {
  std::shared_ptr<INewBufferCallback> pClone(pCallback != nullptr ? pCallback->Clone() : nullptr);
  CScopedLock lock(m_pSlot->csCall);
  {
    std::lock_guard<std::mutex> pointerLock(m_pSlot->mtxPointer);
    m_pSlot->pCallback.swap(pClone);
  }
  m_bStopped = false;
  // the previous clone is released here, after the call in progress (if any) has returned
}

void CNewBufferEvent::ForgetNewBufferCallback() {
  std::shared_ptr<INewBufferCallback> pOld;
  {
    std::lock_guard<std::mutex> pointerLock(m_pSlot->mtxPointer);
    m_pSlot->pCallback.swap(pOld);
  }
  // pOld is released here; a call in progress holds its own reference
}

void CNewBufferEvent::WaitForRunningCall() { CScopedLock lock(m_pSlot->csCall); }

void CNewBufferEvent::ClearNewBufferCallback() {
  ForgetNewBufferCallback();
  WaitForRunningCall();
}

bool CNewBufferEvent::HasNewBufferCallback() {
  std::lock_guard<std::mutex> pointerLock(m_pSlot->mtxPointer);
  return m_pSlot->pCallback != nullptr;
}

void CNewBufferEvent::__DispatchNewBuffer(const GENTL_BUFFER_INFO& info) {
  CScopedLock lock(m_pSlot->csCall);
  std::shared_ptr<INewBufferCallback> pCallback;  // survives its own removal
  {
    std::lock_guard<std::mutex> pointerLock(m_pSlot->mtxPointer);
    pCallback = m_pSlot->pCallback;
  }
  if (!pCallback) return;
  // Read under the call lock: a stop that has returned is seen by every later call.
  const bool bStopped = m_bStopped.load() || !m_bStarted.load();
  try {
    pCallback->DoOnNewBufferCallback(&info, &bStopped);
  } catch (const std::exception& e) {
    QN_LOG_ERROR("", "[%s]", "NULL pointer dereferenced");
    QN_TRACE(e.what(), "CNewBufferEvent::__DispatchNewBuffer");
  } catch (const GenICam::GenericException& e) {
    QN_TRACE(e.what(), "CNewBufferEvent::__DispatchNewBuffer");
  }
}

void CNewBufferEvent::__RequeueAfterFailure(CBuffer* pBuffer) {
  if (pBuffer == nullptr || !m_bStarted) return;
  try {
    pBuffer->QueueBuffer();
  } catch (...) {
  }
}

void CNewBufferEvent::__OnThreadGetImage() {
  GENTL_BUFFER_INFO info;
  // The started flag is the per-frame test (no lock); the stop event keeps the count of stop
  // requests, taken on the way out.
  while (m_bStarted.load(std::memory_order_acquire)) {
    CBuffer* pBuffer = nullptr;
    try {
      pBuffer = m_nativeEvent.GetBuffer(&info, 1000, false);
      if (pBuffer == nullptr) continue;
      __DispatchNewBuffer(info);
      if (!m_bStarted) {
        // stopped during the callback: the buffer stays with the stopping side
        QN_TRACE("NewBufferEvent has been stopped", "CNewBufferEvent::__OnThreadGetImage");
        break;
      }
      try {
        pBuffer->QueueBuffer();
      } catch (...) {
      }
    } catch (const CTimeoutError&) {
      __RequeueAfterFailure(pBuffer);
    } catch (const CUnexpectedError& e) {
      if (e.GetErrorCode() != GC_ERR_ABORT) QN_TRACE(e.what(), "CNewBufferEvent::__OnThreadGetImage");
      __RequeueAfterFailure(pBuffer);
    } catch (const std::exception& e) {
      QN_TRACE(e.what(), "CNewBufferEvent::__OnThreadGetImage");
      __RequeueAfterFailure(pBuffer);
    } catch (const GenICam::GenericException& e) {
      QN_TRACE(e.what(), "CNewBufferEvent::__OnThreadGetImage");
      __RequeueAfterFailure(pBuffer);
    } catch (...) {
      QN_TRACE("{UnKnown Exception}", "CNewBufferEvent::__OnThreadGetImage");
      __RequeueAfterFailure(pBuffer);
    }
  }
  m_stopEvent.TryTake();
  m_bStopped = false;
}
