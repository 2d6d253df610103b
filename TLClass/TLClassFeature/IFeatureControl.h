#pragma once
// Typed access by name to the features of one module's node map. See CFeatureControl for the
// implementation and its contract.

#include <cstdint>
#include <string>
#include <vector>

#include "FeatureRecords.h"
#include "IFeatureCallback.h"

class IFeatureControl {
public:
    // One feature-callback registration; its address is the handle handed out.
    class IFeatureCallbackHandle {
    public:
        virtual ~IFeatureCallbackHandle() = default;
    };

    virtual ~IFeatureControl() = default;

    virtual std::string GetNodeDisplayName(const std::string& strName) = 0;
    virtual bool IsNodeExist(const std::string& strName) = 0;
    virtual bool DoIsImplemented(const std::string& strName) = 0;
    virtual bool DoIsReadable(const std::string& strName) = 0;
    virtual bool DoIsWritable(const std::string& strName) = 0;
    virtual FEATURE_INT_RANGE DoGetIntRange(const std::string& strName) = 0;
    virtual int64_t DoGetInt(const std::string& strName) = 0;
    virtual void DoSetInt(const std::string& strName, int64_t nValue) = 0;
    virtual FEATURE_FLOAT_RANGE DoGetFloatRange(const std::string& strName) = 0;
    virtual double DoGetFloat(const std::string& strName) = 0;
    virtual void DoSetFloat(const std::string& strName, double dValue) = 0;
    virtual uint32_t DoGetEnumEntryNums(const std::string& strName) = 0;
    virtual void DoGetEnumDescription(const std::string& strName,
                                      std::vector<FEATURE_ENUM_ENTRY>& vecEntries) = 0;
    virtual int64_t DoGetEnum(const std::string& strName) = 0;
    virtual void DoSetEnum(const std::string& strName, int64_t nValue) = 0;
    virtual int64_t DoGetEnumEntryValue(const std::string& strName, const std::string& strEntryName) = 0;
    virtual bool DoGetBool(const std::string& strName) = 0;
    virtual void DoSetBool(const std::string& strName, bool bValue) = 0;
    virtual int64_t DoGetMaxStringLength(const std::string& strName) = 0;
    virtual std::string DoGetString(const std::string& strName) = 0;
    virtual void DoSetString(const std::string& strName, const std::string& strValue) = 0;
    virtual int64_t DoGetBufferLength(const std::string& strName) = 0;
    virtual void DoGetBuffer(const std::string& strName, int64_t nSize, uint8_t* pBuffer) = 0;
    virtual void DoSetBuffer(const std::string& strName, int64_t nSize, const uint8_t* pBuffer) = 0;
    virtual void DoSendCommand(const std::string& strName) = 0;
    virtual IFeatureCallbackHandle* DoRegisterFeatureCallback(const std::string& strName,
                                                              IFeatureCallback* pCallback) = 0;
    virtual void DoUnregisterFeatureCallback(IFeatureCallbackHandle* pHandle) = 0;
    virtual void DoUnregisterAllFeatureCallback() = 0;
    virtual void DoGetFeatureNameList(std::vector<std::string>& vecNames) = 0;
    virtual bool DoGetFeatureType(const char* szName, uint32_t* pType) = 0;
    virtual uint32_t GetNodeAccessMode(const std::string& strName) = 0;
    virtual uint32_t GetNodeNameSpace(const std::string& strName) = 0;
    virtual uint32_t GetNodeVisibility(const std::string& strName) = 0;
    virtual bool GetNodeStreamable(const std::string& strName) = 0;
    virtual uint32_t GetNodeCachable(const std::string& strName) = 0;
    virtual int64_t GetNodePolling(const std::string& strName) = 0;
};
