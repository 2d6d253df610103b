#pragma once
// CQNFeatureControl: the public feature control of one GenTL module (local device, remote
// device, data stream; the interface control derives from it). Typed feature objects by name,
// cached one per name; listing and node queries; feature callbacks; register access through
// the module's port; feature files.
//
// Ownership: the node map belongs to the module and is touched only inside a call counted in
// with the owner token (CQNCallScope), which the owner's close waits for. The control shares
// the token with its feature objects; they never point back at the control, so the cache
// makes no cycle and a feature object kept beyond its control answers -6.
// Thread safety: the cache has its own lock; the callback list its own; node access is
// serialised by the node map.
#include <GenApi/GenApi.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "FeatureControl.h"
#include "GenTLApi.h"
#include "HelperSync.h"
#include "IBaseFeature.h"
#include "IQNFeatureControl.h"
#include "QNFactory.h"
#include "QNOwnerToken.h"
#include "QnException.h"
#include "QNSmartPtr.h"

class CGcObject;
class CGenTLLib;
class IDevice;
class IDataStream;

// The cache key: byte-wise order of the text up to its first NUL.
struct CQNStringLess {
  bool operator()(const VexaCPP::qnstring& a, const VexaCPP::qnstring& b) const { return a.compare(b) < 0; }
};

class CQNFeatureControl : public IQNFeatureControl {
 public:
  enum : std::uint32_t { KIND_INTERFACE = 0, KIND_DEVICE_LOCAL = 1, KIND_DEVICE_REMOTE = 2, KIND_STREAM = 3 };

  // A control of kind 1, 2 or 3 over the module's node map. pToken shares the open state of
  // an owner that has several controls (the device's two); without it the control makes its
  // own from the module.
  CQNFeatureControl(std::uint32_t nKind, GenApi::CNodeMapRef* pNodeMap, const std::shared_ptr<CGcObject>& objModule,
                    const std::string& strModelName, const std::string& strDeviceID,
                    CQNOwnerTokenPtr pToken = nullptr);
  // The interface control's base: a node map and the token of its owner (without one, every
  // guarded call fails with -1 "This should not happen").
  explicit CQNFeatureControl(GenApi::CNodeMapRef* pNodeMap, CQNOwnerTokenPtr pToken = nullptr);
  ~CQNFeatureControl() override;
  CQNFeatureControl(const CQNFeatureControl&) = delete;
  CQNFeatureControl& operator=(const CQNFeatureControl&) = delete;

  void GetFeatureNameList(VexaCPP::qnstring_vector& vecFeatureNameList) override;
  std::uint32_t GetFeatureType(const VexaCPP::qnstring& strFeatureName) override;
  bool IsImplemented(const VexaCPP::qnstring& strFeatureName) override;
  bool IsReadable(const VexaCPP::qnstring& strFeatureName) override;
  bool IsWritable(const VexaCPP::qnstring& strFeatureName) override;
  void ReadPort(std::uint64_t nAddress, void* pBuffer, std::uint64_t* pnSize) override;
  void WritePort(std::uint64_t nAddress, const void* pBuffer, std::uint64_t* pnSize) override;
  QNSmartPtr<IIntFeature> GetIntFeature(const VexaCPP::qnstring& strFeatureName) override;
  QNSmartPtr<IFloatFeature> GetFloatFeature(const VexaCPP::qnstring& strFeatureName) override;
  QNSmartPtr<IEnumFeature> GetEnumFeature(const VexaCPP::qnstring& strFeatureName) override;
  QNSmartPtr<IBoolFeature> GetBoolFeature(const VexaCPP::qnstring& strFeatureName) override;
  QNSmartPtr<IStringFeature> GetStringFeature(const VexaCPP::qnstring& strFeatureName) override;
  QNSmartPtr<ICommandFeature> GetCommandFeature(const VexaCPP::qnstring& strFeatureName) override;
  QNSmartPtr<IRegisterFeature> GetRegisterFeature(const VexaCPP::qnstring& strFeatureName) override;
  void* RegisterFeatureCallback(const VexaCPP::qnstring& strFeatureName, IFeatureCallbackHandler* pHandler,
                                void* pUserParam) override;
  void UnregisterFeatureCallback(void* hCallback) override;
  void ReadPortStacked(QN_REGISTER_STACK_ENTRY* pEntries, std::uint64_t* pnNumEntries) override;
  void WritePortStacked(QN_REGISTER_STACK_ENTRY* pEntries, std::uint64_t* pnNumEntries) override;
  void FeatureSave(const VexaCPP::qnstring& strFilePath) override;
  void FeatureLoad(const VexaCPP::qnstring& strFilePath, bool bVerify) override;
  void FeatureSaveW(const wchar_t* strFilePath) override;
  void FeatureLoadW(const wchar_t* strFilePath, bool bVerify) override;

