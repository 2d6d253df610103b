#include "InfoRecordReader.h"

#include <GenICam/GCException.h>

#include <algorithm>
#include <exception>

#include "GenTLInfoModuleID.h"

namespace {

// Runs one guarded read: on success stores the value and sets the flag; on any failure of
// the library's, the standard or the engine's kind clears the flag and keeps the value.
template <class T, class Read>
void ReadValue(T& value, bool& bValid, Read&& read) {
    try {
        value = static_cast<T>(read());
        bValid = true;
    } catch (const std::exception&) {
        bValid = false;
    } catch (const GenICam::GenericException&) {
        bValid = false;
    }
}

template <class T>
void ReadInt(IFeatureControl& fc, const char* szName, T& value, bool& bValid) {
    ReadValue(value, bValid, [&] { return fc.DoGetInt(szName); });
}

void ReadString(IFeatureControl& fc, const char* szName, std::string& strValue, bool& bValid) {
    ReadValue(strValue, bValid, [&] { return fc.DoGetString(szName); });
}

// The selector loop shared by every list reader.
template <class Record, class ReadElement>
std::vector<Record> ReadList(IFeatureControl& fc, const char* szSelector, ReadElement&& readElement) {
    std::vector<Record> vecRecords;
    try {
        // The selector's maximum comes from the node map: bounded like the producer's counts.
        const uint32_t nCount = std::min(GetSelectorCount(fc, szSelector), GENTL_MAX_MODULE_COUNT);
        for (uint32_t i = 0; i < nCount; ++i) {
            fc.DoSetInt(szSelector, static_cast<int64_t>(i));
            vecRecords.push_back(readElement(fc));
        }
    } catch (const std::exception&) {
    } catch (const GenICam::GenericException&) {
    }
    return vecRecords;
}

COMMON_DEVICE_INFO ReadCommonDeviceInfo(IFeatureControl& fc) {
    COMMON_DEVICE_INFO stInfo;
    ReadString(fc, "DeviceVersion", stInfo.strVersion, stInfo.bVersionValid);
    ReadString(fc, "DeviceSerialNumber", stInfo.strSerialNumber, stInfo.bSerialNumberValid);
    ReadString(fc, "DeviceUserID", stInfo.strUserID, stInfo.bUserIDValid);
    return stInfo;
}

GEV_DEV_INFO ReadGevDeviceInfo(IFeatureControl& fc) {
    GEV_DEV_INFO stInfo;
    ReadInt(fc, "GevDeviceGateway", stInfo.nGateway, stInfo.bGatewayValid);
    ReadInt(fc, "GevDeviceIPAddress", stInfo.nIPAddress, stInfo.bIPAddressValid);
    ReadInt(fc, "GevDeviceMACAddress", stInfo.nMACAddress, stInfo.bMACAddressValid);
    ReadInt(fc, "GevDeviceSubnetMask", stInfo.nSubnetMask, stInfo.bSubnetMaskValid);
    return stInfo;
}

GEV_IF_INFO ReadGevInterfaceDefaults(IFeatureControl& fc) {
    GEV_IF_INFO stInfo;
    ReadInt(fc, "GevInterfaceDefaultGateway", stInfo.nGateway, stInfo.bGatewayValid);
    ReadInt(fc, "GevInterfaceDefaultIPAddress", stInfo.nIPAddress, stInfo.bIPAddressValid);
    ReadInt(fc, "GevInterfaceDefaultSubnetMask", stInfo.nSubnetMask, stInfo.bSubnetMaskValid);
    ReadInt(fc, "GevInterfaceMACAddress", stInfo.nMACAddress, stInfo.bMACAddressValid);
    return stInfo;
}

}  // namespace

uint32_t GetSelectorCount(IFeatureControl& featureControl, const std::string& strSelector) {
    const FEATURE_INT_RANGE stRange = featureControl.DoGetIntRange(strSelector);
    return static_cast<uint32_t>(stRange.nMax) + 1u;
}

COMMON_INTERFACE_INFO ReadCommonInterfaceInfo(IFeatureControl& featureControl) {
    COMMON_INTERFACE_INFO stInfo;
    ReadString(featureControl, "InterfaceDescription", stInfo.strDescription, stInfo.bDescriptionValid);
    return stInfo;
}

GEV_IF_INFO ReadGevInterfaceInfo(IFeatureControl& featureControl) {
    IFeatureControl& fc = featureControl;
    GEV_IF_INFO stInfo;
    ReadInt(fc, "GevInterfaceGateway", stInfo.nGateway, stInfo.bGatewayValid);
    ReadInt(fc, "GevInterfaceSubnetIPAddress", stInfo.nIPAddress, stInfo.bIPAddressValid);
    ReadInt(fc, "GevInterfaceMACAddress", stInfo.nMACAddress, stInfo.bMACAddressValid);
    ReadInt(fc, "GevInterfaceSubnetMask", stInfo.nSubnetMask, stInfo.bSubnetMaskValid);
    ReadInt(fc, "InitFlag", stInfo.nInitFlag, stInfo.bInitFlagValid);
    ReadString(fc, "ModelName", stInfo.strModelName, stInfo.bModelNameValid);
    ReadString(fc, "VendorName", stInfo.strVendorName, stInfo.bVendorNameValid);
    ReadString(fc, "SerialNumber", stInfo.strSerialNumber, stInfo.bSerialNumberValid);
    return stInfo;
}

CXP_IF_INFO ReadCxpInterfaceInfo(IFeatureControl& featureControl) {
    IFeatureControl& fc = featureControl;
    CXP_IF_INFO stInfo;
    ReadInt(fc, "InitFlag", stInfo.nInitFlag, stInfo.bInitFlagValid);  // low 32 bits
    ReadString(fc, "ModelName", stInfo.strModelName, stInfo.bModelNameValid);
    ReadString(fc, "SerialNumber", stInfo.strSerialNumber, stInfo.bSerialNumberValid);
    ReadString(fc, "VendorName", stInfo.strVendorName, stInfo.bVendorNameValid);
    return stInfo;
}

GEV_TL_INFO ReadGevTLInfo(IFeatureControl& featureControl) {
    GEV_TL_INFO stInfo;
    ReadInt(featureControl, "GevVersionMajor", stInfo.nVersionMajor, stInfo.bVersionMajorValid);
    ReadInt(featureControl, "GevVersionMinor", stInfo.nVersionMinor, stInfo.bVersionMinorValid);
    return stInfo;
}

std::vector<COMMON_DEVICE_INFO> ReadCommonDeviceInfoList(IFeatureControl& featureControl) {
    return ReadList<COMMON_DEVICE_INFO>(featureControl, "DeviceSelector", ReadCommonDeviceInfo);
}

std::vector<GEV_DEV_INFO> ReadGevDeviceInfoList(IFeatureControl& featureControl) {
    return ReadList<GEV_DEV_INFO>(featureControl, "DeviceSelector", ReadGevDeviceInfo);
}

std::vector<GEV_IF_INFO> ReadGevInterfaceInfoList(IFeatureControl& featureControl) {
    return ReadList<GEV_IF_INFO>(featureControl, "InterfaceSelector", ReadGevInterfaceDefaults);
}

std::vector<CXP_IF_INFO> ReadCxpInterfaceInfoList(IFeatureControl& featureControl) {
    return ReadList<CXP_IF_INFO>(featureControl, "InterfaceSelector",
                                 [](IFeatureControl&) { return CXP_IF_INFO(); });
}
