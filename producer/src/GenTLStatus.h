// The producer's error model: every entry point returns a GenTL status, and a failing one
// leaves a text for GCGetLastError in the calling thread.
#pragma once

#include "GenTLApi.h"

namespace vexasim {

// Records status and text as the calling thread's last error and returns the status.
GC_ERROR fail(GC_ERROR status, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Records success as the last error (GenTL keeps the last error per thread).
void clearLastError();

GC_ERROR lastErrorCode();
const char* lastErrorText();

}  // namespace vexasim
