#pragma once
// The register part shared by IntReg, MaskedIntReg, StructEntry, FloatReg, StringReg and
// Register: where the bytes are (Address, pAddress, pIndex with Offset), how many
// (Length, pLength), through which port, and how they are cached.
#include "Node.h"

#include <deque>
#include <vector>

namespace GenApi {
namespace detail {

class CPortNode;

class CRegisterAccess {
public:
    // Largest register the engine reads or writes in one piece.
    static constexpr int64_t kMaxLength = 64 * 1024 * 1024;

    void Configure(CNodeImpl* owner, const pugi::xml_node& xml, CBuildContext& ctx);
    void Finish(CNodeImpl* owner, CBuildContext& ctx);

    int64_t Address(CNodeImpl* owner) const;
    int64_t Length(CNodeImpl* owner) const;
    EAccessMode Access() const;
    // The register's bytes (Length of them), from the cache when it is valid.
    const std::vector<uint8_t>& Read(CNodeImpl* owner, bool ignoreCache);
    // Writes the bytes, notifies the change, keeps them as cache for WriteThrough.
    void Write(CNodeImpl* owner, const uint8_t* data, size_t length);
    ECachingMode Caching() const { return m_caching; }
    EEndianess Endianess() const { return m_endian; }
    ESign Sign() const { return m_sign; }
    bool HasLiteralLength() const { return m_length.present && !m_length.node; }
    int64_t LiteralLength() const { return m_length.i; }

private:
    struct Indexed { CNodeImpl* index = nullptr; CNumberProp offset; };
    std::vector<int64_t> m_addresses;
    std::vector<CNodeImpl*> m_addressNodes;
    std::deque<Indexed> m_indexes;  // stable: the loader fills slots inside the entries
    CNumberProp m_length;
    CNodeImpl* m_portRef = nullptr;
    CPortNode* m_port = nullptr;
    EAccessMode m_access = RO;
    ECachingMode m_caching = WriteThrough;
    EEndianess m_endian = LittleEndian;
    ESign m_sign = Unsigned;
    std::vector<uint8_t> m_cache;
};

// Byte order helpers of register values up to 8 bytes.
uint64_t LoadUnsigned(const uint8_t* data, size_t length, EEndianess endian);
void StoreUnsigned(uint64_t value, uint8_t* data, size_t length, EEndianess endian);

} // namespace detail
} // namespace GenApi
