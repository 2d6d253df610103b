// The feature control's listing and node queries.
#include "Log.h"
#include "QNFeatureControl.h"

namespace {

// Lists the accepted levels instead of excluding one, so Invisible and any other value count as
// hidden.
bool IsVisible(GenApi::EVisibility eVisibility) {
  return eVisibility == GenApi::Beginner || eVisibility == GenApi::Expert || eVisibility == GenApi::Guru;
}

}  // namespace

// Names are appended and the vector is not cleared first, so earlier entries stay, and names
// collected before a failure remain in it.
void CQNFeatureControl::GetFeatureNameList(VexaCPP::qnstring_vector& vecFeatureNameList) {
  QN_CONTROL_CALL("CQNFeatureControl::GetFeatureNameList", [&] {
    // A "Root" that is no category is treated as no root at all.
    auto* pRoot = dynamic_cast<GenApi::ICategory*>(m_pNodeMap->_GetNode("Root"));
    if (pRoot == nullptr) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[Root Node can't be found]");
      QN_THROW(CUnexpectedError, "Root Node can't be found", "CQNFeatureControl::GetFeatureNameList");
    }
    __GetFeatureNameList(pRoot, vecFeatureNameList);
  });
}

// Walks depth-first in the order GenApi returns the features. A root holding category A with X and
// Y, followed by feature Z, yields X, Y, Z; the name A itself is not added. A feature listed under
// two visited categories appears twice.
void CQNFeatureControl::__GetFeatureNameList(GenApi::ICategory* pCategory,
                                             VexaCPP::qnstring_vector& vecFeatureNameList) {
  GenApi::FeatureList_t lstFeatures;
  pCategory->GetFeatures(lstFeatures);
  for (GenApi::IValue* pValue : lstFeatures) {
    GenApi::INode* pNode = pValue != nullptr ? pValue->GetNode() : nullptr;
    if (pNode == nullptr) {
      QN_LOG_ERROR(m_strDeviceID.c_str(), "[NULL pointer dereferenced]");
      QN_THROW(CUnexpectedError, "NULL pointer dereferenced", "CQNFeatureControl::__GetFeatureNameList");
    }
    // Comes before the type switch and so applies to categories too: a hidden category drops its
    // whole subtree, even features that are visible themselves.
    if (!IsVisible(pNode->GetVisibility())) continue;
    switch (pNode->GetPrincipalInterfaceType()) {
      case GenApi::intfIInteger:
      case GenApi::intfIBoolean:
      case GenApi::intfICommand:
      case GenApi::intfIFloat:
      case GenApi::intfIString:
      case GenApi::intfIRegister:
      case GenApi::intfIEnumeration:
        // Passing false asks for the plain name without its namespace prefix.
        vecFeatureNameList.push_back(VexaCPP::qnstring(pNode->GetName(false).c_str()));
        break;
      case GenApi::intfICategory:
        if (auto* pChild = dynamic_cast<GenApi::ICategory*>(pNode)) __GetFeatureNameList(pChild, vecFeatureNameList);
        break;
      // Ports, enumeration entries and other kinds are left out. The seven types accepted above
      // are the same ones __GetFeatureType has codes for, so a change to one switch needs the
      // other.
      default:
        break;
    }
  }
}

// Reads the node map without a guard of its own, so it has to be called inside a counted call, as
// GetFeatureType does.
std::uint32_t CQNFeatureControl::__GetFeatureType(const VexaCPP::qnstring& strFeatureName) {
  switch (__GetGenAPINode(strFeatureName)->GetPrincipalInterfaceType()) {
    case GenApi::intfIInteger:
      return QN_FEATURE_TYPE_INT;
    case GenApi::intfIFloat:
      return QN_FEATURE_TYPE_FLOAT;
    case GenApi::intfIEnumeration:
      return QN_FEATURE_TYPE_ENUM;
    case GenApi::intfIBoolean:
      return QN_FEATURE_TYPE_BOOL;
    case GenApi::intfIString:
      return QN_FEATURE_TYPE_STRING;
    case GenApi::intfIRegister:
      return QN_FEATURE_TYPE_REGISTER;
    case GenApi::intfICommand:
      return QN_FEATURE_TYPE_COMMAND;
    default:
      break;
  }
  // Reached by nodes that exist but carry no value type, for example a category such as "Root".
  QN_LOG_ERROR(m_strDeviceID.c_str(), "[Type is undefined]");
  QN_THROW(CUnexpectedError, "Type is undefined", "CQNFeatureControl::__GetFeatureType");
}

std::uint32_t CQNFeatureControl::GetFeatureType(const VexaCPP::qnstring& strFeatureName) {
  return QN_CONTROL_CALL("CQNFeatureControl::GetFeatureType", [&] { return __GetFeatureType(strFeatureName); });
}

// Looks the node up directly instead of through __GetGenAPINode, so an unknown name answers false
// rather than throwing. A node that is implemented but currently not available (NA) still answers
// true.
bool CQNFeatureControl::IsImplemented(const VexaCPP::qnstring& strFeatureName) {
  return QN_CONTROL_CALL("CQNFeatureControl::IsImplemented", [&] {
    GenApi::INode* pNode = m_pNodeMap->_GetNode(GenApi::gcstring(strFeatureName.c_str()));
    return pNode != nullptr && pNode->GetAccessMode() != GenApi::NI;
  });
}

// An unknown name throws here, unlike in IsImplemented. WO, NA and NI all answer false.
bool CQNFeatureControl::IsReadable(const VexaCPP::qnstring& strFeatureName) {
  return QN_CONTROL_CALL("CQNFeatureControl::IsReadable", [&] {
    const GenApi::EAccessMode eMode = __GetGenAPINode(strFeatureName)->GetAccessMode();
    return eMode == GenApi::RO || eMode == GenApi::RW;
  });
}

// The access mode is asked afresh on each call, so the answer can change with the module's state.
// RO, NA and NI answer false.
bool CQNFeatureControl::IsWritable(const VexaCPP::qnstring& strFeatureName) {
  return QN_CONTROL_CALL("CQNFeatureControl::IsWritable", [&] {
    const GenApi::EAccessMode eMode = __GetGenAPINode(strFeatureName)->GetAccessMode();
    return eMode == GenApi::WO || eMode == GenApi::RW;
  });
}
