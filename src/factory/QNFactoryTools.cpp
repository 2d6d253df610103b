// The factory's creation of the image tools.
#include "QNFactory.h"

QNSmartPtr<IQNImageFormatConvert> CQNFactory::CreateImageFormatConvert() {
  try {
    QN_THROW(CNotImplementedError, "Not implemented", "CQNFactory::CreateImageFormatConvert");
  }
  QN_CATCH_PUBLIC
}

QNSmartPtr<IQNImageSpecialFunction> CQNFactory::CreateImageSpecialFunction() {
  try {
    QN_THROW(CNotImplementedError, "Not implemented", "CQNFactory::CreateImageSpecialFunction");
  }
  QN_CATCH_PUBLIC
}

QNSmartPtr<IQNImageProcess> CQNFactory::CreateImageProcess() {
  try {
    QN_THROW(CNotImplementedError, "Not implemented", "CQNFactory::CreateImageProcess");
  }
  QN_CATCH_PUBLIC
}
