// One answer to a GenTL *GetInfo command, and the one place that copies it out under the
// standard's size rules: a null buffer asks for the size, a short buffer is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GenTLApi.h"

namespace vexasim {

class InfoValue {
 public:
  InfoValue() = default;  // "not available"
  static InfoValue text(std::string s);
  static InfoValue int32(int32_t v);
  static InfoValue uint32(uint32_t v);
  static InfoValue uint64(uint64_t v);
  static InfoValue sizet(size_t v);
  static InfoValue boolean(bool v);
  static InfoValue pointer(const void* p);
  static InfoValue float64(double v);
  static InfoValue buffer(std::vector<uint8_t> bytes);

  bool available() const { return type_ != INFO_DATATYPE_UNKNOWN; }

  // Copies the value out. Strings include their terminating NUL in the size.
  GC_ERROR copyOut(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const;

 private:
  const uint8_t* data() const { return large_.empty() ? small_ : large_.data(); }

  // Scalars stay inside the value (no allocation per answer); texts and buffers go to large_.
  INFO_DATATYPE type_ = INFO_DATATYPE_UNKNOWN;
  uint8_t small_[8] = {};
  size_t size_ = 0;
  std::vector<uint8_t> large_;
};

// Copies a NUL-terminated text out under the same rules (IDs, URLs, error texts).
GC_ERROR copyTextOut(const std::string& text, char* pBuffer, size_t* piSize);

}  // namespace vexasim
