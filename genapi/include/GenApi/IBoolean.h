#pragma once
#include <GenApi/IValue.h>

namespace GenApi {

// Writes the node's OnValue or OffValue to its value node; a value node holding anything
// else reads as an error (OutOfRangeException).
class IBoolean : virtual public IValue {
public:
    virtual void SetValue(bool Value, bool Verify = true) = 0;
    virtual bool GetValue(bool Verify = false, bool IgnoreCache = false) const = 0;

    IBoolean& operator=(bool Value) { SetValue(Value); return *this; }
    bool operator()() const { return GetValue(); }
    bool operator*() const { return GetValue(); }
};

} // namespace GenApi
