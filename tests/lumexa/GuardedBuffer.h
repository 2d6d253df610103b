#pragma once
// A buffer whose last byte sits just before an inaccessible page, so that reading or
// writing one byte past its end faults.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size, uint8_t fill = 0) : m_size(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    m_mapped = ((size + page - 1) / page + 1) * page;
    void* p = mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap");
    m_base = static_cast<uint8_t*>(p);
    mprotect(m_base + m_mapped - page, page, PROT_NONE);
    m_data = m_base + m_mapped - page - size;
    std::memset(m_data, fill, size);
  }
  ~GuardedBuffer() { munmap(m_base, m_mapped); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() { return m_data; }
  const uint8_t* data() const { return m_data; }
  size_t size() const { return m_size; }
  std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(m_data, m_data + m_size); }
  void Randomize(uint32_t seed) {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < m_size; ++i) m_data[i] = static_cast<uint8_t>(rng());
  }

 private:
  size_t m_size;
  size_t m_mapped;
  uint8_t* m_base;
  uint8_t* m_data;
};

// The library's converter with RAII, for tests.
#include "Lumexa.h"
class TestConverter {
 public:
  TestConverter() { LmCreateConverter(&m_handle); }
  ~TestConverter() { LmDestroyConverter(m_handle); }
  TestConverter(const TestConverter&) = delete;
  TestConverter& operator=(const TestConverter&) = delete;
  LM_HANDLE get() const { return m_handle; }
  // Converts with the given settings; returns the status.
  LmStatus Convert(const void* src, size_t srcSize, void* dst, size_t dstSize, uint32_t srcFormat,
                   uint32_t dstFormat, uint32_t w, uint32_t h, bool flip = false, int interpolation = 0,
                   int validBits = 0) {
    LmSetDstFormat(m_handle, dstFormat);
    LmSetInterpolationType(m_handle, interpolation);
    LmSetValidBits(m_handle, validBits);
    return LmConvert(m_handle, src, static_cast<int32_t>(srcSize), dst, static_cast<int32_t>(dstSize), srcFormat,
                     w, h, flip ? 1 : 0);
  }

 private:
  LM_HANDLE m_handle = nullptr;
};
