#include "platform/TextCodec.h"

#include <cstdint>

namespace vexa::platform {
namespace {

bool IsValidScalar(std::uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Length of the sequence led by b and the payload bits of that lead byte; 0 for an invalid lead.
int SequenceLength(unsigned char b, std::uint32_t& bits) {
  if (b < 0x80) { bits = b; return 1; }
  if ((b & 0xE0) == 0xC0) { bits = b & 0x1F; return 2; }
  if ((b & 0xF0) == 0xE0) { bits = b & 0x0F; return 3; }
  if ((b & 0xF8) == 0xF0) { bits = b & 0x07; return 4; }
  return 0;
}

}  // namespace

bool Utf8ToWide(const char* s, std::size_t n, std::wstring& out) {
  out.clear();
  if (n == 0) return true;
  if (s == nullptr) return false;
  out.reserve(n);
  static constexpr std::uint32_t kMinForLength[5] = {0, 0, 0x80, 0x800, 0x10000};
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  std::size_t i = 0;
  while (i < n) {
    std::uint32_t c = 0;
    const int len = SequenceLength(p[i], c);
    if (len == 0 || static_cast<std::size_t>(len) > n - i) return false;
    for (int k = 1; k < len; ++k) {
      const unsigned char t = p[i + k];
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    if (c < kMinForLength[len] || !IsValidScalar(c)) return false;
    out.push_back(static_cast<wchar_t>(c));
    i += static_cast<std::size_t>(len);
  }
  return true;
}

bool WideToUtf8(const wchar_t* s, std::size_t n, std::string& out) {
  out.clear();
  if (n == 0) return true;
  if (s == nullptr) return false;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<std::uint32_t>(s[i]);
    if (!IsValidScalar(c)) return false;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

}  // namespace vexa::platform
