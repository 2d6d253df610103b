#include "Kernels.h"

#include "Cpu.h"

namespace lumexa {
namespace {

struct Sets {
  KernelSet levels[3];
  Sets() {
    scalar::FillKernels(levels[kIsaScalar]);
    levels[kIsaSse41] = levels[kIsaScalar];
    if (CpuIsa() >= kIsaSse41) FillSse41Kernels(levels[kIsaSse41]);
    levels[kIsaAvx2] = levels[kIsaSse41];
    if (CpuIsa() >= kIsaAvx2) FillAvx2Kernels(levels[kIsaAvx2]);
  }
};

const Sets& AllSets() {
  static const Sets sets;
  return sets;
}

}  // namespace

const KernelSet& KernelsFor(int isa) {
  if (isa > CpuIsa()) isa = CpuIsa();
  if (isa < kIsaScalar) isa = kIsaScalar;
  return AllSets().levels[isa];
}

const KernelSet& Active() { return KernelsFor(ActiveIsa()); }

}  // namespace lumexa
