#pragma once
// CQNInterface: the public object of one interface found by a device-list update. Fixed after
// construction, so any number of threads may call it; usable while its module is open.
#include <memory>

#include "IQNFeatureControl.h"
#include "IQNInterface.h"
#include "IQNInterfaceInfo.h"
#include "IQNInterfaceInfoImpl.h"
#include "QNSmartPtr.h"

class CInterface;

class CQNInterface : public IQNInterface {
 public:
  // Throws CUnexpectedError "NULL pointer dereferenced" for a record without its module.
  explicit CQNInterface(QNSmartPtr<IQNInterfaceInfoImpl>& ptrRecord);
  ~CQNInterface() override;

  QNSmartPtr<IQNInterfaceInfo> GetInterfaceInfo() override;
  void GetAllDeviceInfo(VexaCPP::TList_vector& vectorDeviceInfo) override;
  QNSmartPtr<IQNFeatureControl> GetFeatureControl() override;

 private:
  void __CheckInterface(const char* szFile, int nLine, const char* szFunction);

  QNSmartPtr<IQNInterfaceInfoImpl> m_ptrRecord;
  QNSmartPtr<IQNInterfaceInfo> m_ptrInfo;
  QNSmartPtr<IQNFeatureControl> m_ptrFeatureControl;
  std::shared_ptr<CInterface> m_pInterface;
};
