// Feature-change callbacks of CFeatureControl.
//
// The handle list is guarded by its own mutex, which is never held while GenApi runs: GenApi
// fires callbacks under its node-map lock, and a callback may itself unregister, so holding
// our lock across Deregister would order the two locks both ways.
#include <algorithm>
#include <memory>

#include "DebugTrace.h"
#include "FeatureControl.h"
#include "QnException.h"

using namespace GenApi;

namespace {

using CallbackHandle = CFeatureControl::CFeatureCallbackHandle;

// Ends a registration that is no longer in the list: GenApi first (it deletes its own
// callback object, or marks it when it is firing), then the handle with its share of the clone.
void Release(CFeatureControl::IFeatureCallbackHandle* pHandle) {
    std::unique_ptr<CallbackHandle> pOwned(static_cast<CallbackHandle*>(pHandle));
    Deregister(pOwned->m_hGenApi);
}

// Calls the clone through a share of its own, so that the clone outlives a call that
// unregisters it, however soon GenApi deletes this functor.
struct CCloneCall {
    std::shared_ptr<IFeatureCallback> pClone;
    void operator()(INode* pNode) const {
        const std::shared_ptr<IFeatureCallback> pKeep = pClone;
        pKeep->DoOnFeatureCallback(pNode);
    }
};

}  // namespace

CFeatureControl::IFeatureCallbackHandle* CFeatureControl::DoRegisterFeatureCallback(
    const std::string& strName, IFeatureCallback* pCallback) {
    if (pCallback == nullptr)
        QN_THROW(CInvalidParameterError, "NULL Pointer", "CFeatureControl::DoRegisterFeatureCallback");
    std::shared_ptr<IFeatureCallback> pClone(pCallback->Clone());
    INode* pNode = __GetGenAPINode(strName);
    std::unique_ptr<CNodeCallback> pGenApiCallback(make_NodeCallback(pNode, CCloneCall{pClone}, cbPostInsideLock));
    const CallbackHandleType hGenApi = pNode->RegisterCallback(pGenApiCallback.get());
    pGenApiCallback.release();  // GenApi owns it now
    std::unique_ptr<CallbackHandle> pHandle;
    try {
        pHandle = std::make_unique<CallbackHandle>(hGenApi, std::move(pClone), strName);
        std::lock_guard<std::mutex> lock(m_mtxCallbackHandles);
        m_vecCallbackHandles.push_back(pHandle.get());
    } catch (...) {
        Deregister(hGenApi);
        throw;
    }
    return pHandle.release();
}

bool CFeatureControl::__TakeHandle(IFeatureCallbackHandle* pHandle) {
    std::lock_guard<std::mutex> lock(m_mtxCallbackHandles);
    auto itEnd = std::remove(m_vecCallbackHandles.begin(), m_vecCallbackHandles.end(), pHandle);
    if (itEnd == m_vecCallbackHandles.end()) return false;
    m_vecCallbackHandles.erase(itEnd, m_vecCallbackHandles.end());
    return true;
}

void CFeatureControl::DoUnregisterFeatureCallback(IFeatureCallbackHandle* pHandle) {
    if (pHandle != nullptr && __TakeHandle(pHandle)) Release(pHandle);
}

void CFeatureControl::DoUnregisterAllFeatureCallback() {
    try {
        for (;;) {
            IFeatureCallbackHandle* pHandle = nullptr;
            {
                std::lock_guard<std::mutex> lock(m_mtxCallbackHandles);
                if (m_vecCallbackHandles.empty()) return;
                pHandle = m_vecCallbackHandles.back();
            }
            if (__TakeHandle(pHandle)) Release(pHandle);
        }
    } catch (const std::exception& e) {
        CDebugTrace::GetInstance()->Write(e.what());
    } catch (const GenICam::GenericException& e) {
        CDebugTrace::GetInstance()->Write(e.what());
    }
}
