#pragma once
// The two-call text protocol of GenTL ("ask the size, then copy"), done in one place so that
// every text from a producer is bounded by the size the producer reported.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "GenTLApi.h"

// Longest text accepted from a producer (IDs, info texts, error texts, URLs, port names).
constexpr std::size_t GENTL_MAX_TEXT_SIZE = 1u << 20;

// fetch(char* buffer, size_t* size) makes one producer call: a null buffer asks the size.
// On success out is the text up to its first NUL, never beyond the size reported by either
// call; a size of 0 gives the empty text without a second call. A non-zero status of either
// call is returned with out unchanged; a size above GENTL_MAX_TEXT_SIZE gives
// GC_ERR_INVALID_VALUE. Throws only std::bad_alloc.
template <typename Fetch>
GC_ERROR FetchGenTLText(Fetch&& fetch, std::string& out) {
  std::size_t size = 0;
  GC_ERROR status = fetch(static_cast<char*>(nullptr), &size);
  if (status != GC_ERR_SUCCESS) return status;
  if (size == 0) {
    out.clear();
    return GC_ERR_SUCCESS;
  }
  if (size > GENTL_MAX_TEXT_SIZE) return GC_ERR_INVALID_VALUE;
  std::vector<char> buffer(size + 1, '\0');
  std::size_t filled = size;
  status = fetch(buffer.data(), &filled);
  if (status != GC_ERR_SUCCESS) return status;
  out.assign(buffer.data(), strnlen(buffer.data(), filled < size ? filled : size));
  return GC_ERR_SUCCESS;
}
