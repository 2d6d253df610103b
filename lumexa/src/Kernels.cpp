#include "Kernels.h"

#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>

#include "Cpu.h"
#include "Parallel.h"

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

namespace {

// The size of the highest cache level the kernel lists for processor 0, 0 when it lists none.
// Preferred to sysconf, which decodes the processor's identification and under a hypervisor
// can report the whole package's cache (256 MB on a 32 MB guest).
uint64_t SysfsLastLevelCacheBytes() {
  int best = 0;
  uint64_t bytes = 0;
  for (int i = 0; i < 16; ++i) {
    const std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(i) + "/";
    std::ifstream level(dir + "level"), type(dir + "type"), size(dir + "size");
    int l = 0;
    std::string t, s;
    if (!(level >> l) || !(type >> t) || !(size >> s)) break;
    if (t == "Instruction" || l < best) continue;
    char* unit = nullptr;
    uint64_t n = std::strtoull(s.c_str(), &unit, 10);
    if (unit != nullptr && (*unit == 'K' || *unit == 'k')) n <<= 10;
    if (unit != nullptr && (*unit == 'M' || *unit == 'm')) n <<= 20;
    if (n > 0) best = l, bytes = n;
  }
  return bytes;
}

}  // namespace

uint64_t LastLevelCacheBytes() {
  static const uint64_t bytes = [] {
    if (const uint64_t n = SysfsLastLevelCacheBytes(); n > 0) return n;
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

thread_local const uint8_t* t_streamBegin = nullptr;
thread_local const uint8_t* t_streamEnd = nullptr;

}  // namespace

StreamRegion::StreamRegion(const void* begin, uint64_t bytes)
    : m_begin(t_streamBegin), m_end(t_streamEnd) {
  t_streamBegin = static_cast<const uint8_t*>(begin);
  t_streamEnd = begin != nullptr ? t_streamBegin + bytes : nullptr;
}

StreamRegion::~StreamRegion() {
  t_streamBegin = m_begin;
  t_streamEnd = m_end;
}

bool StreamDestination(const void* dst, uint64_t dstBytes, uint64_t srcBytes) {
  const uint8_t* p = static_cast<const uint8_t*>(dst);
  if (t_streamBegin != nullptr && p >= t_streamBegin && p < t_streamEnd) return true;
  const uint64_t cache = LastLevelCacheBytes();
  // A quarter of the cache: smaller outputs are cheap to write either way and likely read soon.
  if (dstBytes < cache / 4) return false;
  const uintptr_t key = reinterpret_cast<uintptr_t>(dst);
  bool recent = false;
  for (const auto& r : g_recent) recent = recent || r.load(std::memory_order_relaxed) == key;
  if (!recent) g_recent[g_recentNext.fetch_add(1, std::memory_order_relaxed) % kRecent].store(key, std::memory_order_relaxed);
  if (!recent) return true;
  // A rewritten destination stays cached while it fits with its source. One thread alone
  // keeps too few misses in flight to refill most of the cache at speed: it streams sooner.
  const uint64_t fits = ThreadCount() == 1 ? cache / 4 * 3 : cache;
  return dstBytes + srcBytes > fits;
}

}  // namespace lumexa
