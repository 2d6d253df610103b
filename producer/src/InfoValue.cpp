#include "InfoValue.h"

#include <cstring>

#include "GenTLStatus.h"

namespace vexasim {

#define VEXA_SIM_SCALAR(fn, T, code)                  \
  InfoValue InfoValue::fn(T v) {                      \
    static_assert(sizeof(T) <= sizeof(small_), #T);   \
    InfoValue r;                                      \
    r.type_ = code;                                   \
    std::memcpy(r.small_, &v, sizeof v);              \
    r.size_ = sizeof v;                               \
    return r;                                         \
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
  r.small_[0] = static_cast<uint8_t>(v ? 1 : 0);
  r.size_ = 1;
  return r;
}

InfoValue InfoValue::pointer(const void* p) {
  InfoValue r;
  r.type_ = INFO_DATATYPE_PTR;
  std::memcpy(r.small_, &p, sizeof p);
  r.size_ = sizeof p;
  return r;
}

InfoValue InfoValue::text(std::string s) {
  InfoValue r;
  r.type_ = INFO_DATATYPE_STRING;
  r.large_.assign(s.begin(), s.end());
  r.large_.push_back(0);
  r.size_ = r.large_.size();
  return r;
}

InfoValue InfoValue::buffer(std::vector<uint8_t> bytes) {
  InfoValue r;
  r.type_ = INFO_DATATYPE_BUFFER;
  r.large_ = std::move(bytes);
  r.size_ = r.large_.size();
  return r;
}

GC_ERROR InfoValue::copyOut(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const {
  if (piSize == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "size pointer is NULL");
  if (!available()) return fail(GC_ERR_NOT_AVAILABLE, "information not available");
  if (piType != nullptr) *piType = type_;
  if (pBuffer == nullptr) {
    *piSize = size_;
    return GC_ERR_SUCCESS;
  }
  if (*piSize < size_) {
    return fail(GC_ERR_BUFFER_TOO_SMALL, "buffer of %zu bytes, %zu needed", *piSize, size_);
  }
  if (size_ != 0) std::memcpy(pBuffer, data(), size_);
  *piSize = size_;
  return GC_ERR_SUCCESS;
}

GC_ERROR copyTextOut(const std::string& text, char* pBuffer, size_t* piSize) {
  return InfoValue::text(text).copyOut(nullptr, pBuffer, piSize);
}

}  // namespace vexasim
