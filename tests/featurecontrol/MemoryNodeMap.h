#pragma once
// A node map built from a description file of data/, connected to a port over plain memory.
#include <GenApi/GenApi.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QnException.h"

// Register memory with little-endian helpers. A test can make every access fail with an
// internal exception, as a producer port does for an unplugged device.
class CMemoryPort : public GenApi::IPort {
public:
    explicit CMemoryPort(size_t nSize = 0x4000) : m_vecMemory(nSize, 0) {}

    void Read(void* pBuffer, int64_t nAddress, int64_t nLength) override {
        __Check(nAddress, nLength);
        std::memcpy(pBuffer, m_vecMemory.data() + nAddress, static_cast<size_t>(nLength));
    }
    void Write(const void* pBuffer, int64_t nAddress, int64_t nLength) override {
        __Check(nAddress, nLength);
        std::memcpy(m_vecMemory.data() + nAddress, pBuffer, static_cast<size_t>(nLength));
    }
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }

    void PutInt(int64_t nAddress, uint64_t nValue, int nBytes = 8) {
        for (int i = 0; i < nBytes; ++i) m_vecMemory[nAddress + i] = static_cast<uint8_t>(nValue >> (8 * i));
    }
    uint64_t GetInt(int64_t nAddress, int nBytes = 4) const {
        uint64_t nValue = 0;
        for (int i = nBytes - 1; i >= 0; --i) nValue = (nValue << 8) | m_vecMemory[nAddress + i];
        return nValue;
    }
    void PutString(int64_t nAddress, const std::string& strText) {
        std::memcpy(m_vecMemory.data() + nAddress, strText.data(), strText.size());
    }
    const uint8_t* Bytes(int64_t nAddress) const { return m_vecMemory.data() + nAddress; }

    std::atomic<bool> m_bOffline{false};

private:
    void __Check(int64_t nAddress, int64_t nLength) const {
        if (m_bOffline)
            throw CDeviceOfflineError("Device is offline", "MemoryNodeMap.h", 0, "CMemoryPort::Read");
        if (nAddress < 0 || nLength < 0 || static_cast<size_t>(nAddress + nLength) > m_vecMemory.size())
            throw GenICam::OutOfRangeException("address outside the memory", __FILE__, __LINE__);
    }

    std::vector<uint8_t> m_vecMemory;
};

inline std::string ReadFixture(const std::string& strName) {
    std::ifstream file(std::string(FEATURECONTROL_DATA_DIR) + "/" + strName);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The port is declared first so that it outlives the node map that points at it.
struct CMemoryNodeMap {
    explicit CMemoryNodeMap(const std::string& strFixture) { LoadText(ReadFixture(strFixture)); }
    CMemoryNodeMap() = default;

    void LoadText(const std::string& strXML) {
        ref._LoadXMLFromString(GenApi::gcstring(strXML));
        ref._Connect(&port, "Device");
    }

    CMemoryPort port;
    GenApi::CNodeMapRef ref{"Device"};
};

// Minimal description text around the given nodes.
inline std::string WrapNodes(const std::string& strNodes) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<RegisterDescription ModelName=\"INLINE\" VendorName=\"Vexa\" StandardNameSpace=\"None\" "
           "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" "
           "MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"6B1E2C4A-0000-4000-8000-000000000003\" "
           "VersionGuid=\"6B1E2C4A-0000-4000-8000-000000000004\" "
           "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n" +
           strNodes + "\n</RegisterDescription>\n";
}
