#pragma once
// CFeatureControl: the node-map wrapper of one GenTL module (system, interface, local device,
// remote device or data stream). Every feature access inside the library goes by name
// through it.
//
// Ownership: the node-map reference is not owned and must outlive every call on the wrapper.
// The wrapper owns its callback registrations and removes what is left of them when it is
// destroyed, so a wrapper that still holds registrations must go before its node map
// (unregister all first when the order cannot be kept).
//
// Errors (internal exceptions only, never the public one):
//  - a missing feature, or one whose access mode is NI: CNotImplementedError
//    "The feature \"<name>\" is not implemented";
//  - a feature of another kind than the operation needs: CUnexpectedError "Dynamic_cast failed";
//  - GenApi refusals, with GenApi's description: access -> CInvalidAccessError; for writes
//    also invalid argument -> CInvalidParameterError and out of range -> COutOfRangeError;
//    anything else -> CUnexpectedError (-1);
//  - exceptions that a port throws through GenApi pass unchanged.
//  A reference that holds no node map lets GenApi's own AccessException out of every lookup.
// Reads use the cache (no Verify, no IgnoreCache); writes verify; nothing is read back after
// a write. Each successful value operation writes one INFO line carrying the device ID.
//
// Threads: value operations may be called from any thread; GenApi's node-map lock serialises
// node access. The callback list has its own small lock, never held while GenApi runs, so
// registrations may come from several threads and from inside a feature callback.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <GenApi/GenApi.h>

#include "IFeatureControl.h"

class CFeatureControl : public IFeatureControl {
public:
    // One registration: the GenApi handle, the clone and the feature name. The clone is
    // shared with the GenApi callback object and each call in progress, so unregistering
    // from inside the callback itself leaves the running call its object.
    class CFeatureCallbackHandle : public IFeatureCallbackHandle {
    public:
        CFeatureCallbackHandle(GenApi::CallbackHandleType hGenApi, std::shared_ptr<IFeatureCallback> pCallback,
                               const std::string& strName)
            : m_hGenApi(hGenApi), m_pCallback(std::move(pCallback)), m_strFeatureName(strName) {}
        GenApi::CallbackHandleType m_hGenApi;
        std::shared_ptr<IFeatureCallback> m_pCallback;
        std::string m_strFeatureName;
    };

    CFeatureControl(GenApi::CNodeMapRef* pNodeMap, const std::string& strDeviceID);
    ~CFeatureControl() override;
    CFeatureControl(const CFeatureControl&) = delete;
    CFeatureControl& operator=(const CFeatureControl&) = delete;

    // Presence and access. IsNodeExist and DoIsImplemented give false for a missing node;
    // GetNodeAccessMode gives 0 (NI) for it; the others throw CNotImplementedError.
    std::string GetNodeDisplayName(const std::string& strName) override;
    bool IsNodeExist(const std::string& strName) override;
    bool DoIsImplemented(const std::string& strName) override;
    bool DoIsReadable(const std::string& strName) override;
    bool DoIsWritable(const std::string& strName) override;
    uint32_t GetNodeAccessMode(const std::string& strName) override;  // GenApi EAccessMode

    // Integers, floats and booleans.
    FEATURE_INT_RANGE DoGetIntRange(const std::string& strName) override;
    int64_t DoGetInt(const std::string& strName) override;
    void DoSetInt(const std::string& strName, int64_t nValue) override;
    // Increment 0.0 and bIncIsValid 0 when the feature has none.
    FEATURE_FLOAT_RANGE DoGetFloatRange(const std::string& strName) override;
    double DoGetFloat(const std::string& strName) override;
    void DoSetFloat(const std::string& strName, double dValue) override;
    bool DoGetBool(const std::string& strName) override;
    void DoSetBool(const std::string& strName, bool bValue) override;

