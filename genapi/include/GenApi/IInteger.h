#pragma once
#include <GenApi/IValue.h>

namespace GenApi {

// Reads and writes throw AccessException when the access mode forbids them; SetValue with
// Verify throws OutOfRangeException for a value outside [GetMin, GetMax], or off GetInc, or,
// when the increment mode is listIncrement, not in the list of valid values.
class IInteger : virtual public IValue {
public:
    virtual void SetValue(int64_t Value, bool Verify = true) = 0;
    virtual int64_t GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual int64_t GetMin() = 0;
    virtual int64_t GetMax() = 0;
    virtual EIncMode GetIncMode() = 0;
    virtual int64_t GetInc() = 0;
    // The valid values, ascending, when the increment mode is listIncrement, else empty;
    // bounded keeps only those within [GetMin, GetMax].
    virtual int64_autovector_t GetListOfValidValues(bool bounded = true) = 0;
    virtual ERepresentation GetRepresentation() = 0;
    virtual gcstring GetUnit() const = 0;
    // Narrows the range further; never widens it.
    virtual void ImposeMin(int64_t Value) = 0;
    virtual void ImposeMax(int64_t Value) = 0;

    IInteger& operator=(int64_t Value) { SetValue(Value); return *this; }
    int64_t operator()() { return GetValue(); }
    int64_t operator*() { return GetValue(); }
};

} // namespace GenApi
