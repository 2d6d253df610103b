// The exported shells of the public interfaces: the destructor (and with it the virtual
// table and the deleting destructor, which frees with the library's deallocation) and the
// assignment, which copies nothing since the interfaces hold no data.
#include "IBoolFeature.h"
#include "ICommandFeature.h"
#include "IEnumFeature.h"
#include "IFloatFeature.h"
#include "IImageData.h"
#include "IImageProcessConfig.h"
#include "IIntFeature.h"
#include "IQNDevice.h"
#include "IQNDeviceInfo.h"
#include "IQNFactory.h"
#include "IQNFeatureControl.h"
#include "IQNImageFormatConvert.h"
#include "IQNImageProcess.h"
#include "IQNImageSpecialFunction.h"
#include "IQNInterface.h"
#include "IQNInterfaceInfo.h"
#include "IQNStream.h"
#include "IRegisterFeature.h"
#include "IStringFeature.h"

#define VEXA_DEFINE_INTERFACE_SHELL(Name) \
  Name::~Name() = default;                \
  Name& Name::operator=(const Name&) { return *this; }

VEXA_DEFINE_INTERFACE_SHELL(IBoolFeature)
VEXA_DEFINE_INTERFACE_SHELL(ICommandFeature)
VEXA_DEFINE_INTERFACE_SHELL(IEnumFeature)
VEXA_DEFINE_INTERFACE_SHELL(IFloatFeature)
VEXA_DEFINE_INTERFACE_SHELL(IIntFeature)
VEXA_DEFINE_INTERFACE_SHELL(IStringFeature)
VEXA_DEFINE_INTERFACE_SHELL(IRegisterFeature)
VEXA_DEFINE_INTERFACE_SHELL(IQNFeatureControl)
VEXA_DEFINE_INTERFACE_SHELL(IQNInterfaceInfo)
VEXA_DEFINE_INTERFACE_SHELL(IQNDeviceInfo)
VEXA_DEFINE_INTERFACE_SHELL(IQNInterface)
VEXA_DEFINE_INTERFACE_SHELL(IImageProcessConfig)
VEXA_DEFINE_INTERFACE_SHELL(IImageData)
VEXA_DEFINE_INTERFACE_SHELL(IQNStream)
VEXA_DEFINE_INTERFACE_SHELL(IQNDevice)
VEXA_DEFINE_INTERFACE_SHELL(IQNImageFormatConvert)
VEXA_DEFINE_INTERFACE_SHELL(IQNImageSpecialFunction)
VEXA_DEFINE_INTERFACE_SHELL(IQNImageProcess)

IQNFactory::~IQNFactory() = default;
