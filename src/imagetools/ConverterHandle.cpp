/*
 * Creates the converter on first demand by double-checked locking and destroys it with its owner.
 */
#include "ConverterHandle.h"

#include "DebugTrace.h"
#include "LumexaTable.h"
#include "QnException.h"

namespace vexa::imagetools {

CConverterHandle::~CConverterHandle() {
  LM_HANDLE h = m_hConverter.load(std::memory_order_acquire);
  if (h == nullptr) return;
  try {
    QN_LM_CALL(m_szOwnerDestructor, LmDestroyConverter, h);
  } catch (const std::exception& e) {
    QN_TRACE(e.what(), m_szOwnerDestructor);
  }
}

LM_HANDLE CConverterHandle::Get(CCriticalSection& cs, const char* szFunction) {
  LM_HANDLE h = m_hConverter.load(std::memory_order_acquire);
  if (h != nullptr) return h;
  CScopedLock lock(cs);
  // Of two threads that both saw null, the second finds the first one's handle here. Relaxed order
  // is enough because the lock already orders the accesses.
  h = m_hConverter.load(std::memory_order_relaxed);
  if (h == nullptr) {
    QN_LM_CALL(szFunction, LmCreateConverter, &h);
    m_hConverter.store(h, std::memory_order_release);
  }
  return h;
}

}  // namespace vexa::imagetools
