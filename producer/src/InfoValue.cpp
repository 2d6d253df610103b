#include "InfoValue.h"

#include <cstring>

#include "GenTLStatus.h"

namespace vexasim {

static std::vector<uint8_t> rawBytes(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

#define VEXA_SIM_SCALAR(fn, T, code)        \
  InfoValue InfoValue::fn(T v) {            \
    InfoValue r;                            \
    r.type_ = code;                         \
    r.bytes_ = rawBytes(&v, sizeof v);      \
    return r;                               \
  }
VEXA_SIM_SCALAR(int32, int32_t, INFO_DATATYPE_INT32)
VEXA_SIM_SCALAR(uint32, uint32_t, INFO_DATATYPE_UINT32)
VEXA_SIM_SCALAR(uint64, uint64_t, INFO_DATATYPE_UINT64)
VEXA_SIM_SCALAR(sizet, size_t, INFO_DATATYPE_SIZET)
VEXA_SIM_SCALAR(float64, double, INFO_DATATYPE_FLOAT64)
#undef VEXA_SIM_SCALAR

InfoValue InfoValue::boolean(bool v) {
  InfoValue r;
  r.type_ = INFO_DATATYPE_BOOL8;
  r.bytes_ = {static_cast<uint8_t>(v ? 1 : 0)};
  return r;
}

InfoValue InfoValue::pointer(const void* p) {
  InfoValue r;
  r.type_ = INFO_DATATYPE_PTR;
  r.bytes_ = rawBytes(&p, sizeof p);
  return r;
}

InfoValue InfoValue::text(std::string s) {
  InfoValue r;
  r.type_ = INFO_DATATYPE_STRING;
  r.bytes_.assign(s.begin(), s.end());
  r.bytes_.push_back(0);
  return r;
}

InfoValue InfoValue::buffer(std::vector<uint8_t> bytes) {
  InfoValue r;
  r.type_ = INFO_DATATYPE_BUFFER;
  r.bytes_ = std::move(bytes);
  return r;
}

GC_ERROR InfoValue::copyOut(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const {
  if (piSize == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "size pointer is NULL");
  if (!available()) return fail(GC_ERR_NOT_AVAILABLE, "information not available");
  if (piType != nullptr) *piType = type_;
  if (pBuffer == nullptr) {
    *piSize = bytes_.size();
    return GC_ERR_SUCCESS;
  }
  if (*piSize < bytes_.size()) {
    return fail(GC_ERR_BUFFER_TOO_SMALL, "buffer of %zu bytes, %zu needed", *piSize,
                bytes_.size());
  }
  if (!bytes_.empty()) std::memcpy(pBuffer, bytes_.data(), bytes_.size());
  *piSize = bytes_.size();
  return GC_ERR_SUCCESS;
}

GC_ERROR copyTextOut(const std::string& text, char* pBuffer, size_t* piSize) {
  return InfoValue::text(text).copyOut(nullptr, pBuffer, piSize);
}

}  // namespace vexasim
