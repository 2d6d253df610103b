// The counter block and the library's instances of QNSmartPtr for the public interfaces.
#include "QNSmartPtr.h"

#include "IBoolFeature.h"
#include "ICommandFeature.h"
#include "IEnumFeature.h"
#include "IFloatFeature.h"
#include "IImageData.h"
#include "IImageProcessConfig.h"
#include "IIntFeature.h"
#include "IQNDevice.h"
#include "IQNFeatureControl.h"
#include "IQNImageFormatConvert.h"
#include "IQNImageProcess.h"
#include "IQNImageSpecialFunction.h"
#include "IQNInterface.h"
#include "IQNInterfaceInfo.h"
#include "IQNStream.h"
#include "IRegisterFeature.h"
#include "IStringFeature.h"

// Defined out of line, so the destructor has one definition here instead of one in each including
// source file.
QNSPCountedBase::~QNSPCountedBase() = default;

// Each explicit instantiation emits the template's members for that interface into this object
// file, which is why the interface headers are included above. A given instantiation may be
// defined only once in the program, so a new interface gets its include and one line here and is
// not repeated in another source file.
template class QNSmartPtr<IBoolFeature>;
template class QNSmartPtr<ICommandFeature>;
template class QNSmartPtr<IEnumFeature>;
template class QNSmartPtr<IFloatFeature>;
template class QNSmartPtr<IIntFeature>;
template class QNSmartPtr<IRegisterFeature>;
template class QNSmartPtr<IStringFeature>;
template class QNSmartPtr<IImageData>;
template class QNSmartPtr<IImageProcessConfig>;
template class QNSmartPtr<IQNFeatureControl>;
template class QNSmartPtr<IQNImageFormatConvert>;
template class QNSmartPtr<IQNImageProcess>;
template class QNSmartPtr<IQNImageSpecialFunction>;
template class QNSmartPtr<IQNInterface>;
template class QNSmartPtr<IQNInterfaceInfo>;
template class QNSmartPtr<IQNStream>;
template class QNSmartPtr<IQNDevice>;
