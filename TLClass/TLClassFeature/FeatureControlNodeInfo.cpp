// Feature-name list and node properties of CFeatureControl.
#include "FeatureControl.h"
#include "Log.h"
#include "QnException.h"

using namespace GenApi;

void CFeatureControl::DoGetFeatureNameList(std::vector<std::string>& vecNames) {
    INode* pRoot = m_pNodeMap->_GetNode("Root");
    if (pRoot == nullptr)
        QN_THROW(CUnexpectedError, "Root Node not found", "CFeatureControl::DoGetFeatureNameList");
    auto* pCategory = dynamic_cast<ICategory*>(pRoot);
    if (pCategory == nullptr)
        QN_THROW(CUnexpectedError, "Dynamic_cast failed", "CFeatureControl::DoGetFeatureNameList");
    __CollectFeatureNames(pCategory, vecNames);
}

void CFeatureControl::__CollectFeatureNames(ICategory* pCategory, std::vector<std::string>& vecNames) {
    FeatureList_t lstFeatures;
    pCategory->GetFeatures(lstFeatures);
    for (IValue* pValue : lstFeatures) {
        INode* pNode = pValue->GetNode();
        if (static_cast<uint32_t>(pNode->GetVisibility()) > static_cast<uint32_t>(Guru)) continue;
        const EInterfaceType eType = pNode->GetPrincipalInterfaceType();
        if (eType == intfICategory) {
            if (auto* pChild = dynamic_cast<ICategory*>(pNode))
                __CollectFeatureNames(pChild, vecNames);
        } else if ((eType >= intfIInteger && eType <= intfIRegister) || eType == intfIEnumeration) {
            vecNames.push_back(pNode->GetName(false));
        }
    }
}

uint32_t CFeatureControl::GetNodeNameSpace(const std::string& strName) {
    const auto nValue = static_cast<uint32_t>(__GetGenAPINode(strName)->GetNameSpace());
    QN_LOG_INFO(m_strDeviceID.c_str(), "[GetNodeNameSpace success! Feature name: %s, NameSpace: %d]",
                strName.c_str(), static_cast<int>(nValue));
    return nValue;
}

uint32_t CFeatureControl::GetNodeVisibility(const std::string& strName) {
    const auto nValue = static_cast<uint32_t>(__GetGenAPINode(strName)->GetVisibility());
    QN_LOG_INFO(m_strDeviceID.c_str(), "[GetNodeVisibility success! Feature name: %s, Visibility: %d]",
                strName.c_str(), static_cast<int>(nValue));
    return nValue;
}

bool CFeatureControl::GetNodeStreamable(const std::string& strName) {
    const bool bValue = __GetGenAPINode(strName)->IsStreamable();
    QN_LOG_INFO(m_strDeviceID.c_str(), "[GetNodeStreamable success! Feature name: %s, Streamable: %d]",
                strName.c_str(), bValue);
    return bValue;
}

uint32_t CFeatureControl::GetNodeCachable(const std::string& strName) {
    const auto nValue = static_cast<uint32_t>(__GetGenAPINode(strName)->GetCachingMode());
    QN_LOG_INFO(m_strDeviceID.c_str(), "[GetNodeCachable success! Feature name: %s, CachingMode: %d]",
                strName.c_str(), static_cast<int>(nValue));
    return nValue;
}

int64_t CFeatureControl::GetNodePolling(const std::string& strName) {
    NodeList_t lstTerminals;
    __GetGenAPINode(strName)->GetChildren(lstTerminals, ctTerminalNodes);
    int64_t nPolling = -1;
    if (lstTerminals.size() == 1)
        nPolling = __GetGenAPINode(lstTerminals.front()->GetName())->GetPollingTime();
    QN_LOG_INFO(m_strDeviceID.c_str(), "[GetNodePolling success! Feature name: %s, PollingTime: %ld]",
                strName.c_str(), static_cast<long>(static_cast<int32_t>(nPolling)));
    return nPolling;
}
