#pragma once
// One converter handle of the image library, owned by an image tool or an image record.
// Created on first use (or at once), destroyed with the owner; a failing destruction is
// traced, never thrown.
#include <atomic>

#include "HelperSync.h"
#include "Lumexa.h"

namespace vexa::imagetools {

class CConverterHandle {
 public:
  // szOwnerDestructor names the owner's destructor in the trace of a failed destruction.
  explicit CConverterHandle(const char* szOwnerDestructor) : m_szOwnerDestructor(szOwnerDestructor) {}
  ~CConverterHandle();
  CConverterHandle(const CConverterHandle&) = delete;
  CConverterHandle& operator=(const CConverterHandle&) = delete;

  // The handle, created under cs when there is none yet (exactly one, whatever the number of
  // threads); a failing creation throws as the status rule says and leaves none.
  LM_HANDLE Get(CCriticalSection& cs, const char* szFunction);
  // The handle, or null when none was created.
  LM_HANDLE Peek() const { return m_hConverter.load(std::memory_order_acquire); }

 private:
  std::atomic<LM_HANDLE> m_hConverter{nullptr};
  const char* m_szOwnerDestructor;
};

}  // namespace vexa::imagetools
