#pragma once
// Exceptions of the node-map engine. They deliberately do not derive from std::exception:
// callers tell them apart from the standard family and convert them where they call the
// engine. Every exception carries a description and the source place that raised it.
#include <GenICam/GCString.h>

namespace GenICam {

class GenericException {
public:
    GenericException(const gcstring& description, const char* sourceFile, unsigned sourceLine,
                     const char* exceptionType = "GenericException");
    virtual ~GenericException() = default;

    // "<description> : <type> thrown (file '<file>', line <line>)". Valid while the object lives.
    virtual const char* what() const noexcept { return m_what.c_str(); }
    // The bare description, as given by the thrower.
    const char* GetDescription() const noexcept { return m_description.c_str(); }
    const char* GetSourceFileName() const noexcept { return m_sourceFile.c_str(); }
    unsigned GetSourceLine() const noexcept { return m_sourceLine; }
    const char* GetExceptionType() const noexcept { return m_type.c_str(); }

private:
    gcstring m_description;
    gcstring m_sourceFile;
    unsigned m_sourceLine;
    gcstring m_type;
    gcstring m_what;
};

#define GENICAM_DECLARE_EXCEPTION(Name)                                                  \
    class Name : public GenericException {                                               \
    public:                                                                              \
        Name(const gcstring& description, const char* sourceFile, unsigned sourceLine)  \
            : GenericException(description, sourceFile, sourceLine, #Name) {}           \
    }

// A value or a name outside what the node accepts (wrong type of text, unknown entry, ...).
GENICAM_DECLARE_EXCEPTION(InvalidArgumentException);
// A numeric value outside [min, max] or off the increment, a register access out of bounds.
GENICAM_DECLARE_EXCEPTION(OutOfRangeException);
// A property that cannot be read or is malformed.
GENICAM_DECLARE_EXCEPTION(PropertyException);
// A failure while running (port errors, description files that cannot be built).
GENICAM_DECLARE_EXCEPTION(RuntimeException);
// A call that is wrong in the current state (for example a second load into one map).
GENICAM_DECLARE_EXCEPTION(LogicalErrorException);
// The node's access mode forbids the operation (not readable, not writable, not present).
GENICAM_DECLARE_EXCEPTION(AccessException);
GENICAM_DECLARE_EXCEPTION(TimeoutException);
GENICAM_DECLARE_EXCEPTION(DynamicCastException);
GENICAM_DECLARE_EXCEPTION(BadAllocException);

#undef GENICAM_DECLARE_EXCEPTION

} // namespace GenICam

namespace GenApi {
using GenICam::AccessException;
using GenICam::BadAllocException;
using GenICam::DynamicCastException;
using GenICam::GenericException;
using GenICam::InvalidArgumentException;
using GenICam::LogicalErrorException;
using GenICam::OutOfRangeException;
using GenICam::PropertyException;
using GenICam::RuntimeException;
using GenICam::TimeoutException;
} // namespace GenApi
