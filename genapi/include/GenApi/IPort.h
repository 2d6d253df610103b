#pragma once
#include <GenApi/IBase.h>

namespace GenApi {

// The register space behind a node map. Implemented by the transport layer and handed to
// CNodeMapRef::_Connect; the node map keeps the pointer (not the object) until it is
// destroyed or connected anew. Read and Write are called with the node map's lock held and
// report failures by throwing (any exception passes to the caller of the feature access).
class IPort : virtual public IBase {
public:
    virtual void Read(void* pBuffer, int64_t Address, int64_t Length) = 0;
    virtual void Write(const void* pBuffer, int64_t Address, int64_t Length) = 0;
};

} // namespace GenApi
