#pragma once
// Base of the GenTL module objects (system, interface, device, data stream).
//
// Ownership: modules live in shared pointers. A child holds its parent strongly; the parent
// holds its children in a list that its close clears, which breaks the cycle. The feature
// control is owned by the module; the producer is not (the registry keeps it alive).
// Thread-safety: the child list is guarded by the module's own lock, held only for the list
// operation itself (no producer call under it). The analyzer and the feature control are
// written only by the module's open and close, which the owning classes serialise.
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <GenICam/GCException.h>

#include "DebugTrace.h"
#include "FeatureControl.h"
#include "Helper.h"
#include "QnException.h"
#include "XMLAnalyzer.h"

class CGenTLLib;

// Forbids copying of the classes derived from it.
class CUnCopyable {
 protected:
  CUnCopyable() = default;
  ~CUnCopyable() = default;

 public:
  CUnCopyable(const CUnCopyable&) = delete;
  CUnCopyable& operator=(const CUnCopyable&) = delete;
};

class CGcObject : private CUnCopyable {
 public:
  explicit CGcObject(CGenTLLib* pLib);
  virtual ~CGcObject();

  void AddChild(const std::shared_ptr<CGcObject>& pChild);
  // The first child that is this object, or empty.
  std::shared_ptr<CGcObject> FindChild(const CGcObject* pChild);
  // Removes every entry of that object; the order of the others is kept.
  void RemoveChild(const std::shared_ptr<CGcObject>& pChild);
  void ClearChildren();
  // The children that are a T, in child order; any other child is left out with a trace line.
  // Never throws for a child.
  template <class T>
  std::vector<std::shared_ptr<T>> _GetGcObjectList();

  // The module's node-map wrapper; null while the module is closed. Not owned by the caller;
  // valid until the module closes.
  CFeatureControl* GetFeatureControl() const { return m_pFeatureControl.get(); }
  CGenTLLib* GetProducer() const { return m_pLib; }
  // The node-map reference that the wrapper wraps; null while the module is closed.
  GenApi::CNodeMapRef* GetNodeMap() const { return m_xmlAnalyzer.GetNodeMap(); }

 protected:
  // Installs a new wrapper; a previous, different one is deleted.
  void _SetFeatureControl(std::unique_ptr<CFeatureControl> pFeatureControl);
  // Deletes the wrapper and releases node map, port and description text.
  void _ReleaseDescription();

  // Keeps the producer loaded while this module lives (empty for a producer that is not held
  // in a shared pointer); first, so that it goes last.
  const std::shared_ptr<CGenTLLib> m_pLibKeeper;
  CGenTLLib* const m_pLib;
  CXMLAnalyzer m_xmlAnalyzer;
  std::unique_ptr<CFeatureControl> m_pFeatureControl;
  CCriticalSection m_csChildren;
  std::vector<std::shared_ptr<CGcObject>> m_vecChildren;
};

template <class T>
std::vector<std::shared_ptr<T>> CGcObject::_GetGcObjectList() {
  std::vector<std::shared_ptr<T>> vecList;
  CScopedLock lock(m_csChildren);
  try {
    for (const auto& pChild : m_vecChildren) {
      auto pTyped = std::dynamic_pointer_cast<T>(pChild);
      if (pTyped) {
        vecList.push_back(std::move(pTyped));
      } else {
        QN_TRACE("Invalid CGcObject type", "CGcObject::_GetGcObjectList");
      }
    }
  } catch (const std::exception& e) {
    CDebugTrace::GetInstance()->Write(e.what());
  } catch (const GenICam::GenericException& e) {
    CDebugTrace::GetInstance()->Write(e.what());
  }
  return vecList;
}
