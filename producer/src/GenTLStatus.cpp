#include "GenTLStatus.h"

#include <cstdarg>
#include <cstdio>

namespace vexasim {
namespace {
thread_local GC_ERROR t_code = GC_ERR_SUCCESS;
thread_local char t_text[512] = "No error";
}  // namespace

GC_ERROR fail(GC_ERROR status, const char* format, ...) {
  t_code = status;
  va_list args;
  va_start(args, format);
  std::vsnprintf(t_text, sizeof t_text, format, args);
  va_end(args);
  return status;
}

void clearLastError() {
  t_code = GC_ERR_SUCCESS;
  std::snprintf(t_text, sizeof t_text, "No error");
}

GC_ERROR lastErrorCode() { return t_code; }
const char* lastErrorText() { return t_text; }

}  // namespace vexasim
