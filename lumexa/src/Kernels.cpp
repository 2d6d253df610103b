#include "Kernels.h"

#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <atomic>
#include <initializer_list>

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

void StreamFence() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_sfence();
#endif
}

uint64_t LastLevelCacheBytes() {
  static const uint64_t bytes = [] {
    for (int name : {_SC_LEVEL3_CACHE_SIZE, _SC_LEVEL2_CACHE_SIZE}) {
      const long n = sysconf(name);
      if (n > 0) return uint64_t(n);
    }
    return uint64_t(8) << 20;
  }();
  return bytes;
}

namespace {

// The last destinations written, most recent at any slot: a hint, races only cost a guess.
constexpr int kRecent = 4;
std::atomic<uintptr_t> g_recent[kRecent];
std::atomic<uint32_t> g_recentNext{0};

}  // namespace

bool StreamDestination(const void* dst, uint64_t dstBytes, uint64_t srcBytes) {
  const uint64_t cache = LastLevelCacheBytes();
  // A quarter of the cache: smaller outputs are cheap to write either way and likely read soon.
  if (dstBytes < cache / 4) return false;
  const uintptr_t key = reinterpret_cast<uintptr_t>(dst);
  bool recent = false;
  for (const auto& r : g_recent) recent = recent || r.load(std::memory_order_relaxed) == key;
  if (!recent) g_recent[g_recentNext.fetch_add(1, std::memory_order_relaxed) % kRecent].store(key, std::memory_order_relaxed);
  return !recent || dstBytes + srcBytes > cache;
}

}  // namespace lumexa
