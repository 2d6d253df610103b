#pragma once
// IFeatureCallbackHandler: implemented by the host and registered with
// IQNFeatureControl::RegisterFeatureCallback. The library calls OnFeatureCallback synchronously
// in the thread that changed the feature (an event thread for event features), inside the node
// map's lock; it never destroys the handler, which must stay alive while it is registered.
// Exceptions thrown by the handler are caught and traced by the library.
#include "VexaExport.h"
#include "qnstring.h"

class VEXA_API IFeatureCallbackHandler {
 public:
  virtual ~IFeatureCallbackHandler() {}
  // strFeatureName: the name as registered; pUserParam: the pointer given at registration.
  virtual void OnFeatureCallback(const VexaCPP::qnstring& strFeatureName, void* pUserParam) = 0;
};
