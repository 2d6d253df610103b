#pragma once
// Three node maps of a test device (remote, local, stream) on memory ports, with valid
// starting values, and small value helpers.
#include <istream>
#include <sstream>
#include <string>

#include "../featurecontrol/MemoryNodeMap.h"
#include "FeatureFile.h"

inline std::string GetValue(GenApi::CNodeMapRef& ref, const char* szName) {
    return std::string(dynamic_cast<GenApi::IValue*>(ref._GetNode(szName))->ToString());
}

inline void SetValue(GenApi::CNodeMapRef& ref, const char* szName, const std::string& strValue) {
    dynamic_cast<GenApi::IValue*>(ref._GetNode(szName))->FromString(strValue.c_str());
}

struct CTestDevice {
    explicit CTestDevice(const std::string& strModel = "VX-100")
        : remote("remote.xml"), local("local.xml"), stream("stream.xml") {
        remote.port.PutString(0x200, strModel);
        remote.port.PutInt(0x100, 640, 4);       // Width
        remote.port.PutInt(0x104, 17301505, 4);  // PixelFormat Mono8
        local.port.PutInt(0x0, 3000, 4);         // DeviceHeartbeatTimeout
        stream.port.PutInt(0x0, 8, 4);           // StreamBufferCount
        stream.port.PutString(0x10, "main");
    }

    DEVICE_NODE_MAPS Maps() { return {remote.ref._Ptr(), local.ref._Ptr(), stream.ref._Ptr()}; }

    // Every stored value of the three maps, to tell whether anything changed.
    std::string Snapshot() {
        std::string strText;
        for (const char* szName : {"Width", "PixelFormat", "ReverseX", "Gain", "DeviceUserID"})
            strText += GetValue(remote.ref, szName) + ";";
        for (const char* szName : {"DeviceHeartbeatTimeout", "DeviceLinkMode"}) strText += GetValue(local.ref, szName) + ";";
        for (const char* szName : {"StreamBufferCount", "StreamLabel"}) strText += GetValue(stream.ref, szName) + ";";
        return strText;
    }

    std::string Save() {
        std::ostringstream text;
        SaveDeviceFeatureFile(Maps(), text);
        return text.str();
    }

    std::vector<std::string> Load(const std::string& strText) {
        std::istringstream text(strText);
        return LoadDeviceFeatureFile(Maps(), text);
    }

    CMemoryNodeMap remote, local, stream;
};
