#pragma once
// IQNStream: a data stream of an open device, obtained from IQNDevice::OpenStream inside a
// QNSmartPtr. The device keeps it until Close; the host's pointer keeps the object (not the open
// stream) alive beyond that.
// Images come either from GetImage / DQBuf+QBuf in the caller's thread, or through a capture
// callback on the stream's own thread; the two ways exclude each other.
// Errors: CNimbraException -13 before IQNFactory::Init, -6 when the stream or device is closed,
// -7 for a call not allowed in the current state (registering after start, GetImage with a
// capture callback, ...), -14 when no image arrives in time, -5 for invalid arguments, a
// producer's own status for producer failures, -1 otherwise.
// Retrieval failures keep their own code: GetImage outside acquisition is -7. A record of DQBuf
// goes back with QBuf once; a second QBuf, or one of a record of an earlier acquisition, is -5.
// Thread safety: calls may come from several threads; start, stop, close and callback
// registration are serialised. The capture handler runs on the stream's thread while the
// stream holds its callback lock; from there StopGrab works and the stream's Close is -7.

#include <cstdint>

#include "ICaptureCallbackHandler.h"
#include "IImageData.h"
#include "IQNFeatureControl.h"
#include "QNSmartPtr.h"
#include "VexaExport.h"

class VEXA_API IQNStream {
 public:
  IQNStream() {}
  IQNStream(const IQNStream&) {}
  virtual ~IQNStream();
  IQNStream& operator=(const IQNStream& other);  // copies nothing

  virtual void StartGrab() = 0;
  virtual void StopGrab() = 0;
  // pHandler stays the host's and must outlive the registration.
  virtual void RegisterCaptureCallback(ICaptureCallbackHandler* pHandler, void* pUserParam) = 0;
  virtual void UnregisterCaptureCallback() = 0;
  // A new image with its own copy of the pixels; waits at most nTimeout milliseconds.
  virtual QNSmartPtr<IImageData> GetImage(std::uint32_t nTimeout) = 0;
  virtual QNSmartPtr<IQNFeatureControl> GetFeatureControl() = 0;
  virtual void FlushQueue() = 0;
  virtual void Close() = 0;
  virtual void SetAcqusitionBufferNumber(std::uint64_t nBufferNum) = 0;
  virtual std::uint32_t GetOptimalPacketSize() = 0;
  virtual std::uint64_t GetPayloadSize() = 0;
  // An image that shows the producer's buffer; give it back with QBuf.
  virtual QNSmartPtr<IImageData> DQBuf(std::uint32_t nTimeout) = 0;
  virtual void QBuf(QNSmartPtr<IImageData>& objImageData) = 0;
  // Host-supplied buffers (before StartGrab); the memory stays the host's.
  virtual void RegisterBuffer(void* pBuffer, std::uint64_t nSize, void* pUserPointer) = 0;
  virtual void UnRegisterBuffer(void* pBuffer) = 0;
};
