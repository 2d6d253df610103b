#pragma once
// IQNInterface: one interface of the last device-list update, obtained from
// IQNFactory::GetInterface inside a QNSmartPtr. The factory keeps the object until the next
// update or Uninit; the host's pointer keeps it alive beyond that.
// Errors: CNimbraException -13 before IQNFactory::Init, -6 when the interface module is closed,
// -5 for a list that is not empty, -1 otherwise.
// Thread safety: the object does not change after construction; calls may come from any thread.

#include "IQNFeatureControl.h"
#include "IQNInterfaceInfo.h"
#include "QNSmartPtr.h"
#include "TList_vector.h"
#include "VexaExport.h"

class VEXA_API IQNInterface {
 public:
  IQNInterface() {}
  IQNInterface(const IQNInterface&) {}
  virtual ~IQNInterface();
  IQNInterface& operator=(const IQNInterface& other);  // copies nothing

  // The same information object on every call.
  virtual QNSmartPtr<IQNInterfaceInfo> GetInterfaceInfo() = 0;
  // Fills the empty list with the devices found on this interface by the last update; the
  // records are shared with the factory's list.
  virtual void GetAllDeviceInfo(VexaCPP::TList_vector& vectorDeviceInfo) = 0;
  // The interface's feature control (the same object on every call).
  virtual QNSmartPtr<IQNFeatureControl> GetFeatureControl() = 0;
};
