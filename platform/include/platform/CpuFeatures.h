#pragma once
// The processor-identification probe the image tools use to decide whether acceleration may
// be switched on. Thread-safe.
#include <cstdint>
#include <optional>

namespace vexa::platform {

// ECX of CPUID function 1, sub-function 0 (0 when the instruction has no function 1), or the
// value a test has set.
std::uint32_t GetCpuIdFunction1Ecx();
// Test hook: reports this ECX value from now on; nullopt gives the processor's own back.
void OverrideCpuIdFunction1Ecx(std::optional<std::uint32_t> nEcx);

}  // namespace vexa::platform