  // Removes this control's feature callbacks; afterwards registrations are refused (-6).
  virtual void UnregisterAllFeatureCallback();
  // Throws CInvalidHandleError with the owner's text (and the caller's place) when the owner
  // is closed.
  virtual void CheckIsOpen(const char* szFile, int nLine, const char* szFunction);
  virtual std::string _GetModelName();
  virtual std::string _GetFeatureDescribe();
  // The precondition of the feature-file operations: the owner open, no acquisition running.
  virtual void _CheckCanImportConfig(const char* szFile, int nLine, const char* szFunction);
  // Converts the host's entries to the producer's (addresses, buffers, sizes; no data).
  // std::bad_alloc for a count whose size does not fit.
  virtual std::uint32_t _QNRegStack2PortRegStack(const QN_REGISTER_STACK_ENTRY* pEntries,
                                                 PORT_REGISTER_STACK_ENTRY** ppPortEntries, std::uint64_t nNumEntries);
  virtual void _FreePortRegStack(PORT_REGISTER_STACK_ENTRY** ppPortEntries);

  // The node of that name, never null; CNotImplementedError "The feature %s is not
  // implemented" otherwise. Call inside a counted call.
  GenApi::INode* __GetGenAPINode(const VexaCPP::qnstring& strFeatureName);
  // The public type code of the node; CUnexpectedError "Type is undefined" for other nodes.
  std::uint32_t __GetFeatureType(const VexaCPP::qnstring& strFeatureName);

  const std::string& GetDeviceID() const { return m_strDeviceID; }
  const CQNOwnerTokenPtr& GetOwnerToken() const { return m_pToken; }
  std::uint32_t GetKind() const { return m_nKind; }

 protected:
  struct SPortAccess {
    PORT_HANDLE hPort = nullptr;
    CGenTLLib* pLib = nullptr;
  };
  // The port handle and producer of the module (by kind); no producer without a module.
  virtual SPortAccess _GetPortAccess();
  void __PortCall(bool bWrite, std::uint64_t nAddress, void* pBuffer, std::uint64_t* pnSize, const char* szFunction);
  void __StackedPortCall(bool bWrite, QN_REGISTER_STACK_ENTRY* pEntries, std::uint64_t* pnNumEntries,
                         const char* szFunction);

  // The wrapper that holds feature callbacks: the module's own, whose close drops them
  // before the node map goes; a control without module keeps its own.
  CFeatureControl* _GetCallbackWrapper();
  // Whether the control still takes registrations.
  void _CheckCallbacksOpen(const char* szFile, int nLine, const char* szFunction);

  GenApi::CNodeMapRef* m_pNodeMap;
  CQNOwnerTokenPtr m_pToken;
  std::unique_ptr<CFeatureControl> m_pTLFeatureControl;
  std::map<VexaCPP::qnstring, QNSmartPtr<IBaseFeature>, CQNStringLess> m_mapFeature;
  CCriticalSection m_csFeatureMap;
  std::uint32_t m_nKind = KIND_INTERFACE;
  std::shared_ptr<IDevice> m_objDevicePointer;
  std::shared_ptr<IDataStream> m_objDataStreamPointer;
  std::shared_ptr<CGcObject> m_objModule;
  std::string m_strModelName;
  std::string m_strDeviceID;
  std::mutex m_mtxCallbacks;  // guards the two fields below; never held while GenApi runs
  std::vector<void*> m_vecCallbackHandles;
  bool m_bCallbacksClosed = false;

 private:
  template <class TPublic, class TNode, class TFeature>
  QNSmartPtr<TPublic> __GetFeature(const VexaCPP::qnstring& strFeatureName, std::uint32_t nTypeCode,
                                   const char* szTypeName, const char* szFunction);
  template <class TNode>
  void __GetNodeHandle(const VexaCPP::qnstring& strFeatureName, TNode*& pNode);
  void __GetFeatureNameList(GenApi::ICategory* pCategory, VexaCPP::qnstring_vector& vecFeatureNameList);
  // The guards of the callback operations after the frame's own.
  void __CheckCallbackThread(const char* szFile, int nLine, const char* szFunction, const void* pPointer,
                             const char* szMessage);
  bool __IsModuleOpen();
  void __FeatureSaveW(const std::string& strPath, const char* szFunction);
  void __FeatureLoadW(const std::string& strPath, bool bVerify, const char* szFunction);
  // The frame of the four file operations: initialisation, the path, the file check, the counted call.
  template <class Fn>
  void __RunFileCall(const char* szFile, int nLine, const char* szFunction, const void* pPath, Fn&& fn);
};

// Whether the node lies under the category "EventControl": its changes come from the
// device's remote-event thread. The parents are asked in the engine's order; a parent named
// "Root" answers false for the node whose parent it is, without its other parents. A GenApi
// failure answers false. Each node is expanded at most once per call; pnExpanded receives how
// many were.
bool __IsEventNode(GenApi::INode* pNode);
bool __IsEventNode(GenApi::INode* pNode, std::size_t* pnExpanded);

// Runs the guards of a control method and then fn inside the counted call: initialisation,
// then the owner's open state; the catch ladder turns every failure into CNimbraException.
template <class Fn>
decltype(auto) RunControlCall(CQNFeatureControl& control, const char* szFile, int nLine, const char* szFunction,
                              Fn&& fn) {
  try {
    CQNFactory::GetInstance().__CheckInit(szFile, nLine, szFunction);
    CQNCallScope scope(*control.GetOwnerToken(), szFile, nLine, szFunction);
    control.CheckIsOpen(szFile, nLine, szFunction);
    return std::forward<Fn>(fn)();
  }
  QN_CATCH_PUBLIC
}
#define QN_CONTROL_CALL(szFunction, fn) RunControlCall(*this, QN_SOURCE_FILE, __LINE__, (szFunction), (fn))
