#pragma once
// Builds small description files around node snippets, on a memory port.
#include <GenApi/GenApi.h>
#include "MemoryPort.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

inline std::string Describe(const std::string& nodes) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<RegisterDescription ModelName=\"Fixture\" VendorName=\"Test\" StandardNameSpace=\"None\" "
           "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" "
           "MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"00000000-0000-0000-0000-000000000001\" "
           "VersionGuid=\"00000000-0000-0000-0000-000000000002\" xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n"
           "<Port Name=\"Device\"/>\n" + nodes + "\n</RegisterDescription>\n";
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct CFixture {
    explicit CFixture(const std::string& nodes, size_t memory = 0x1000) : port(memory) {
        map._LoadXMLFromString(Describe(nodes));
        map._Connect(&port, "Device");
    }
    template <class T>
    T* Get(const char* name) {
        T* p = dynamic_cast<T*>(map._GetNode(name));
        if (!p) throw std::runtime_error(std::string("fixture lacks ") + name);
        return p;
    }
    GenApi::CNodeMapRef map;
    CMemoryPort port;
};