    // Enumerations. Count and description cover the entries that are neither NI nor NA, in
    // file order; the description is appended to vecEntries (not cleared first). An entry
    // name the enumeration lacks is CInvalidParameterError naming both.
    uint32_t DoGetEnumEntryNums(const std::string& strName) override;
    void DoGetEnumDescription(const std::string& strName,
                              std::vector<FEATURE_ENUM_ENTRY>& vecEntries) override;
    int64_t DoGetEnum(const std::string& strName) override;
    void DoSetEnum(const std::string& strName, int64_t nValue) override;
    int64_t DoGetEnumEntryValue(const std::string& strName, const std::string& strEntryName) override;

    // Strings.
    int64_t DoGetMaxStringLength(const std::string& strName) override;
    std::string DoGetString(const std::string& strName) override;
    void DoSetString(const std::string& strName, const std::string& strValue) override;

    // Registers. A null buffer is CInvalidParameterError "pBuffer can't be NULL" before the
    // name is looked at; DoGetBuffer reads exactly the register's length and refuses a
    // smaller nSize with CNeedMoreBufferError "Need more buffer".
    int64_t DoGetBufferLength(const std::string& strName) override;
    void DoGetBuffer(const std::string& strName, int64_t nSize, uint8_t* pBuffer) override;
    void DoSetBuffer(const std::string& strName, int64_t nSize, const uint8_t* pBuffer) override;

    // Executes the command; does not wait for completion.
    void DoSendCommand(const std::string& strName) override;

    // GenApi's principal interface type (EInterfaceType) of the feature; true. Throws
    // CUnexpectedError "Root Node not found" on a node map without "Root".
    bool DoGetFeatureType(const char* szName, uint32_t* pType) override;

    // Feature callbacks. Registration keeps a clone of pCallback (the caller keeps its own
    // object) and returns the handle, valid until it is unregistered; a missing feature
    // throws CNotImplementedError and a null callback CInvalidParameterError, registering
    // nothing. Unregistering a handle this wrapper does not hold is ignored. Unregistering
    // all removes the last registration first; a failure stops it, is traced and not thrown.
    // A callback may unregister itself or all: its clone is deleted once its call returned.
    IFeatureCallbackHandle* DoRegisterFeatureCallback(const std::string& strName,
                                                      IFeatureCallback* pCallback) override;
    void DoUnregisterFeatureCallback(IFeatureCallbackHandle* pHandle) override;
    void DoUnregisterAllFeatureCallback() override;

    // Appends the names of the visible features below "Root", depth first in file order
    // (invisible categories are not walked). CUnexpectedError "Root Node not found" without
    // a root category.
    void DoGetFeatureNameList(std::vector<std::string>& vecNames) override;

    // Node properties as GenApi numbers them; a missing feature throws CNotImplementedError,
    // GenApi's own exceptions pass unconverted. The polling time is that of the feature's
    // only terminal node, -1 when it has none or several.
    uint32_t GetNodeNameSpace(const std::string& strName) override;
    uint32_t GetNodeVisibility(const std::string& strName) override;
    bool GetNodeStreamable(const std::string& strName) override;
    uint32_t GetNodeCachable(const std::string& strName) override;
    int64_t GetNodePolling(const std::string& strName) override;

private:
    GenApi::INode* __GetGenAPINode(const std::string& strName);
    // The implemented feature as interface T; see the error list above.
    template <class T>
    void __GetNodeHandle(const std::string& strName, T*& pResult);
    void __GetPrincipalInterfaceType(const std::string& strName, uint32_t* pType);
    void __CollectFeatureNames(GenApi::ICategory* pCategory, std::vector<std::string>& vecNames);
    // Takes the handle out of the list; false when it is not there.
    bool __TakeHandle(IFeatureCallbackHandle* pHandle);

    GenApi::CNodeMapRef* m_pNodeMap;
    std::vector<IFeatureCallbackHandle*> m_vecCallbackHandles;
    std::mutex m_mtxCallbackHandles;
    std::string m_strDeviceID;
};
