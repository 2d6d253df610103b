#pragma once
// Keeper of device-offline event objects whose thread still ran when their device closed,
// and maker of new-buffer event objects.
//
// Ownership: the keeper owns every offline event object handed to it and deletes it once its
// thread has ended. New-buffer event objects belong to the caller.
// Thread-safety: every operation may be called from any thread; the kept list has its own lock,
// taken inside the device lock of whichever device opens or closes.
#include <memory>
#include <vector>

#include "Helper.h"

class CGenTLLib;
class CDeviceOfflineEvent;
class CNewBufferEvent;

class CInstanceEventFactory {
 public:
  // The keeper, created on first use (thread-safe); never destroyed.
  static CInstanceEventFactory* GetInstance();

  std::unique_ptr<CNewBufferEvent> CreateNewBufferEvent(CGenTLLib* pLib);
  // Keeps the object until its thread has ended. Null is ignored.
  void AddDeviceOfflineEvent(std::unique_ptr<CDeviceOfflineEvent> pEvent);
  // Deletes every kept object whose thread has ended. Throws CUnexpectedError
  // "OfflineCallback Thread resources are occupied" (after its ERROR line) when one still runs.
  void CheckReleaseDeviceOfflineEvent();
  // Number of kept objects (for diagnostics).
  size_t GetKeptCount();

 private:
  CInstanceEventFactory() = default;
  ~CInstanceEventFactory();

  CCriticalSection m_cs;
  std::vector<std::unique_ptr<CDeviceOfflineEvent>> m_vecOfflineEvents;
};
