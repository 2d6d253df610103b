#include "GcObject.h"

#include <algorithm>

#include "GenTLLib.h"

CGcObject::CGcObject(CGenTLLib* pLib)
    : m_pLibKeeper(pLib != nullptr ? pLib->weak_from_this().lock() : nullptr), m_pLib(pLib), m_xmlAnalyzer(pLib) {}

CGcObject::~CGcObject() {
  ClearChildren();
  m_pFeatureControl.reset();
}

void CGcObject::AddChild(const std::shared_ptr<CGcObject>& pChild) {
  CScopedLock lock(m_csChildren);
  m_vecChildren.push_back(pChild);
}

std::shared_ptr<CGcObject> CGcObject::FindChild(const CGcObject* pChild) {
  CScopedLock lock(m_csChildren);
  for (const auto& p : m_vecChildren) {
    if (p.get() == pChild) return p;
  }
  return {};
}

void CGcObject::RemoveChild(const std::shared_ptr<CGcObject>& pChild) {
  CScopedLock lock(m_csChildren);
  m_vecChildren.erase(std::remove_if(m_vecChildren.begin(), m_vecChildren.end(),
                                     [&](const std::shared_ptr<CGcObject>& p) { return p.get() == pChild.get(); }),
                      m_vecChildren.end());
}

void CGcObject::ClearChildren() {
  // Children are released outside the lock: a child's destructor may reach back to its parent.
  std::vector<std::shared_ptr<CGcObject>> vecOld;
  {
    CScopedLock lock(m_csChildren);
    vecOld.swap(m_vecChildren);
  }
}

void CGcObject::_SetFeatureControl(std::unique_ptr<CFeatureControl> pFeatureControl) {
  if (pFeatureControl.get() != m_pFeatureControl.get()) m_pFeatureControl = std::move(pFeatureControl);
}

void CGcObject::_ReleaseDescription() {
  m_pFeatureControl.reset();
  m_xmlAnalyzer.ReleaseNodeMap();
}
