#pragma once
// Information records read from the node maps of system and interface modules.
//
// Every value carries its own valid flag: true only when the feature behind it was read
// successfully. A default record holds empty texts, zero numbers and false flags. Records are
// plain values: copying copies every field, flags included. Not thread-safe on their own; each
// module guards the records it keeps.

#include <cstdint>
#include <string>

// Base of the common (transport-independent) records.
struct COMMON_INFO {
    COMMON_INFO() = default;
    COMMON_INFO(const COMMON_INFO&) = default;
    COMMON_INFO& operator=(const COMMON_INFO&) = default;
    virtual ~COMMON_INFO() = default;
};

// Read from an interface's own node map.
struct COMMON_INTERFACE_INFO : COMMON_INFO {
    std::string strDescription;  // "InterfaceDescription"
    bool bDescriptionValid = false;
};

// Read from an interface's node map, one per "DeviceSelector" value.
struct COMMON_DEVICE_INFO : COMMON_INFO {
    std::string strSerialNumber;  // "DeviceSerialNumber"
    std::string strVersion;       // "DeviceVersion"
    std::string strUserID;        // "DeviceUserID"
    bool bSerialNumberValid = false;
    bool bVersionValid = false;
    bool bUserIDValid = false;
};

// Base of the transport-specific records; users find the concrete record by dynamic_cast.
struct SPECIAL_INFO {
    SPECIAL_INFO() = default;
    SPECIAL_INFO(const SPECIAL_INFO&) = default;
    SPECIAL_INFO& operator=(const SPECIAL_INFO&) = default;
    virtual ~SPECIAL_INFO() = default;
};

// Read from a GigE Vision system module's node map.
struct GEV_TL_INFO : SPECIAL_INFO {
    int64_t nVersionMajor = 0;  // "GevVersionMajor"
    int64_t nVersionMinor = 0;  // "GevVersionMinor"
    bool bVersionMajorValid = false;
    bool bVersionMinorValid = false;
};

// A GigE Vision network interface. Addresses are the features' values as they come (IPv4 with
// the first dotted part in the most significant byte, MAC in the low 48 bits). Read from the
// interface's own node map, or from the system node map per "InterfaceSelector" value, where
// only the four addresses are available (the other flags stay false).
struct GEV_IF_INFO : SPECIAL_INFO {
    int64_t nMACAddress = 0;      // "GevInterfaceMACAddress"
    int64_t nIPAddress = 0;       // "GevInterfaceSubnetIPAddress" / "GevInterfaceDefaultIPAddress"
    int64_t nSubnetMask = 0;      // "GevInterfaceSubnetMask" / "GevInterfaceDefaultSubnetMask"
    int64_t nGateway = 0;         // "GevInterfaceGateway" / "GevInterfaceDefaultGateway"
    int64_t nInitFlag = 0;        // "InitFlag", all 64 bits
    std::string strModelName;     // "ModelName"
    std::string strVendorName;    // "VendorName"
    std::string strSerialNumber;  // "SerialNumber"
    bool bMACAddressValid = false;
    bool bIPAddressValid = false;
    bool bSubnetMaskValid = false;
    bool bGatewayValid = false;
    bool bInitFlagValid = false;
    bool bModelNameValid = false;
    bool bVendorNameValid = false;
    bool bSerialNumberValid = false;
};

// A GigE Vision device, read from its interface's node map per "DeviceSelector" value.
struct GEV_DEV_INFO : SPECIAL_INFO {
    int64_t nIPAddress = 0;   // "GevDeviceIPAddress"
    int64_t nSubnetMask = 0;  // "GevDeviceSubnetMask"
    int64_t nMACAddress = 0;  // "GevDeviceMACAddress"
    int64_t nGateway = 0;     // "GevDeviceGateway"
    bool bIPAddressValid = false;
    bool bSubnetMaskValid = false;
    bool bMACAddressValid = false;
    bool bGatewayValid = false;
};

// A CoaXPress interface (frame grabber), read from the interface's own node map.
struct CXP_IF_INFO : SPECIAL_INFO {
    std::string strModelName;     // "ModelName"
    std::string strVendorName;    // "VendorName"
    std::string strSerialNumber;  // "SerialNumber"
    int32_t nInitFlag = 0;        // "InitFlag", low 32 bits
    bool bModelNameValid = false;
    bool bVendorNameValid = false;
    bool bSerialNumberValid = false;
    bool bInitFlagValid = false;
};
