#pragma once
#include <GenApi/IBase.h>

namespace GenApi {

class INode;

// Common part of every node that carries a value.
class IValue : virtual public IBase {
public:
    // The node behind this value; lives as long as the node map.
    virtual INode* GetNode() = 0;
    // Value as text (integers in decimal or as the representation asks, floats, entry
    // symbolics, register bytes in hex). Throws AccessException when not readable.
    virtual gcstring ToString(bool Verify = false, bool IgnoreCache = false) = 0;
    // Parses the text as ToString writes it and sets the value. Throws InvalidArgumentException
    // for text that does not parse, and what SetValue of the node throws.
    virtual void FromString(const gcstring& ValueStr, bool Verify = true) = 0;
    // True when the next read would be answered from the cache.
    virtual bool IsValueCacheValid() const = 0;
};

} // namespace GenApi
