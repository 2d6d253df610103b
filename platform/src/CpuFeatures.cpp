#include "platform/CpuFeatures.h"

#include <cpuid.h>

#include <atomic>

namespace vexa::platform {
namespace {

// Bit 32 marks an override; the low 32 bits hold its value.
constexpr std::uint64_t kOverridden = std::uint64_t{1} << 32;
std::atomic<std::uint64_t> g_override{0};

std::uint32_t ProcessorEcx() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_count(1, 0, &a, &b, &c, &d) == 0) return 0;
  return c;
}

}  // namespace

std::uint32_t GetCpuIdFunction1Ecx() {
  const std::uint64_t v = g_override.load(std::memory_order_acquire);
  if ((v & kOverridden) != 0) return static_cast<std::uint32_t>(v);
  static const std::uint32_t ecx = ProcessorEcx();
  return ecx;
}

void OverrideCpuIdFunction1Ecx(std::optional<std::uint32_t> nEcx) {
  g_override.store(nEcx ? (kOverridden | *nEcx) : 0, std::memory_order_release);
}

}  // namespace vexa::platform
