// Shared by the scale benchmarks.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vexabench {

// A benchmark that did not do the work it claims stops the whole run with a non-zero status.
[[noreturn]] inline void Fail(const std::string& strWhy) {
  std::fflush(stdout);
  std::fprintf(stderr, "FAILED: %s\n", strWhy.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace vexabench
