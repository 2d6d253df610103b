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

  // Locks the transport parameters (TLParamsLocked), announces and queues the buffers and starts
  // the producer's data stream. It sends no command to the camera: execute the camera's
  // "AcquisitionStart" afterwards. Again while acquiring: nothing. -8 on a read-only device.
  virtual void StartGrab() = 0;
  // Stops the producer's data stream and unlocks the transport parameters; execute the camera's
  // "AcquisitionStop" before it. On an idle stream: nothing.
  virtual void StopGrab() = 0;
  // Delivers every frame to pHandler on the stream's capture thread (before StartGrab; -7 while
  // acquiring). pHandler stays the host's and must outlive the registration.
  virtual void RegisterCaptureCallback(ICaptureCallbackHandler* pHandler, void* pUserParam) = 0;
  // Ends capture-callback delivery (not while acquiring: -7).
  virtual void UnregisterCaptureCallback() = 0;
  // A new image with its own copy of the pixels; waits at most nTimeout milliseconds.
  virtual QNSmartPtr<IImageData> GetImage(std::uint32_t nTimeout) = 0;
  // The data stream's own features (the same object on every call).
  virtual QNSmartPtr<IQNFeatureControl> GetFeatureControl() = 0;
  // Hands every announced buffer back to the producer's input queue (frames waiting are dropped).
  virtual void FlushQueue() = 0;
  // Executes the camera's "AcquisitionStop" (unless another stream of the device acquires),
  // stops acquisition, revokes the buffers and closes the data stream; later calls give -6.
  // -7 from inside the stream's own callbacks.
  virtual void Close() = 0;
  // The number of buffers later starts announce (idle stream only: -7 while acquiring; -5 for 0;
  // -11 below the producer's minimum).
  virtual void SetAcqusitionBufferNumber(std::uint64_t nBufferNum) = 0;
  // The producer's optimal packet size for this stream, in bytes (not while acquiring: -7).
  virtual std::uint32_t GetOptimalPacketSize() = 0;
  // The size of one image buffer in bytes, as the start computes it.
  virtual std::uint64_t GetPayloadSize() = 0;
  // An image that shows the producer's buffer, waiting at most nTimeout milliseconds; give it
  // back with QBuf.
  virtual QNSmartPtr<IImageData> DQBuf(std::uint32_t nTimeout) = 0;
  // Gives a record of DQBuf back to the producer for the next frame.
  virtual void QBuf(QNSmartPtr<IImageData>& objImageData) = 0;
  // Adds a host-supplied buffer of nSize bytes for the next starts (before StartGrab); the memory
  // stays the host's. pUserPointer comes back through IImageData::GetUserPointer.
  virtual void RegisterBuffer(void* pBuffer, std::uint64_t nSize, void* pUserPointer) = 0;
  // Takes a host-supplied buffer out of the set (not while acquiring).
  virtual void UnRegisterBuffer(void* pBuffer) = 0;
};
