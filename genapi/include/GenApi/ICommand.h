#pragma once
#include <GenApi/IValue.h>

namespace GenApi {

// Execute writes the command value to the value node; IsDone reads it back (done when the
// device no longer holds the command value). Throws AccessException when not writable.
class ICommand : virtual public IValue {
public:
    virtual void Execute(bool Verify = true) = 0;
    virtual bool IsDone(bool Verify = true) = 0;
    void operator()() { Execute(); }
};

} // namespace GenApi
