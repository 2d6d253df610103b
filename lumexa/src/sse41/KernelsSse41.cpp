// SSSE3/SSE4.1 kernels.
#include <immintrin.h>

#include "../Kernels.h"

namespace lumexa {

void FillSse41Kernels(KernelSet& set) { (void)set; }

}  // namespace lumexa
