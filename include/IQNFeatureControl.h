#pragma once
// IQNFeatureControl: the features of one module (local device, remote device, data stream or
// interface), obtained inside a QNSmartPtr from the device, stream or interface object that owns
// it (the same object on every call).
// Feature objects: Get<Type>Feature returns the control's cached object for that name (never a
// null pointer); it lives while the cache or any host pointer holds it, and refers to this
// control without owning it.
// Names are passed as UTF-8 text, cut at their first NUL. Narrow file paths are decoded as in
// the system code page; wide paths are taken as they are.
// Errors: CNimbraException -13 before IQNFactory::Init, -6 when the module has been closed,
// -12 for a feature that is not implemented, -10 for a feature of another type, -5 for a null
// argument, -7 for a callback change refused from inside a callback, a producer's own status
// for a failed register access, -1 otherwise. The port operations make the initialisation and
// open checks too, so a control held beyond its module never reaches a closed handle or an
// unloaded producer.
// Thread safety: the feature cache is locked; everything else is serialised by the node map.
// Feature callbacks run synchronously in the thread that changes the node (an event thread for
// event features), inside the node map's lock.

#include <cstdint>

#include "IBoolFeature.h"
#include "ICommandFeature.h"
#include "IEnumFeature.h"
#include "IFeatureCallbackHandler.h"
#include "IFloatFeature.h"
#include "IIntFeature.h"
#include "IRegisterFeature.h"
#include "IStringFeature.h"
#include "QNSmartPtr.h"
#include "QNTypes.h"
#include "VexaExport.h"
#include "qnstring.h"
#include "qnstring_vector.h"

class VEXA_API IQNFeatureControl {
 public:
  IQNFeatureControl() {}
  IQNFeatureControl(const IQNFeatureControl&) {}
  virtual ~IQNFeatureControl();
  IQNFeatureControl& operator=(const IQNFeatureControl& other);  // copies nothing

  // Appends the names of the visible features under the root category.
  virtual void GetFeatureNameList(VexaCPP::qnstring_vector& vecFeatureNameList) = 0;
  // One of the QN_FEATURE_TYPE codes.
  virtual std::uint32_t GetFeatureType(const VexaCPP::qnstring& strFeatureName) = 0;
  // Whether the module has the feature, and whether it can be read or written now.
  virtual bool IsImplemented(const VexaCPP::qnstring& strFeatureName) = 0;
  virtual bool IsReadable(const VexaCPP::qnstring& strFeatureName) = 0;
  virtual bool IsWritable(const VexaCPP::qnstring& strFeatureName) = 0;
  // Raw port access; *pnSize is the byte count in and what the producer reports out.
  virtual void ReadPort(std::uint64_t nAddress, void* pBuffer, std::uint64_t* pnSize) = 0;
  virtual void WritePort(std::uint64_t nAddress, const void* pBuffer, std::uint64_t* pnSize) = 0;
  // The typed object of a feature (-12 when it is not implemented, -10 for another type).
  virtual QNSmartPtr<IIntFeature> GetIntFeature(const VexaCPP::qnstring& strFeatureName) = 0;
  virtual QNSmartPtr<IFloatFeature> GetFloatFeature(const VexaCPP::qnstring& strFeatureName) = 0;
  virtual QNSmartPtr<IEnumFeature> GetEnumFeature(const VexaCPP::qnstring& strFeatureName) = 0;
  virtual QNSmartPtr<IBoolFeature> GetBoolFeature(const VexaCPP::qnstring& strFeatureName) = 0;
  virtual QNSmartPtr<IStringFeature> GetStringFeature(const VexaCPP::qnstring& strFeatureName) = 0;
  virtual QNSmartPtr<ICommandFeature> GetCommandFeature(
      const VexaCPP::qnstring& strFeatureName) = 0;
  virtual QNSmartPtr<IRegisterFeature> GetRegisterFeature(
      const VexaCPP::qnstring& strFeatureName) = 0;
  // Calls pHandler->OnFeatureCallback(name, pUserParam) whenever the feature changes. The handler
  // stays the host's and must outlive the registration. Returns the handle of the registration.
  virtual void* RegisterFeatureCallback(const VexaCPP::qnstring& strFeatureName,
                                        IFeatureCallbackHandler* pHandler, void* pUserParam) = 0;
  // Ends the registration of that handle.
  virtual void UnregisterFeatureCallback(void* hCallback) = 0;
  // Batch port access; *pnNumEntries is the entry count in and what the producer reports out.
  virtual void ReadPortStacked(QN_REGISTER_STACK_ENTRY* pEntries, std::uint64_t* pnNumEntries) = 0;
  virtual void WritePortStacked(QN_REGISTER_STACK_ENTRY* pEntries, std::uint64_t* pnNumEntries) = 0;
  // Feature files: save writes this module's streamable features (only this module: the
  // device-wide file is IQNDevice::ExportConfigFile), load sets them (bVerify: verifying writes).
  // Both are -7 while a stream of the device acquires. A load into the camera first loads its
  // "Default" user set when it has one. The W forms take a wide-character path.
  virtual void FeatureSave(const VexaCPP::qnstring& strFilePath) = 0;
  virtual void FeatureLoad(const VexaCPP::qnstring& strFilePath, bool bVerify) = 0;
  virtual void FeatureSaveW(const wchar_t* strFilePath) = 0;
  virtual void FeatureLoadW(const wchar_t* strFilePath, bool bVerify) = 0;
};
