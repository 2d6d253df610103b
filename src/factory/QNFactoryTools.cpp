// The factory's creation of the image tools: after the init check, a new independent tool
// owned by the host's pointer alone (the factory keeps no list, so Uninit leaves it working).
#include "QNFactory.h"
#include "QNImageFormatConvert.h"
#include "QNImageProcess.h"
#include "QNImageSpecialFunction.h"

QNSmartPtr<IQNImageFormatConvert> CQNFactory::CreateImageFormatConvert() {
  try {
    __CheckInit(QN_SOURCE_FILE, __LINE__, "CQNFactory::CreateImageFormatConvert");
    return QNSmartPtr<IQNImageFormatConvert>(new CQNImageFormatConvert());
  }
  QN_CATCH_PUBLIC
}

QNSmartPtr<IQNImageSpecialFunction> CQNFactory::CreateImageSpecialFunction() {
  try {
    __CheckInit(QN_SOURCE_FILE, __LINE__, "CQNFactory::CreateImageSpecialFunction");
    return QNSmartPtr<IQNImageSpecialFunction>(new CQNImageSpecialFunction());
  }
  QN_CATCH_PUBLIC
}

QNSmartPtr<IQNImageProcess> CQNFactory::CreateImageProcess() {
  try {
    __CheckInit(QN_SOURCE_FILE, __LINE__, "CQNFactory::CreateImageProcess");
    return QNSmartPtr<IQNImageProcess>(new CQNImageProcess());
  }
  QN_CATCH_PUBLIC
}
