#pragma once
// IQNDevice: an open device, obtained from the IQNFactory::OpenDeviceBy... calls inside a
// QNSmartPtr. The factory keeps the device until Close or Uninit; the host's pointer keeps the
// object (not the open device) alive beyond that. The device keeps its streams and its two
// feature controls.
// Errors: CNimbraException -13 before IQNFactory::Init, -6 when the device has been closed,
// -7 for calls refused from inside a callback, -5 for invalid arguments, -11 for a stream index
// out of range, a producer's own status for producer failures, -1 otherwise.
// Thread safety: calls may come from several threads; the offline handler runs on the device's
// offline-event thread.

#include <cstdint>

#include "IDeviceOfflineCallbackHandler.h"
#include "IImageProcessConfig.h"
#include "IQNFeatureControl.h"
#include "IQNInterface.h"
#include "IQNStream.h"
#include "QNDeviceInfo.h"
#include "QNSmartPtr.h"
#include "VexaExport.h"
#include "qnstring.h"

class VEXA_API IQNDevice {
 public:
  IQNDevice() {}
  IQNDevice(const IQNDevice&) {}
  virtual ~IQNDevice();
  IQNDevice& operator=(const IQNDevice& other);  // copies nothing

  // The device's own record, valid as long as the device object lives.
  virtual CQNDeviceInfo& GetDeviceInfo() = 0;
  // The number of data streams the producer reports for the device.
  virtual std::uint32_t GetStreamCount() = 0;
  // Opens data stream nStreamID (0-based, below GetStreamCount: -11 otherwise; -8 when it is
  // open already; -1 for a device without streams).
  virtual QNSmartPtr<IQNStream> OpenStream(std::uint32_t nStreamID) = 0;
  // Local (producer) device features, and the camera's own features.
  virtual QNSmartPtr<IQNFeatureControl> GetFeatureControl() = 0;
  virtual QNSmartPtr<IQNFeatureControl> GetRemoteFeatureControl() = 0;
  // Discards the camera's event messages waiting in the producer's queue.
  virtual void FlushEvent() = 0;
  // The number of camera event messages waiting in the producer's queue (0 until a feature
  // callback on an event feature has started the device's event thread).
  virtual std::uint32_t GetEventNumInQueue() = 0;
  // Calls pHandler on the device's offline-event thread when the device goes offline. pHandler
  // stays the host's and must outlive the registration. Returns the handle.
  virtual void* RegisterDeviceOfflineCallback(IDeviceOfflineCallbackHandler* pHandler,
                                              void* pUserParam) = 0;
  // Ends the offline registration of that handle.
  virtual void UnregisterDeviceOfflineCallback(void* hCallback) = 0;
  // Configuration files; narrow paths are decoded as in the system code page.
  // Export writes the camera's, the producer device module's and the first stream's features to
  // one file. Export and import need every stream of the device open (OpenStream) and none
  // acquiring: -7 otherwise.
  virtual void ExportConfigFile(const VexaCPP::qnstring& strFilePath) = 0;
  // Loads a file of ExportConfigFile into a camera of the same model: first the camera's
  // "Default" user set when it has one, then the file's three sections.
  virtual void ImportConfigFile(const VexaCPP::qnstring& strFilePath) = 0;
  // Unregisters the feature callbacks, closes the streams and the device; later calls give -6.
  virtual void Close() = 0;
  // An image-processing parameter set filled from the device's features.
  virtual QNSmartPtr<IImageProcessConfig> CreateImageProcessConfig() = 0;
  // ExportConfigFile and ImportConfigFile with a wide-character path.
  virtual void ExportConfigFileW(const wchar_t* strFilePath) = 0;
  virtual void ImportConfigFileW(const wchar_t* strFilePath) = 0;
  // The interface the device was found on (null when it was opened by IP without a listing).
  virtual QNSmartPtr<IQNInterface> GetParentInterface() = 0;
};
