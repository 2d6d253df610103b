#pragma once
// The one place where exceptions of the node-map engine become internal exceptions.
//
// GenApi exceptions do not derive from std::exception, so every caller of GenApi that must
// report failures inside the library runs its GenApi calls through CallGenApiRead or
// CallGenApiWrite. The new exception carries the GenApi exception's text, the calling function
// and the calling source place: in this layer (the node-map wrapper) the text is the engine's
// what() (description, type and place); the public feature objects use the bare description. Internal exceptions (for example those a port throws through
// the engine) and standard exceptions pass unchanged.

#include <GenICam/GCException.h>

#include <utility>

#include "QnException.h"

// Which conversion applies: reads and commands know only access errors; writes also tell
// invalid arguments and out-of-range values apart.
enum class EGenApiCallKind { Read, Write };
// Which text of the GenApi exception the internal one carries.
enum class EGenApiText { What, Description };

struct SGenApiCallSite {
    const char* szFunction;  // "Class::Method"
    const char* szFile;
    int nLine;
};

// The call site of the code that converts, for the exceptions it throws.
#define QN_GENAPI_SITE(szFunction)             \
    SGenApiCallSite {                          \
        (szFunction), QN_SOURCE_FILE, __LINE__ \
    }

// Throws the internal exception for e: AccessException -> CInvalidAccessError; for writes
// InvalidArgumentException -> CInvalidParameterError and OutOfRangeException ->
// COutOfRangeError; anything else -> CUnexpectedError (-1).
[[noreturn]] void ThrowConvertedGenApiError(const GenICam::GenericException& e, EGenApiCallKind eKind,
                                            const SGenApiCallSite& site, EGenApiText eText = EGenApiText::What);

// Runs fn() and returns its result; a GenApi exception leaves as its internal counterpart.
template <class Fn>
decltype(auto) CallGenApi(EGenApiCallKind eKind, const SGenApiCallSite& site, Fn&& fn,
                          EGenApiText eText = EGenApiText::What) {
    try {
        return std::forward<Fn>(fn)();
    } catch (const GenICam::GenericException& e) {
        ThrowConvertedGenApiError(e, eKind, site, eText);
    }
}

template <class Fn>
decltype(auto) CallGenApiRead(const SGenApiCallSite& site, Fn&& fn) {
    return CallGenApi(EGenApiCallKind::Read, site, std::forward<Fn>(fn));
}

template <class Fn>
decltype(auto) CallGenApiWrite(const SGenApiCallSite& site, Fn&& fn) {
    return CallGenApi(EGenApiCallKind::Write, site, std::forward<Fn>(fn));
}
