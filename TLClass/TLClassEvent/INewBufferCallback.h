#pragma once
// What a data stream's capture thread calls for every filled buffer while a capture callback
// is registered.
#include "BufferInfo.h"
#include "IEventCallback.h"

class INewBufferCallback : public IEventCallback {
 public:
  // An independent heap copy, owned by the caller (the stream keeps only such copies and
  // deletes them itself, never while one of its calls is running).
  virtual INewBufferCallback* Clone() const = 0;
  // Runs on the stream's capture thread. pInfo describes the buffer and lives for the call;
  // the buffer goes back to the producer after the call returns. *pStopped is true when the
  // acquisition was stopped before the call: the image is then not to be passed on.
  // Implementations should not throw (what they throw is traced and dropped).
  virtual void DoOnNewBufferCallback(const GENTL_BUFFER_INFO* pInfo, const bool* pStopped) = 0;
};
