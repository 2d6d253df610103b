#pragma once
// The row kernels: one signature per family, a scalar reference and SIMD versions that give
// byte-identical results. Every kernel is registered once per instruction set; the
// operations use Active(), tests and the benchmark walk KernelsFor() of every level.
#include <cstddef>
#include <cstdint>

namespace lumexa {

// Demosaics one line into 3-channel pixels. rows[0..4] point at column 0 of lines y-2..y+2
// (bilinear and nearest read rows[1..3]); every line has at least kRowPad readable bytes
// on both sides. colourAtOdd: the non-green colour of line y sits on odd columns.
// Output order per pixel: (X, G, Y), X the line's own colour, or (Y, G, X) with swapXY.
using DemosaicRowFn = void (*)(const uint8_t* const* rows, uint8_t* dst, int width, int colourAtOdd,
                               int swapXY);
// 16-bit little-endian samples (any alignment) to bytes: min(v >> shift, 255).
using Unpack16RowFn = void (*)(const uint8_t* src, uint8_t* dst, int count, int shift);
// dst[i] = lut[src[i]]; src == dst allowed.
using LutRowFn = void (*)(const uint8_t* src, uint8_t* dst, size_t count, const uint8_t* lut);
// 3-channel pixels times a Q10 matrix: c'_r = clamp((t(c0, m[3r]) + t(c1, m[3r+1]) +
// t(c2, m[3r+2]) + 1) >> 1) with t(c, m) = (c m + 256) >> 9; src == dst allowed.
using MatrixRowFn = void (*)(const uint8_t* src, uint8_t* dst, int pixels, const int16_t* m);
// YUV 4:2:2 pixel pairs (4 bytes each) to 3-channel pixels, BT.601 full range.
using YuvRowFn = void (*)(const uint8_t* src, uint8_t* dst, int pairs, int uyvy, int bgr);
// Sharpening of bytes [0, count) of a line whose neighbours at -stride and count-1+stride
// are readable: out = clamp(x + ((4x - up - down - left - right) k + 512) >> 10).
using SharpenRowFn = void (*)(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* dst,
                              int count, int stride, int k);
// 3-channel pixels with channels 0 and 2 exchanged; src == dst allowed.
using SwapRbRowFn = void (*)(const uint8_t* src, uint8_t* dst, int pixels);
// Copies a finished line to an image too large for the caches, bypassing them where the
// processor can. Those stores are weakly ordered: StreamFence() makes them visible to other
// threads (ParallelFor calls it when a body returns).
using StreamCopyFn = void (*)(uint8_t* dst, const uint8_t* src, size_t count);

constexpr int kRowPad = 32;

// Orders the stores of StreamCopy before any later store.
void StreamFence();

// Whether an operation is to write its destination with StreamCopy: when the destination is
// large and will not be in the caches anyway, either because source and destination exceed
// the last-level cache or because it was not among the last destinations written (a camera
// frame's output usually is a new buffer; one rewritten frame after frame stays cached).
// Notes dst as written.
bool StreamDestination(const void* dst, uint64_t dstBytes, uint64_t srcBytes);
// While one lives, destinations of this thread's operations that start inside [begin,
// begin + bytes) are streamed whatever their size: they are parts of one frame too large for
// the caches, written band by band (null: no such frame).
class StreamRegion {
 public:
  StreamRegion(const void* begin, uint64_t bytes);
  ~StreamRegion();
  StreamRegion(const StreamRegion&) = delete;
  StreamRegion& operator=(const StreamRegion&) = delete;

 private:
  const uint8_t* m_begin;
  const uint8_t* m_end;
};
// The size of the largest cache (a guess of 8 MB where the system does not say).
uint64_t LastLevelCacheBytes();

struct KernelSet {
  DemosaicRowFn bilinear;
  DemosaicRowFn edge;
  DemosaicRowFn nearest;
  Unpack16RowFn unpack16;
  LutRowFn lut;
  MatrixRowFn matrix;
  YuvRowFn yuv;
  SharpenRowFn sharpen;
  SwapRbRowFn swapRb;
  StreamCopyFn streamCopy;
  // swapRb into an image too large for the caches (src != dst): the destination's whole cache
  // lines are written around the caches where the processor can, weakly ordered as StreamCopy.
  SwapRbRowFn swapRbStream;
};

// Names of the KernelSet members in order, for the tests and the benchmark.
constexpr const char* kKernelFamilies[] = {"bilinear", "edge", "nearest", "unpack16", "lut",
                                           "matrix", "yuv", "sharpen", "swapRb", "streamCopy",
                                           "swapRbStream"};

// The kernels of one level (missing ones from the level below). Only levels up to CpuIsa().
const KernelSet& KernelsFor(int isa);
// The kernels of ActiveIsa().
const KernelSet& Active();

// The scalar references.
namespace scalar {
void FillKernels(KernelSet& set);
}
// Per-ISA registration: overrides the members that have a kernel of that level. Call only
// when the processor has the level.
void FillSse41Kernels(KernelSet& set);
void FillAvx2Kernels(KernelSet& set);

}  // namespace lumexa
