// Reads the input as a device file and as a single-map file into small node maps on memory
// ports and applies it. Refusals must be std::exception; any other exception escaping, a
// memory fault or a hang is a finding, and so is a file the library wrote itself that it
// then refuses to read.
#include <GenApi/GenApi.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "FeatureFile.h"

namespace {

class MemoryPort : public GenApi::IPort {
public:
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* pBuffer, int64_t nAddress, int64_t nLength) override {
        Check(nAddress, nLength);
        std::memcpy(pBuffer, m_bytes + nAddress, static_cast<size_t>(nLength));
    }
    void Write(const void* pBuffer, int64_t nAddress, int64_t nLength) override {
        Check(nAddress, nLength);
        std::memcpy(m_bytes + nAddress, pBuffer, static_cast<size_t>(nLength));
    }
    uint8_t m_bytes[256] = {};

private:
    static void Check(int64_t nAddress, int64_t nLength) {
        if (nAddress < 0 || nLength < 0 || nAddress + nLength > 256)
            throw GenICam::OutOfRangeException("outside the memory", __FILE__, __LINE__);
    }
};

std::string Description(const char* szModel, const std::string& strNodes) {
    return std::string("<?xml version=\"1.0\"?><RegisterDescription ModelName=\"") + szModel +
           "\" VendorName=\"Vexa\" StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" "
           "SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" "
           "ProductGuid=\"6B1E2C4A-0000-4000-8000-000000000201\" VersionGuid=\"6B1E2C4A-0000-4000-8000-000000000202\" "
           "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">" +
           strNodes + "<Port Name=\"Device\"/></RegisterDescription>";
}

std::string IntReg(const char* szName, int nAddress) {
    return std::string("<IntReg Name=\"") + szName + "\"><Address>" + std::to_string(nAddress) +
           "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign>"
           "<Endianess>LittleEndian</Endianess></IntReg>";
}

const std::string kRemote = Description(
    "VX100",
    "<Category Name=\"Root\"><pFeature>Width</pFeature><pFeature>PixelFormat</pFeature><pFeature>Gain</pFeature>"
    "<pFeature>DeviceUserID</pFeature><pFeature>DeviceModelName</pFeature><pFeature>Execute</pFeature></Category>"
    "<Integer Name=\"Width\"><Streamable>Yes</Streamable><pValue>WidthReg</pValue><Min>16</Min><Max>4096</Max>"
    "<Inc>16</Inc></Integer>" + IntReg("WidthReg", 0) +
    "<Enumeration Name=\"PixelFormat\"><Streamable>Yes</Streamable><EnumEntry Name=\"EnumEntry_PixelFormat_Mono8\">"
    "<Value>0</Value><Symbolic>Mono8</Symbolic></EnumEntry><EnumEntry Name=\"EnumEntry_PixelFormat_Mono16\">"
    "<Value>1</Value><Symbolic>Mono16</Symbolic></EnumEntry><pValue>FormatReg</pValue></Enumeration>" +
    IntReg("FormatReg", 4) +
    "<Float Name=\"Gain\"><Streamable>Yes</Streamable><Value>1.5</Value><Min>0</Min><Max>24</Max></Float>"
    "<StringReg Name=\"DeviceUserID\"><Streamable>Yes</Streamable><Address>16</Address><Length>32</Length>"
    "<AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>"
    "<StringReg Name=\"DeviceModelName\"><Address>64</Address><Length>16</Length><AccessMode>RO</AccessMode>"
    "<pPort>Device</pPort></StringReg>"
    "<Command Name=\"Execute\"><Streamable>Yes</Streamable><pValue>ExecuteReg</pValue><CommandValue>1</CommandValue>"
    "</Command>" + IntReg("ExecuteReg", 8));

const std::string kModule = Description(
    "VX100Module",
    "<Category Name=\"Root\"><pFeature>Count</pFeature><pFeature>Label</pFeature></Category>"
    "<Integer Name=\"Count\"><Streamable>Yes</Streamable><pValue>CountReg</pValue><Min>1</Min><Max>64</Max>"
    "</Integer>" + IntReg("CountReg", 0) +
    "<StringReg Name=\"Label\"><Streamable>Yes</Streamable><Address>16</Address><Length>32</Length>"
    "<AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>");

struct Map {
    explicit Map(const std::string& strXml) {
        ref._LoadXMLFromString(GenApi::gcstring(strXml));
        ref._Connect(&port, "Device");
    }
    MemoryPort port;
    GenApi::CNodeMapRef ref{"Device"};
};

// What the library writes it must read back.
void CheckOwnFileReads(const DEVICE_NODE_MAPS& arrMaps) {
    std::stringstream text;
    SaveDeviceFeatureFile(arrMaps, text);
    try {
        ReadDeviceFeatureFile(arrMaps, text);
    } catch (const std::exception&) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    Map remote(kRemote), local(kModule), stream(kModule);
    std::memcpy(remote.port.m_bytes + 64, "VX-100", 6);
    remote.port.m_bytes[0] = 64;  // a valid Width
    const DEVICE_NODE_MAPS arrMaps{remote.ref._Ptr(), local.ref._Ptr(), stream.ref._Ptr()};
    const std::string strInput(reinterpret_cast<const char*>(pData), nSize);

    std::istringstream device(strInput);
    try {
        CCheckedFeatureFile file = ReadDeviceFeatureFile(arrMaps, device);
        file.Apply(false);
        file.Apply(true);
        CheckOwnFileReads(arrMaps);
    } catch (const std::exception&) {
    } catch (const GenICam::GenericException&) {  // the engine's refusal of a section passes on
    }
    std::istringstream single(strInput);
    try {
        LoadFeatureFile(&remote.ref, single, "VX-100", "Device remote features", true);
        CheckOwnFileReads(arrMaps);
    } catch (const std::exception&) {
    } catch (const GenICam::GenericException&) {
    }
    return 0;
}
