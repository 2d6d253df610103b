/*
 * Turns a type text into a device class and checks the module pointer; both setters store through
 * the locked Write.
 */
#include "QNDeviceInfoImpl.h"

#include "QnException.h"

QN_DEVICE_CLASS_LIST CQNDeviceInfoImpl::DeviceClassOf(const std::string& strTLType) {
  if (strTLType == "GEV") return QN_DEVICE_CLASS_GEV;
  if (strTLType == "Custom") return QN_DEVICE_CLASS_CUSTOM;
  if (strTLType == "U3V") return QN_DEVICE_CLASS_U3V;
  if (strTLType == "CXP") return QN_DEVICE_CLASS_CXP;
  // A lower-case "gev" or an empty text ends here too, and the setter raises no error for it.
  return QN_DEVICE_CLASS_UNKNOWN;
}

void CQNDeviceInfoImpl::SetDeviceClass(std::string strTLType) {
  Write(m_nDeviceClass, DeviceClassOf(strTLType));
}

void CQNDeviceInfoImpl::SetCDevicePointer(const std::shared_ptr<CDevice>& ptrDevice) {
  Write(m_pDevice, ptrDevice);
  if (!ptrDevice) {
    QN_THROW(CUnexpectedError, "NULL Pointer dereferenced", "CQNDeviceInfoImpl::SetCDevicePointer");
  }
}
