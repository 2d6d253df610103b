#include "Cpu.h"

#include <cpuid.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace lumexa {
namespace {

bool OsSavesYmm() {
  uint32_t lo = 0, hi = 0;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (lo & 0x6) == 0x6;
}

int Detect() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return kIsaScalar;
  const bool ssse3 = (c & bit_SSSE3) != 0;
  const bool sse41 = (c & bit_SSE4_1) != 0;
  const bool osxsave = (c & bit_OSXSAVE) != 0;
  const bool avx = (c & bit_AVX) != 0;
  if (!(ssse3 && sse41)) return kIsaScalar;
  if (!(osxsave && avx && OsSavesYmm())) return kIsaSse41;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return kIsaSse41;
  return (b & bit_AVX2) != 0 ? kIsaAvx2 : kIsaSse41;
}

int EnvironmentLimit() {
  const char* v = std::getenv("LUMEXA_ISA");
  if (v == nullptr) return kIsaAvx2;
  if (std::strcmp(v, "scalar") == 0) return kIsaScalar;
  if (std::strcmp(v, "sse41") == 0) return kIsaSse41;
  return kIsaAvx2;
}

std::atomic<int>& Limit() {
  static std::atomic<int> limit{EnvironmentLimit()};
  return limit;
}

}  // namespace

int CpuIsa() {
  static const int isa = Detect();
  return isa;
}

int ActiveIsa() {
  const int limit = Limit().load(std::memory_order_relaxed);
  return limit < CpuIsa() ? limit : CpuIsa();
}

bool SetIsaLimit(int isa) {
  if (isa < kIsaScalar || isa > CpuIsa()) return false;
  Limit().store(isa, std::memory_order_relaxed);
  return true;
}

const char* IsaName(int isa) {
  switch (isa) {
    case kIsaSse41: return "sse41";
    case kIsaAvx2: return "avx2";
    default: return "scalar";
  }
}

}  // namespace lumexa
