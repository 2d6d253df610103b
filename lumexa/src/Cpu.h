#pragma once
// Instruction-set levels: what the processor has (detected once) and what may be used.
#include <cstdint>

namespace lumexa {

enum Isa : int { kIsaScalar = 0, kIsaSse41 = 1, kIsaAvx2 = 2 };

// The best level the processor and operating system support; detected on first call.
int CpuIsa();
// The level in use: CpuIsa() limited by LUMEXA_ISA and SetIsaLimit.
int ActiveIsa();
// Limits the level; false when the processor lacks it.
bool SetIsaLimit(int isa);
const char* IsaName(int isa);

}  // namespace lumexa
