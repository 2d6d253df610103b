#pragma once
// ICaptureCallbackHandler: implemented by the host and registered with
// IQNStream::RegisterCaptureCallback. The library calls OnCaptureCallback on the stream's capture
// thread for every delivered frame; the next frame is fetched only after it returns. The image
// is the stream's one reusable record: it is valid only during the call (copy what you keep).
// The library never destroys the handler, which must stay alive while it is registered.
// Exceptions thrown by the handler are caught and traced by the library.
#include "IImageData.h"
#include "QNSmartPtr.h"
#include "VexaExport.h"

class VEXA_API ICaptureCallbackHandler {
 public:
  virtual ~ICaptureCallbackHandler() {}
  // pUserParam: the pointer given at registration, unchanged.
  virtual void OnCaptureCallback(QNSmartPtr<IImageData>& objImageData, void* pUserParam) = 0;
};
