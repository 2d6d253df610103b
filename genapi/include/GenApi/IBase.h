#pragma once
#include <GenApi/Types.h>

namespace GenApi {

// Root of every node interface and of the port interface.
class IBase {
public:
    virtual ~IBase() = default;
    // The node's access mode now (NI, NA, WO, RO, RW). Never throws for a sound node map.
    virtual EAccessMode GetAccessMode() const = 0;
};

inline bool IsReadable(EAccessMode mode) { return mode == RO || mode == RW; }
inline bool IsWritable(EAccessMode mode) { return mode == WO || mode == RW; }
inline bool IsImplemented(EAccessMode mode) { return mode != NI; }
inline bool IsAvailable(EAccessMode mode) { return !(mode == NA || mode == NI); }
// A null pointer is neither readable, writable, implemented nor available.
inline bool IsReadable(const IBase* p) { return p && IsReadable(p->GetAccessMode()); }
inline bool IsWritable(const IBase* p) { return p && IsWritable(p->GetAccessMode()); }
inline bool IsImplemented(const IBase* p) { return p && IsImplemented(p->GetAccessMode()); }
inline bool IsAvailable(const IBase* p) { return p && IsAvailable(p->GetAccessMode()); }

} // namespace GenApi
