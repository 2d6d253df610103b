#pragma once
// CQNInterfaceFeatureControl: the feature control of a GenTL interface module, made by the
// public interface object. It keeps the base's node-map work; the port goes through the
// interface handle, and the open check asks the interface module. Its lines carry an empty
// device ID.
#include <memory>

#include "QNFeatureControl.h"

class IInterface;

class CQNInterfaceFeatureControl : public CQNFeatureControl {
 public:
  // objModule should be the interface module; anything else gives a control whose guarded
  // calls fail with -6 "The InterfacePointer object is invalid".
  CQNInterfaceFeatureControl(GenApi::CNodeMapRef* pNodeMap, const std::shared_ptr<CGcObject>& objModule);
  ~CQNInterfaceFeatureControl() override;

  void CheckIsOpen(const char* szFile, int nLine, const char* szFunction) override;
  std::string _GetModelName() override;
  std::string _GetFeatureDescribe() override;
  void _CheckCanImportConfig(const char* szFile, int nLine, const char* szFunction) override;

 protected:
  SPortAccess _GetPortAccess() override;

 private:
  std::shared_ptr<IInterface> m_pInterface;
};
